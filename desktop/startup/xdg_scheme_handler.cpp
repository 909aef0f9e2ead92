/*
 * Writes a desktop entry that ties this program to the scheme, then names that entry as the
 * default in mimeapps.list. The entry is compared and replaced as a whole, but the list also holds
 * other programs' choices, so withDefaultHandler edits only the lines concerned. isRegistered and
 * write rest on the same two comparisons, so a write right after a successful one returns false.
 */
#include "desktop/startup/xdg_scheme_handler.h"

#include "desktop/ui/xdg_autostart_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace pellumo::desktop {
namespace {

const QString kDesktopFileName = QStringLiteral("tessavo.desktop");
constexpr char kMimeType[] = "x-scheme-handler/pellumo";
constexpr char kDefaultGroup[] = "[Default Applications]";

// A missing file counts as success and leaves `text` untouched, so callers pass an empty array and
// see absent and empty alike. False means the file exists but could not be opened.
bool readFile(const QString& path, QByteArray* text) {
  QFile file(path);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) return false;
  *text = file.readAll();
  return true;
}

bool writeFile(const QString& path, const QByteArray& text) {
  if (!QDir().mkpath(QFileInfo(path).path())) return false;
  // QSaveFile collects the data in a temporary file and replaces the target on commit, so a
  // failure before that leaves the old file intact.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(text) != text.size()) return false;
  return file.commit();
}

QByteArray handlerValue() { return kDesktopFileName.toUtf8(); }

}  // namespace

XdgSchemeHandler::XdgSchemeHandler(QString applicationsDir, QString configDir, QString program)
    : applicationsDir_(std::move(applicationsDir)), configDir_(std::move(configDir)), program_(std::move(program)) {
  // Empty arguments select the user's standard folders and the running executable;
  // registerUrlScheme relies on this for both folders.
  if (applicationsDir_.isEmpty()) {
    applicationsDir_ = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                       QStringLiteral("/applications");
  }
  if (configDir_.isEmpty()) configDir_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (program_.isEmpty()) program_ = QCoreApplication::applicationFilePath();
}

QString XdgSchemeHandler::desktopFilePath() const { return applicationsDir_ + u'/' + kDesktopFileName; }

QString XdgSchemeHandler::mimeAppsPath() const { return configDir_ + QStringLiteral("/mimeapps.list"); }

QString XdgSchemeHandler::execValue(const QString& program) {
  return desktopEntryExec(program, QStringLiteral("%u"));
}

QByteArray XdgSchemeHandler::desktopEntry() const {
  QByteArray text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Tessavo\n";
  text += "Exec=" + execValue(program_).toUtf8() + "\n";
  text += "MimeType=" + QByteArray(kMimeType) + ";\n";
  text += "NoDisplay=true\n";
  text += "Terminal=false\n";
  return text;
}

QByteArray XdgSchemeHandler::withDefaultHandler(const QByteArray& text) {
  const QByteArray wanted = QByteArray(kMimeType) + '=' + handlerValue();
  QList<QByteArray> lines = text.split('\n');
  // Without this, the join below would add one more blank line on each pass, and an up-to-date
  // file would never compare equal to its own result.
  if (!lines.isEmpty() && lines.constLast().isEmpty()) lines.removeLast();  // the final line feed

  QList<QByteArray> out;
  bool inGroup = false;
  bool groupSeen = false;
  bool placed = false;
  // Puts the handler line after the group's last entry, before the blank lines that end it.
  const auto placeAtGroupEnd = [&] {
    // With "[Default Applications]", "a=b" and a blank line in `out`, `at` drops from 3 to 2 and
    // the handler lands between "a=b" and the blank.
    qsizetype at = out.size();
    while (at > 0 && out.at(at - 1).trimmed().isEmpty()) --at;
    out.insert(at, wanted);
    placed = true;
  };
  for (const QByteArray& line : lines) {
    const QByteArray trimmed = line.trimmed();
    if (trimmed.startsWith('[')) {
      if (inGroup && !placed) placeAtGroupEnd();
      // Only the first group of this name is edited; under a repeated header the lines are copied
      // as they are.
      inGroup = !groupSeen && trimmed == kDefaultGroup;
      groupSeen = groupSeen || inGroup;
      out.append(line);
      continue;
    }
    // Spaces around the key are tolerated, so "key = value" is recognised too; a line without "="
    // or starting with it is copied unchanged.
    const qsizetype eq = line.indexOf('=');
    if (inGroup && eq > 0 && line.left(eq).trimmed() == kMimeType) {
      // The first copy of the key takes the new value; later copies would only contradict it.
      if (!placed) {
        out.append(wanted);
        placed = true;
      }
      continue;
    }
    out.append(line);
  }
  if (inGroup && !placed) placeAtGroupEnd();
  if (!groupSeen) {
    // A blank line sets the new group apart, unless the text already ends in one or is empty.
    if (!out.isEmpty() && !out.constLast().trimmed().isEmpty()) out.append(QByteArray());
    out.append(kDefaultGroup);
    out.append(wanted);
  }
  return out.join('\n') + '\n';
}

bool XdgSchemeHandler::desktopEntryCurrent() const {
  QByteArray current;
  return readFile(desktopFilePath(), &current) && current == desktopEntry();
}

bool XdgSchemeHandler::defaultHandlerCurrent() const {
  QByteArray current;
  if (!readFile(mimeAppsPath(), &current)) return false;
  // The list is current when the edit would change nothing. An empty or missing one is not.
  return !current.isEmpty() && withDefaultHandler(current) == current;
}

bool XdgSchemeHandler::isRegistered() const { return desktopEntryCurrent() && defaultHandlerCurrent(); }

bool XdgSchemeHandler::write() const {
  bool wrote = false;
  bool ok = true;
  if (!desktopEntryCurrent()) {
    wrote = true;
    ok = writeFile(desktopFilePath(), desktopEntry()) && ok;
  }
  if (!defaultHandlerCurrent()) {
    QByteArray current;
    if (!readFile(mimeAppsPath(), &current)) return false;  // never replace a file we could not read
    wrote = true;
    // The call stands before `&& ok` so that the list is written even if the desktop entry failed.
    ok = writeFile(mimeAppsPath(), withDefaultHandler(current)) && ok;
  }
  // False covers both "nothing to do" and "a write failed"; isRegistered can tell them apart.
  return wrote && ok;
}

}  // namespace pellumo::desktop
