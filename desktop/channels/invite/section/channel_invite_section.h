// The invite links of one channel (kind 0) or one group (kind 1): generate, list, copy, revoke,
// and for a group the QR code of the shown link.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "desktop/channels/invite/channel_invite_link.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace pellumo::desktop {

class ApiClient;
class I18n;
class QrCodeView;

// "Used 3 times · No Expiry" and its siblings.
[[nodiscard]] QString inviteLinkRowText(const ChannelInviteLink& link, const I18n& i18n);
// The network text for -1, the "error." text of the code otherwise.
[[nodiscard]] QString inviteErrorText(const I18n& i18n, int code);

class ChannelInviteSection : public QWidget {
  Q_OBJECT

 public:
  // Asks whether to go on (title, text); the default is a Yes/Cancel question box.
  using Confirm = std::function<bool(const QString& title, const QString& text)>;

  ChannelInviteSection(ApiClient& api, QString targetId, const I18n& i18n, QWidget* parent, int kind);

  void generate();
  void reload();
  void revoke(const QString& token);
  void copyLink();

  // Replaces the revoke confirmation (tests answer it without a modal box); empty restores the box.
  void setConfirm(Confirm confirm);

  [[nodiscard]] QString shownLink() const;
  [[nodiscard]] QString shownQrLink() const;
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QStringList rowTexts() const;
  [[nodiscard]] bool listShown() const;
  // Whether the list's place says its load failed, with a retry.
  [[nodiscard]] bool loadFailedShown() const;
  [[nodiscard]] const QList<ChannelInviteLink>& links() const { return links_; }
  // Shows a status line (hidden when empty); `error` gives it the failure colour.
  void setStatus(const QString& text, bool error = false);
  [[nodiscard]] bool statusIsError() const;

 private:
  [[nodiscard]] bool isGroup() const { return kind_ == 1; }
  [[nodiscard]] QString inviteKey(const char* suffix) const;
  [[nodiscard]] bool confirmRevoke();
  void showLink(const ChannelInviteLink& link);
  void renderLinks();

  ApiClient& api_;
  QString targetId_;
  const I18n& i18n_;
  int kind_;
  QString currentToken_;
  QList<ChannelInviteLink> links_;
  QLabel* linkLabel_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QListWidget* linkList_ = nullptr;
  QPushButton* retryButton_ = nullptr;
  QrCodeView* qrView_ = nullptr;
  Confirm confirm_;
};

}  // namespace pellumo::desktop
