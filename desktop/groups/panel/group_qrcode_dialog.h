// The signed-in member's own invite link of a group as a QR code, with the group's name, how long
// the code is valid and a button that copies the link.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QUrl;

namespace pellumo::desktop {

class I18n;
class QrCodeView;
struct ChannelInviteLink;

class GroupQrcodeDialog : public QDialog {
  Q_OBJECT

 public:
  GroupQrcodeDialog(const QString& groupName, const I18n& i18n, QWidget* parent);
  ~GroupQrcodeDialog() override;

  void showLink(const ChannelInviteLink& link, const QUrl& apiBaseUrl);
  // The failure in place of the code, with a button that asks again.
  void showError(const QString& text);
  void showLoading();

  [[nodiscard]] const QString& link() const { return link_; }
  [[nodiscard]] QrCodeView* codeView() const { return codeView_; }
  [[nodiscard]] QLabel* hintLabel() const { return hintLabel_; }
  [[nodiscard]] QPushButton* copyButton() const { return copyButton_; }
  [[nodiscard]] QPushButton* retryButton() const { return retryButton_; }

 signals:
  void retryRequested();

 private:
  const I18n& i18n_;
  QrCodeView* codeView_ = nullptr;
  QLabel* hintLabel_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  QPushButton* retryButton_ = nullptr;
  QString link_;
};

}  // namespace pellumo::desktop
