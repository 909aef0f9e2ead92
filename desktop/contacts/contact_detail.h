// The right-hand card of the contacts tab: one friend's names, profile fields, album strip and the
// actions on that friend. It sends nothing itself; every action leaves as a signal with the user id.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "core/models/contact_book.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QFormLayout;
class QHBoxLayout;

namespace pellumo::desktop {

class ElidingLabel;
class I18n;

// "♂" for 1, "♀" for 2, else empty.
[[nodiscard]] QString genderMark(int gender);

class ContactDetail : public QWidget {
  Q_OBJECT

 public:
  // Plays (or, with an empty path, stops) a looping avatar video over `host`; null: no video.
  using AvatarVideoHook = std::function<void(QWidget* host, const QString& path)>;

  ContactDetail(const I18n& i18n, QWidget* parent);

  void setFriend(const ContactEntry& entry);
  void applyProfile(const QString& userId, const QByteArray& json);
  void setAvatarVideo(const QString& userId, const QString& path);
  void setAlbumPreview(const QString& userId, const QStringList& paths);
  void showNotice(const QString& text);
  void showError(int code);
  void setCallVisible(bool visible);
  void setVideoCallVisible(bool visible);
  void setAvatarVideoHook(AvatarVideoHook hook) { videoHook_ = std::move(hook); }
  [[nodiscard]] const QString& userId() const { return userId_; }

  [[nodiscard]] int albumThumbCount() const;
  [[nodiscard]] bool isCallVisible() const;
  [[nodiscard]] bool isVideoCallVisible() const;
  [[nodiscard]] QString resultText() const;
  [[nodiscard]] QString starText() const;
  [[nodiscard]] QStringList visibleTexts() const;
  [[nodiscard]] QString blockText() const;
  [[nodiscard]] QString deleteText() const;
  [[nodiscard]] bool isEditorVisible() const;
  void saveRemark(const QString& text);

  // Drive the pane's own buttons the way a click does.
  void editRemarkTags();
  void setEditorTexts(const QString& remark, const QString& tags);
  [[nodiscard]] bool isSaveEnabled() const;
  void saveRemarkTags();
  void cancelEdit();
  void confirmBlock();
  void confirmDelete();

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void sendMessageRequested(const QString& userId);
  void callRequested(const QString& userId);
  void videoCallRequested(const QString& userId);
  void albumRequested(const QString& userId);
  void remarkSaveRequested(const QString& userId, const QString& remark);
  void tagsSaveRequested(const QString& userId, const QStringList& tags);
  void starRequested(const QString& userId, bool star);
  void deleteRequested(const QString& userId);
  void blockRequested(const QString& userId);
  void reportRequested(const QString& userId);

 private:
  void setRow(QLabel* value, const QString& text);
  void setLine(QLabel* label, const QString& text);
  void stopVideo();
  void fitActionRow();
  // Shows `text` in the block or remove button, broken into lines where the card is narrower.
  void setActionText(QPushButton* button, const QString& text);
  [[nodiscard]] QString deleteConfirmText() const;

  const I18n& i18n_;
  QString userId_;
  QString remark_;
  QStringList tags_;
  QString displayName_;
  bool starred_ = false;
  bool deleteArmed_ = false;
  bool blockArmed_ = false;
  AvatarVideoHook videoHook_;

  QLabel* avatar_ = nullptr;
  ElidingLabel* name_ = nullptr;
  QLabel* gender_ = nullptr;
  QLabel* vip_ = nullptr;
  ElidingLabel* nickname_ = nullptr;
  QLabel* username_ = nullptr;
  QLabel* online_ = nullptr;
  ElidingLabel* remarkValue_ = nullptr;
  QLabel* tagsValue_ = nullptr;
  QLabel* regionValue_ = nullptr;
  QLabel* bioValue_ = nullptr;
  QLabel* sourceValue_ = nullptr;
  QWidget* card_ = nullptr;
  QHBoxLayout* blockRow_ = nullptr;
  QHBoxLayout* overflowRow_ = nullptr;
  QFormLayout* form_ = nullptr;
  QHBoxLayout* albumStrip_ = nullptr;
  QPushButton* message_ = nullptr;
  QPushButton* voice_ = nullptr;
  QPushButton* video_ = nullptr;
  QPushButton* star_ = nullptr;
  QPushButton* block_ = nullptr;
  QPushButton* delete_ = nullptr;
  QWidget* editor_ = nullptr;
  QLineEdit* remarkEdit_ = nullptr;
  QLineEdit* tagsEdit_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* result_ = nullptr;
};

}  // namespace pellumo::desktop
