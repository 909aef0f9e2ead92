// The right-hand area of the Me tab: one page per section of the side column (profile, privacy,
// devices, the general page, wallet, security, VIP), a toast over the pages, and the widgets that
// the settings window later takes into its tabs (storage, general, shortcuts, notifications, about).
#pragma once

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QVBoxLayout;

namespace pellumo::desktop {

class AboutPage;
class ActionRowList;
class ApiClient;
class AvatarVideoView;
class CoinOps;
class GeneralSettings;
class I18n;
class MyDevices;
class MyProfile;
class MyQrCard;
struct NoteStore;
class SecurityPage;
class ShortcutsSection;
class StorageSection;
class VipPage;
class Wallet;
class WalletPage;
enum class ThemePreference;

// The centred card of every Me pane inside a transparent scroll area.
[[nodiscard]] QScrollArea* wrapMeCard(QWidget* card, QWidget* parent);
// The text of a failed reply: the network error for -1, else the code's error text.
[[nodiscard]] QString replyErrorText(int code, const I18n& i18n);
// A settings row: the title (and a note under it when given) at the left, the control at the right.
[[nodiscard]] QWidget* labeledControlRow(const QString& title, QWidget* control, QWidget* parent,
                                         const QString& note = QString());

class MeDetail : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kToastMs = 3000;
  static constexpr int kNicknameMax = 32;
  // Narrower than this, a pane's form puts every label above its field.
  static constexpr int kNarrowFormWidth = 440;

  MeDetail(MyProfile* profile, MyDevices* devices, const I18n& i18n, QWidget* parent = nullptr);

  void showSection(int section);
  void showToast(const QString& text, bool autoHide);
  void toast(const QString& text) { showToast(text, true); }
  void applyProfile();
  void applyGeneralSettings();

  // Services that arrive after construction; null ones are ignored, each page is made once.
  void setGeneralSettings(GeneralSettings* settings);
  void setNotes(NoteStore* store) { if (store) notes_ = store; }
  void setWallet(Wallet* wallet);
  void setCoinOps(CoinOps* ops);
  void setApiClient(ApiClient* api);
  void setOAuthGrants(QWidget* section);
  void setBlockList(QWidget* list);
  // The favourites page as section 7; `shown` runs each time the section shows. The main window
  // may borrow the page: showing the section takes it back.
  void setFavorites(QWidget* page, std::function<void()> shown);
  void setAvatarVideo(const QString& localPath);

  // Profile pane.
  void saveNickname(const QString& text);
  void saveBio(const QString& text);
  void saveRegion(const QString& text);
  void savePatSuffix(const QString& text);
  void saveGender(int gender);
  void showMyQrCode();
  void copyUsername();
  void copyQrText();
  // Devices pane: the two-click sign-out of another device.
  void clickRemove(const QString& deviceId);
  // Every row's button back to "Log out": after a new list, or a sign-out that failed.
  void rebuildDeviceRows();
  [[nodiscard]] QString lastActiveText(qint64 ms) const;
  // Privacy pane: one change of one key, the control disabled until the reply.
  void changePrivacy(const QString& key, const QJsonValue& value);
  // General pane.
  void chooseTheme(ThemePreference theme);
  void chooseChatFontSize(const QString& size);
  void chooseTranslationTarget(const QString& language);
  void chooseConvListMode(const QString& mode);
  void chooseEmojiAutoplay(bool on);

  // Answers the launch-at-login failure box; null shows the warning box.
  std::function<void(const QString& text)> launchFailureBox;
  // Answers the language restart question (true: restart now); null opens the box.
  std::function<bool()> languageRestartAnswer;

  [[nodiscard]] int currentSection() const;
  [[nodiscard]] QString toastText() const;
  [[nodiscard]] bool isAvatarVideoRemoveShown() const;
  [[nodiscard]] bool isPrivacyRowShown(const QString& key) const;
  [[nodiscard]] QJsonValue privacyControlValue(const QString& key) const;
  [[nodiscard]] ThemePreference selectedTheme() const;
  [[nodiscard]] QStringList deviceNames() const;
  [[nodiscard]] QStackedWidget* pages() const { return pages_; }
  [[nodiscard]] AboutPage* aboutPage() const { return about_; }
  [[nodiscard]] StorageSection* storageSection() const { return storage_; }
  [[nodiscard]] ShortcutsSection* shortcutsSection() const { return shortcuts_; }
  [[nodiscard]] QWidget* generalPane() const { return generalPane_; }
  [[nodiscard]] QWidget* notifyPane() const { return notifyPane_; }
  [[nodiscard]] SecurityPage* securityPage() const { return security_; }
  [[nodiscard]] WalletPage* walletPage() const { return wallet_; }
  [[nodiscard]] VipPage* vipPage() const { return vip_; }
  [[nodiscard]] MyQrCard* qrCard() const { return qrCard_; }
  [[nodiscard]] QWidget* qrContainer() const { return qrContainer_; }
  [[nodiscard]] QLineEdit* nicknameEdit() const { return nicknameEdit_; }
  [[nodiscard]] QLineEdit* bioEdit() const { return bioEdit_; }
  [[nodiscard]] QLineEdit* patSuffixEdit() const { return patSuffixEdit_; }
  [[nodiscard]] QComboBox* genderCombo() const { return genderCombo_; }
  [[nodiscard]] QLabel* usernameLabel() const { return usernameLabel_; }
  [[nodiscard]] QPushButton* copyUsernameButton() const { return copyUsernameButton_; }
  // The devices' rows, painted by one view.
  [[nodiscard]] ActionRowList* deviceList() const { return deviceList_; }
  // The text of the device's sign-out button; empty when its row has none.
  [[nodiscard]] QString removeButtonText(const QString& deviceId) const;
  [[nodiscard]] bool isRemoveEnabled(const QString& deviceId) const;
  [[nodiscard]] QComboBox* audienceSelector(const QString& key) const { return audience_.value(key); }
  [[nodiscard]] QAbstractButton* privacySwitch(const QString& key) const { return switches_.value(key); }
  [[nodiscard]] QComboBox* autoDeleteSelector() const { return autoDeleteSelector_; }
  [[nodiscard]] QComboBox* themeSelector() const { return themeSelector_; }
  [[nodiscard]] QSlider* fontSlider() const { return fontSlider_; }
  [[nodiscard]] QComboBox* languageSelector() const { return languageSelector_; }
  [[nodiscard]] QAbstractButton* launchSwitch() const { return launchSwitch_; }

 signals:
  void relaunchRequested();
  void discoverDotsChanged();
  void avatarChangeRequested();
  void avatarVideoChangeRequested();
  void avatarVideoRemoveRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  [[nodiscard]] int nameFieldWidth() const;
  QScrollArea* scrolledPage(QWidget* page);
  QWidget* buildProfilePage();
  QWidget* buildPrivacyPane();
  void showFavorites();
  void buildAutoDeleteSection(QFormLayout* form, QWidget* pane);
  QWidget* buildDevicesPage();
  QWidget* buildGeneralPage();
  QWidget* buildGeneralPane(QWidget* parent);
  QWidget* buildNotifyPane(QWidget* parent);
  QWidget* buildChatFontSlider(QWidget* parent);
  void bindProfileAvatar();
  void placeToast();
  void replacePage(int index, QWidget* page);
  void onNicknameEdited(const QString& text);
  void profileReply(const char* invalidKey, int code);
  void chooseReply(int code);
  void onLanguageChosen();
  void showLanguageRestartBox();
  void onLaunchToggled(bool on);

  MyProfile* profile_;
  MyDevices* devices_;
  const I18n& i18n_;
  QStackedWidget* pages_ = nullptr;
  AboutPage* about_ = nullptr;
  QLabel* toast_ = nullptr;
  qint64 toastGeneration_ = 0;
  bool applying_ = false;

  // Profile pane.
  QLineEdit* nicknameEdit_ = nullptr;
  QLabel* avatarLabel_ = nullptr;
  AvatarVideoView* avatarVideo_ = nullptr;
  QPushButton* avatarVideoRemove_ = nullptr;
  QLabel* usernameLabel_ = nullptr;
  QPushButton* copyUsernameButton_ = nullptr;
  QLineEdit* bioEdit_ = nullptr;
  QLineEdit* regionEdit_ = nullptr;
  QComboBox* genderCombo_ = nullptr;
  QLineEdit* patSuffixEdit_ = nullptr;
  QLabel* phoneLabel_ = nullptr;
  QWidget* qrContainer_ = nullptr;
  MyQrCard* qrCard_ = nullptr;
  QString qrText_;

  // Privacy pane.
  QHash<QString, QComboBox*> audience_;
  QHash<QString, QAbstractButton*> switches_;
  QVBoxLayout* privacyLayout_ = nullptr;
  QFormLayout* privacyForm_ = nullptr;
  QList<QWidget*> autoDeleteRows_;
  QWidget* autoDeleteNote_ = nullptr;
  QComboBox* autoDeleteSelector_ = nullptr;

  // Devices pane.
  class DeviceRows;
  ActionRowList* deviceList_ = nullptr;
  DeviceRows* deviceRows_ = nullptr;
  QString armedDevice_;
  // Devices whose sign-out was sent: their buttons are greyed out until the rows are rebuilt.
  QSet<QString> removingDevices_;

  // General page.
  GeneralSettings* settings_ = nullptr;
  QWidget* generalPane_ = nullptr;
  QVBoxLayout* generalLayout_ = nullptr;
  QWidget* notifyPane_ = nullptr;
  QComboBox* themeSelector_ = nullptr;
  QSlider* fontSlider_ = nullptr;
  QComboBox* languageSelector_ = nullptr;
  QComboBox* translationSelector_ = nullptr;
  QComboBox* listModeSelector_ = nullptr;
  QAbstractButton* emojiSwitch_ = nullptr;
  QAbstractButton* launchSwitch_ = nullptr;
  StorageSection* storage_ = nullptr;
  QPointer<QWidget> favoritesPage_;
  std::function<void()> favoritesShown_;
  ShortcutsSection* shortcuts_ = nullptr;

  // Late pages.
  NoteStore* notes_ = nullptr;
  WalletPage* wallet_ = nullptr;
  VipPage* vip_ = nullptr;
  SecurityPage* security_ = nullptr;
  QWidget* blockList_ = nullptr;
  QWidget* oauthGrants_ = nullptr;
};

}  // namespace pellumo::desktop
