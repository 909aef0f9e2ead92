// The device-lock block of the security page: the switch, the failure line, "Link email" when the
// lock needs a bound e-mail address, and the trusted devices with their Remove buttons.
#pragma once

#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace pellumo::desktop {

class ActionRowList;
class ApiClient;
class DeviceLock;
class I18n;
class ToggleSwitch;

// The name of a device's platform code ("Windows" for 4, "?" for codes without one).
[[nodiscard]] QString platformLabel(int platform);
// The platform name a device's row shows: the system this program runs on for its own device
// (which signs in as a Windows client whatever it runs on), else its platform code's name.
[[nodiscard]] QString devicePlatformLabel(int platform, bool thisDevice);

class DeviceLockSection : public QWidget {
  Q_OBJECT

 public:
  DeviceLockSection(ApiClient& api, const I18n& i18n, QWidget* parent = nullptr);

  void reload();
  void toggle(bool on);
  void clickRemove(const QString& deviceId);
  // An e-mail address was bound: the "Link email" prompt and its failure go.
  void noteEmailBound();

  [[nodiscard]] DeviceLock* lock() const { return lock_; }
  [[nodiscard]] ToggleSwitch* lockSwitch() const { return switch_; }
  [[nodiscard]] QPushButton* linkButton() const { return link_; }
  [[nodiscard]] QWidget* trustedBlock() const { return trusted_; }
  // The trusted devices' rows, painted by one view however many there are.
  [[nodiscard]] ActionRowList* list() const { return list_; }
  // The text of the device's Remove button; empty when its row has none.
  [[nodiscard]] QString removeButtonText(const QString& deviceId) const;
  [[nodiscard]] bool isRemoveEnabled(const QString& deviceId) const;
  // Empty while the line is hidden.
  [[nodiscard]] QString statusText() const;
  // The texts of the list's rows, top to bottom.
  [[nodiscard]] QStringList rowTexts() const;

  // Asks whether to remove a trusted device; the message box by default, tests replace it.
  std::function<bool(QWidget* parent, const QString& title, const QString& text)> confirmRemove;

 signals:
  void bindEmailRequested();

 private:
  class Rows;

  void applyState();
  void rebuildList();
  void showStatus(const QString& text);
  [[nodiscard]] QString failureText(int code) const;

  DeviceLock* lock_ = nullptr;
  const I18n& i18n_;
  ToggleSwitch* switch_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* link_ = nullptr;
  QWidget* trusted_ = nullptr;
  QLabel* empty_ = nullptr;
  Rows* rows_ = nullptr;
  ActionRowList* list_ = nullptr;
  // Devices whose removal was sent: their buttons are greyed out until it is answered.
  QSet<QString> removing_;
};

}  // namespace pellumo::desktop
