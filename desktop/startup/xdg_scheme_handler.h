// The "pellumo" URL scheme on freedesktop systems: a desktop entry that takes the link as its
// argument, and the user's default handler for x-scheme-handler/pellumo in mimeapps.list.
#pragma once

#include <QString>

namespace pellumo::desktop {

class XdgSchemeHandler {
 public:
  // Empty folders: $XDG_DATA_HOME/applications and $XDG_CONFIG_HOME; empty program: this executable.
  explicit XdgSchemeHandler(QString applicationsDir = QString(), QString configDir = QString(),
                            QString program = QString());

  [[nodiscard]] QString desktopFilePath() const;
  [[nodiscard]] QString mimeAppsPath() const;
  // The desktop entry as it should read, byte for byte.
  [[nodiscard]] QByteArray desktopEntry() const;

  // True when both the entry and the default-handler line are as they should be.
  [[nodiscard]] bool isRegistered() const;
  // Rewrites what differs; true when something was written and every write succeeded.
  [[nodiscard]] bool write() const;

  // The Exec value: the program (quoted only where it needs it) followed by the link placeholder.
  [[nodiscard]] static QString execValue(const QString& program);
  // `text` of a mimeapps.list with the handler line set; other lines stay as they were.
  [[nodiscard]] static QByteArray withDefaultHandler(const QByteArray& text);

 private:
  [[nodiscard]] bool desktopEntryCurrent() const;
  [[nodiscard]] bool defaultHandlerCurrent() const;

  QString applicationsDir_;
  QString configDir_;
  QString program_;
};

}  // namespace pellumo::desktop
