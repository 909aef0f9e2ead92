/*
 * Switches starting at login on and off by writing or deleting one desktop entry, and tells its
 * state by reading that entry back. write() encodes the program path through execValue();
 * isEnabled() decodes it with programOfExec() and compares it with program_. The two must stay
 * mirror images: writing applies the Exec quoting first and the string escapes last, so reading
 * undoes the string escapes first.
 */
#include "desktop/ui/xdg_autostart_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>

namespace pellumo::desktop {
namespace {

const QString kFileName = QStringLiteral("Tessavo.desktop");

// Backslash-escapes of the desktop entry "string" type.
QString escapeString(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (c == u'\\') out += QStringLiteral("\\\\");
    else if (c == u'\n') out += QStringLiteral("\\n");
    else if (c == u'\t') out += QStringLiteral("\\t");
    else if (c == u'\r') out += QStringLiteral("\\r");
    else out += c;
  }
  return out;
}

// An unknown escape keeps its backslash, and so does a single backslash at the very end.
QString unescapeString(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c != u'\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    const QChar next = text.at(++i);
    if (next == u's') out += u' ';
    else if (next == u'n') out += u'\n';
    else if (next == u't') out += u'\t';
    else if (next == u'r') out += u'\r';
    else if (next == u'\\') out += u'\\';
    else out += QString(u'\\') + next;
  }
  return out;
}

// Characters that make an Exec argument need quotes.
bool isReservedInExec(QChar c) {
  return c.isSpace() || QStringView(u"\"'\\><~|&;$*?#`()").contains(c);
}

// The canonical form resolves symbolic links but is empty for a file that does not exist; the
// cleaned absolute path then stands in, so that two missing paths can still be compared.
QString samePathForm(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

XdgAutostartEntry::XdgAutostartEntry(QString directory, QString program)
    : directory_(std::move(directory)), program_(std::move(program)) {
  if (directory_.isEmpty()) {
    directory_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                 QStringLiteral("/autostart");
  }
  if (program_.isEmpty()) program_ = QCoreApplication::applicationFilePath();
}

QString XdgAutostartEntry::filePath() const { return directory_ + u'/' + kFileName; }

// Two layers of escaping: /opt/a$b has a reserved character, so it becomes "/opt/a\$b" in quotes,
// and escapeString() then doubles the backslash to "/opt/a\\$b". An empty program becomes a pair
// of quotes, which keeps the arguments from being read as the program.
QString desktopEntryExec(const QString& program, const QString& arguments) {
  // Quoting only where the format requires it: simple openers take quotes literally.
  const bool quote = program.isEmpty() || std::any_of(program.begin(), program.end(), isReservedInExec);
  QString word = quote ? QStringLiteral("\"") : QString();
  for (QChar c : program) {
    if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) word += u'\\';
    if (c == u'%') word += u'%';  // a literal percent sign is not a field code
    word += c;
  }
  if (quote) word += u'"';
  return escapeString(word + u' ' + arguments);
}

QString XdgAutostartEntry::execValue(const QString& program) {
  return desktopEntryExec(program, QStringLiteral("--login-start"));
}

QString XdgAutostartEntry::programOfExec(const QString& fileValue) {
  const QString value = unescapeString(fileValue.trimmed());
  QString program;
  // Without quotes the program ends at the first space; a path that holds a space was written with
  // quotes.
  if (!value.startsWith(u'"')) {
    program = value.section(u' ', 0, 0);
  } else {
    qsizetype i = 1;
    bool closed = false;
    for (; i < value.size(); ++i) {
      const QChar c = value.at(i);
      if (c == u'\\' && i + 1 < value.size()) {
        program += value.at(++i);
      } else if (c == u'"') {
        closed = true;
        break;
      } else {
        program += c;
      }
    }
    // An opening quote without its partner makes the value malformed.
    if (!closed) return QString();
  }
  return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

// The first Exec line of the main group decides; Exec lines in other groups, such as those of
// extra actions, are passed over.
bool XdgAutostartEntry::isEnabled() const {
  QFile file(filePath());
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  QTextStream in(&file);
  bool inMainGroup = false;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith(u'[')) {
      inMainGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inMainGroup || !line.startsWith(QLatin1String("Exec="))) continue;
    const QString program = programOfExec(line.mid(5));
    return !program.isEmpty() && samePathForm(program) == samePathForm(program_);
  }
  return false;
}

bool XdgAutostartEntry::write() const {
  if (!QDir().mkpath(directory_)) return false;
  // QSaveFile writes to a temporary file and replaces the entry on commit(), so a failed write
  // leaves the older entry as it was.
  QSaveFile file(filePath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  QTextStream out(&file);
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=Tessavo\n"
      << "Exec=" << execValue(program_) << "\n"
      << "Terminal=false\n"
      << "X-GNOME-Autostart-enabled=true\n";
  // The stream buffers its text: without the flush, commit() could put an incomplete file in
  // place.
  out.flush();
  return file.commit();
}

bool XdgAutostartEntry::remove() const {
  QFile file(filePath());
  if (!file.exists()) return true;
  return file.remove();
}

}  // namespace pellumo::desktop
