// The login item on freedesktop systems: a desktop entry in the user's autostart folder.
#pragma once

#include <QString>

namespace pellumo::desktop {

// A desktop entry's Exec value: `program`, quoted and escaped only when a character of its path
// needs it (so that none can change the command), followed by `arguments` as written (e.g. "%u").
[[nodiscard]] QString desktopEntryExec(const QString& program, const QString& arguments);

class XdgAutostartEntry {
 public:
  // `directory` empty: $XDG_CONFIG_HOME/autostart; `program` empty: this executable.
  explicit XdgAutostartEntry(QString directory = QString(), QString program = QString());

  [[nodiscard]] QString filePath() const;
  // True when the entry exists and its command starts this program.
  [[nodiscard]] bool isEnabled() const;
  // Writes the entry whole (replacing an older one); false when the folder or file cannot be written.
  [[nodiscard]] bool write() const;
  // Removes the entry; true also when there was none.
  [[nodiscard]] bool remove() const;

  // The Exec value for `program`, quoted and escaped where the desktop entry format requires it.
  [[nodiscard]] static QString execValue(const QString& program);
  // The program (first argument) of an Exec value as written in the file; empty when malformed.
  [[nodiscard]] static QString programOfExec(const QString& fileValue);

 private:
  QString directory_;
  QString program_;
};

}  // namespace pellumo::desktop
