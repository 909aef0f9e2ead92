/*
 * Decides whether a file may be opened by refusing on the first sign that it could run.
 * checkFileForOpening follows links to the real file, then tests the execute bits, the type found
 * from the content, the types its names suggest and finally the type Qt picks by default. Each
 * type goes through runnable, which compares its name, aliases and ancestors with the same rules.
 * Only a file that gets through all these steps is allowed.
 */
#include "desktop/chat/media/file_open_policy.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStringList>

namespace pellumo::desktop {

namespace {

const QStringList& runnableTypes() {
  static const QStringList types{
      QStringLiteral("application/x-executable"),
      QStringLiteral("application/x-pie-executable"),
      QStringLiteral("application/x-sharedlib"),
      QStringLiteral("application/x-core"),
      QStringLiteral("application/x-object"),
      QStringLiteral("application/x-shellscript"),
      QStringLiteral("application/x-csh"),
      QStringLiteral("application/x-perl"),
      QStringLiteral("application/x-ruby"),
      QStringLiteral("text/x-python"),
      QStringLiteral("text/x-python3"),
      QStringLiteral("text/x-tcl"),
      QStringLiteral("application/x-desktop"),
      QStringLiteral("application/x-ms-dos-executable"),
      QStringLiteral("application/x-msdownload"),
      QStringLiteral("application/x-msi"),
      QStringLiteral("application/x-ms-shortcut"),
      QStringLiteral("application/vnd.microsoft.portable-executable"),
      QStringLiteral("application/x-bat"),
      QStringLiteral("application/x-java-archive"),
      QStringLiteral("application/java-archive"),
      QStringLiteral("application/x-java-jnlp-file"),
      QStringLiteral("application/x-iso9660-appimage"),
      QStringLiteral("application/vnd.appimage"),
      QStringLiteral("application/x-deb"),
      QStringLiteral("application/vnd.debian.binary-package"),
      QStringLiteral("application/x-rpm"),
      QStringLiteral("application/vnd.flatpak"),
      QStringLiteral("application/vnd.flatpak.ref"),
      QStringLiteral("application/vnd.flatpak.repo"),
      QStringLiteral("application/vnd.snap"),
  };
  return types;
}

// "application/x-fishscript" is caught by its suffix; "application/postscript" also ends in
// "script" and is excluded by name, as are the two JavaScript types.
bool listed(const QString& name) {
  if (runnableTypes().contains(name)) return true;
  // Script types not in the list (x-zsh, x-fishscript, ...) still carry "script" in their name.
  return name.startsWith(QLatin1String("application/")) && name.endsWith(QLatin1String("script")) &&
         !name.endsWith(QLatin1String("postscript")) && name != QLatin1String("application/javascript") &&
         name != QLatin1String("application/ecmascript");
}

bool runnable(const QMimeType& type) {
  if (!type.isValid()) return false;
  if (listed(type.name())) return true;
  for (const QString& alias : type.aliases()) {
    if (listed(alias)) return true;
  }
  // A type outside the list can derive from one in it, so inherited types count too.
  for (const QString& ancestor : type.allAncestors()) {
    if (listed(ancestor)) return true;
  }
  return false;
}

}  // namespace

// The bare name is tested first, so a listed name counts even when the MIME database does not know
// it.
bool isRunnableMimeType(const QString& mimeName) {
  if (listed(mimeName)) return true;
  return runnable(QMimeDatabase().mimeTypeForName(mimeName));
}

OpenCheck checkFileForOpening(const QString& path) {
  if (path.isEmpty()) return {};
  const QFileInfo link(path);
  // A link is judged by what it points at, under both names.
  const QString target = link.canonicalFilePath();
  // The canonical path is empty for a missing file or a dangling link; the default OpenCheck
  // refuses.
  if (target.isEmpty()) return {};
  const QFileInfo info(target);
  if (!info.isFile()) return {};
  const QFile::Permissions exec = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
  if (info.permissions() & exec) return {};

  const QMimeDatabase db;
  // The name is left out here, so an extension cannot mask what the bytes show.
  const QMimeType byContent = db.mimeTypeForFile(target, QMimeDatabase::MatchContent);
  if (runnable(byContent)) return {false, byContent.name()};
  // A link and its target can carry different extensions, and one name can match several types; a
  // single runnable match is enough to refuse.
  for (const QString& name : {link.fileName(), info.fileName()}) {
    for (const QMimeType& byName : db.mimeTypesForFileName(name)) {
      if (runnable(byName)) return {false, byName.name()};
    }
  }
  const QMimeType chosen = db.mimeTypeForFile(target, QMimeDatabase::MatchDefault);
  if (runnable(chosen)) return {false, chosen.name()};
  return {true, chosen.name()};
}

}  // namespace pellumo::desktop
