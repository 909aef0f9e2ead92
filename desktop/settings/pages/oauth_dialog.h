// Asks whether another application may sign the user in; its one output is the address to send the
// user back to (the granted redirect, or the refusal).
#pragma once

#include <QDialog>
#include <QUrl>

#include "desktop/settings/oauth_request.h"

class QLabel;
class QPushButton;

namespace pellumo::desktop {

class I18n;
class OAuthClient;
struct OAuthApp;

class OAuthDialog : public QDialog {
  Q_OBJECT
 public:
  OAuthDialog(OAuthClient& client, OAuthRequest request, const I18n& i18n, QWidget* parent = nullptr);
  ~OAuthDialog() override;

  void reject() override;
  void allow();
  void deny();
  void showApp(const OAuthApp& app);
  void showError(int code);

  [[nodiscard]] QString appName() const;
  [[nodiscard]] QString requestLineText() const;
  [[nodiscard]] QString errorLineText() const;
  [[nodiscard]] QString allowText() const;
  [[nodiscard]] bool allowEnabled() const;
  [[nodiscard]] QString tileText() const;

 signals:
  // At most once, just before the dialog closes; only addresses the browser may open.
  void openUrlRequested(const QUrl& url);
  // The server granted the application sign-in (before the dialog hands on its address).
  void granted();

 private:
  // The refusal, when the application was confirmed and the address may be opened.
  void emitRefusal();

  OAuthClient& client_;
  OAuthRequest request_;
  const I18n& i18n_;
  QLabel* tile_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* requestLine_ = nullptr;
  QLabel* scope_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* allowButton_ = nullptr;
  QPushButton* denyButton_ = nullptr;
  bool busy_ = false;
  bool finished_ = false;
  bool appConfirmed_ = false;
};

}  // namespace pellumo::desktop
