// The small dialog that turns a group invite token into a group chat: preview, then join.
#pragma once

#include <QDialog>
#include <QString>

#include "desktop/groups/invite/group_invite_links.h"

class QLabel;
class QPushButton;

namespace pellumo::desktop {

class ApiClient;
class I18n;

class GroupJoinDialog : public QDialog {
  Q_OBJECT

 public:
  GroupJoinDialog(ApiClient& api, QString linkToken, const I18n& i18n, QWidget* parent = nullptr);

  void join();

  // What the user sees; the texts of hidden widgets read as empty.
  [[nodiscard]] QString titleText() const;
  [[nodiscard]] QString memberCountText() const;
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QString joinButtonText() const;
  [[nodiscard]] bool canJoin() const;
  // The close button shows where the dialog has nothing more to offer.
  [[nodiscard]] bool canClose() const;
  void clickClose();

 signals:
  void conversationRequested(const QString& convId);

 private:
  void showPreview(const GroupJoinPreview& preview);
  void showError(int code);
  void setStatus(const QString& text);
  void onJoined(int code, const GroupJoinResult& result);

  ApiClient& api_;
  QString token_;
  const I18n& i18n_;
  GroupJoinPreview preview_;
  bool busy_ = false;
  QLabel* title_ = nullptr;
  QLabel* memberCount_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* joinButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
};

}  // namespace pellumo::desktop
