// The channel page of the discover tab: searching public channels while the user types, one card
// per result (made as it scrolls into view), and joining pasted links (authorisation, group invite,
// channel invite).
#pragma once

#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "desktop/settings/oauth_request.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;

namespace pellumo::desktop {

class ChannelSearch;
class I18n;

class ChannelSearchPage : public QWidget {
  Q_OBJECT

 public:
  ChannelSearchPage(ChannelSearch* search, const I18n& i18n, QWidget* parent = nullptr);

  // Handles a pasted or clicked link; false when the text is no link the page knows.
  bool joinByLink(const QString& text);
  // The action of the card in that row: open, or subscribe then open.
  void activate(int row);
  void rebuild();
  void focusInput();
  // Searches the text at once, without the typing pause and without link recognition.
  void setQuery(const QString& text);

  // The action texts of the cards made so far, in the order they were made.
  [[nodiscard]] QStringList actionTexts() const { return actionTexts_; }
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QStringList resultNames() const;
  [[nodiscard]] QLineEdit* input() const { return input_; }
  [[nodiscard]] bool cardsShown() const;

 signals:
  void conversationRequested(const QString& convId);
  void oauthRequested(const pellumo::desktop::OAuthRequest& request);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onTyped();
  void onPause();
  void onEnter();
  void setStatus(const QString& text);
  [[nodiscard]] QString failureText(int code) const;
  [[nodiscard]] QWidget* buildCard(int row);
  // The size of a row whose card is not made yet: the first result's card.
  [[nodiscard]] QSize estimatedCardSize();
  void makeCardsInView();
  void makeCard(int row);

  ChannelSearch* search_;
  const I18n& i18n_;
  QLineEdit* input_ = nullptr;
  QTimer* pause_ = nullptr;
  QListWidget* cards_ = nullptr;
  QLabel* status_ = nullptr;
  QStringList actionTexts_;
  QList<int> madeCards_;           // rows whose card exists
  QSet<QString> pendingLinks_;     // channels joined through a link, answer outstanding
  QSet<QString> pendingCards_;     // channels subscribed from a card, answer outstanding
};

}  // namespace pellumo::desktop
