// The privacy pane's list of applications the user let sign in, each with a way to take it back.
#pragma once

#include <QList>
#include <QWidget>

#include <functional>

#include "desktop/settings/oauth_client.h"

class QLabel;

namespace pellumo::desktop {

class ActionRowList;
class I18n;

class OAuthGrantsSection : public QWidget {
  Q_OBJECT
 public:
  OAuthGrantsSection(OAuthClient& client, const I18n& i18n, QWidget* parent = nullptr);
  ~OAuthGrantsSection() override;

  void reload();
  void revoke(const QString& clientId);
  // Answers the revoke question instead of the message box; empty brings the box back.
  void setConfirmHandler(std::function<bool(const QString& text)> handler) { confirmHandler_ = std::move(handler); }
  void setStatus(const QString& text);

  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QStringList rowTexts() const;
  // The grants' rows, painted by one view however many there are.
  [[nodiscard]] ActionRowList* list() const { return list_; }

 private:
  class Rows;

  void render();
  [[nodiscard]] QString dateText(const OAuthGrant& grant) const;

  OAuthClient& client_;
  const I18n& i18n_;
  QList<OAuthGrant> grants_;
  Rows* rows_ = nullptr;
  ActionRowList* list_ = nullptr;
  QLabel* status_ = nullptr;
  std::function<bool(const QString&)> confirmHandler_;
};

}  // namespace pellumo::desktop
