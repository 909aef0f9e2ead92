#include "desktop/channels/discover/channel_search_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "desktop/channels/discover/channel_search.h"
#include "desktop/channels/invite/channel_invite_link.h"
#include "desktop/channels/invite/external_url_opener.h"
#include "desktop/groups/invite/group_invite_links.h"
#include "desktop/groups/invite/group_join_dialog.h"
#include "desktop/host/api_client.h"
#include "desktop/ui/fitted_row_list.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/narrow_margins.h"
#include "desktop/ui/time_format.h"

namespace pellumo::desktop {

namespace {

constexpr int kTypingPauseMs = 300;
// Below this width the page keeps less margin and more room for its search hint.
constexpr int kNarrowWidth = 560;
constexpr int kNarrowMargin = 12;

// Each card's action button, found again after the card list was rebuilt.
constexpr char kCardChannelProperty[] = "channelId";

// Cards are made for the results in view and a few beyond as the list scrolls, so that a search
// the service answers with any number of channels makes a screen of cards; a row whose card is not
// made yet stands at the first card's height. Before the list is laid out, the first cards of a
// tall screen are made; cards far from the view go again.
constexpr int kCardsBeforeLaidOut = 30;
constexpr int kCardsAhead = 4;
constexpr int kCardsKept = 60;

}  // namespace

ChannelSearchPage::ChannelSearchPage(ChannelSearch* search, const I18n& i18n, QWidget* parent)
    : QWidget(parent), search_(search), i18n_(i18n) {
  setObjectName(QStringLiteral("contactDetail"));
  // The page's own ground, as its neighbours in the pane have: the window's colour behind it is the
  // navigation bar's, on which its grey texts do not read.
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(8);

  auto* title = new QLabel(i18n_.tr(QStringLiteral("discover.channels")), this);
  title->setObjectName(QStringLiteral("contactName"));
  layout->addWidget(title);

  input_ = new QLineEdit(this);
  input_->setObjectName(QStringLiteral("channelSearchInput"));
  input_->setPlaceholderText(i18n_.tr(QStringLiteral("discover.channel_search")));
  input_->setClearButtonEnabled(true);
  layout->addWidget(input_);

  cards_ = new FittedRowList(this);
  cards_->setObjectName(QStringLiteral("cardList"));
  cards_->setSelectionMode(QAbstractItemView::NoSelection);
  cards_->setResizeMode(QListView::Adjust);
  layout->addWidget(cards_, 1);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("placeholder"));
  status_->setAlignment(Qt::AlignCenter);
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);
  layout->addWidget(status_, 1);
  // With neither cards nor a status to show (a link just handed to its dialog), the title and the
  // field stay at the top instead of spreading down the page.
  layout->addStretch();
  narrowMarginsBelow(this, kNarrowWidth, layout, kNarrowMargin, nullptr, 0);

  pause_ = new QTimer(this);
  pause_->setSingleShot(true);
  pause_->setInterval(kTypingPauseMs);

  connect(pause_, &QTimer::timeout, this, &ChannelSearchPage::onPause);
  connect(input_, &QLineEdit::textChanged, this, &ChannelSearchPage::onTyped);
  connect(input_, &QLineEdit::returnPressed, this, &ChannelSearchPage::onEnter);
  connect(search_, &ChannelSearch::changed, this, &ChannelSearchPage::rebuild);
  connect(cards_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ChannelSearchPage::makeCardsInView);
  cards_->viewport()->installEventFilter(this);
  rebuild();
}

bool ChannelSearchPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cards_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
    QMetaObject::invokeMethod(this, &ChannelSearchPage::makeCardsInView, Qt::QueuedConnection);
  return QWidget::eventFilter(watched, event);
}

void ChannelSearchPage::onTyped() {
  search_->search(QString());
  pause_->start();
}

void ChannelSearchPage::onPause() {
  const QString text = input_->text();
  if (parseChannelLink(text)) {
    setStatus(i18n_.tr(QStringLiteral("channel.invite_press_enter")));
    cards_->hide();
    return;
  }
  if (parseGroupInviteLink(text)) {
    setStatus(i18n_.tr(QStringLiteral("group.link_press_enter")));
    cards_->hide();
    return;
  }
  search_->search(text);
}

void ChannelSearchPage::onEnter() {
  pause_->stop();
  const QString text = input_->text();
  if (!joinByLink(text)) search_->search(text);
}

void ChannelSearchPage::setQuery(const QString& text) {
  {
    const QSignalBlocker blocker(input_);
    input_->setText(text);
  }
  pause_->stop();
  search_->search(text);
}

void ChannelSearchPage::focusInput() { input_->setFocus(Qt::OtherFocusReason); }

QWidget* ChannelSearchPage::buildCard(int row) {
  const ChannelSearchResult& result = search_->results().at(row);
  auto* card = new QWidget(cards_);

  auto* name = new QLabel(result.name, card);
  name->setObjectName(QStringLiteral("walletEntryType"));
  name->setTextFormat(Qt::PlainText);

  QStringList details;
  if (!result.username.isEmpty()) details << QStringLiteral("@") + result.username;
  if (result.subscriberCount > 0) {
    details << i18n_.trCount(QStringLiteral("discover.subscribers"), result.subscriberCount,
                        {{QStringLiteral("count"), localeForLanguage(i18n_.language).toString(result.subscriberCount)}});
  }
  auto* detailLabel = new QLabel(details.join(QStringLiteral(" · ")), card);
  detailLabel->setObjectName(QStringLiteral("contactSub"));
  detailLabel->setTextFormat(Qt::PlainText);

  auto* intro = new QLabel(result.intro, card);
  intro->setObjectName(QStringLiteral("contactSub"));
  intro->setWordWrap(true);
  intro->setTextFormat(Qt::PlainText);
  intro->setVisible(!result.intro.isEmpty());

  const bool subscribed = result.myRole >= 0;
  auto* button = new QPushButton(
      i18n_.tr(subscribed ? QStringLiteral("discover.enter") : QStringLiteral("discover.subscribe")), card);
  button->setObjectName(subscribed ? QString() : QStringLiteral("primaryButton"));
  button->setProperty(kCardChannelProperty, result.id);
  // A subscription from this card is still on its way: one request per card at a time.
  button->setEnabled(!pendingCards_.contains(result.id));
  actionTexts_ << button->text();
  connect(button, &QPushButton::clicked, this, [this, row] { activate(row); });

  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  texts->addWidget(name);
  texts->addWidget(detailLabel);
  texts->addWidget(intro);
  auto* layout = new QHBoxLayout(card);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->addLayout(texts, 1);
  layout->addWidget(button);
  return card;
}

void ChannelSearchPage::rebuild() {
  cards_->clear();
  madeCards_.clear();
  actionTexts_.clear();
  const int count = int(search_->results().size());
  if (count > 0) {
    // Every row added with the model quiet and the view told once, as after a reset.
    const QSize estimate = estimatedCardSize();
    {
      const QSignalBlocker quiet(cards_->model());
      for (int row = 0; row < count; ++row) (new QListWidgetItem(cards_))->setSizeHint(estimate);
    }
    cards_->reset();
    makeCardsInView();
  }

  QString text;
  if (search_->isLoading()) {
    text = i18n_.tr(QStringLiteral("common.loading"));
  } else if (search_->errorCode() == -1) {
    text = i18n_.tr(QStringLiteral("common.network_error"));
  } else if (search_->errorCode() != 0) {
    text = i18n_.errorText(search_->errorCode());
  } else if (search_->query().isEmpty()) {
    text = i18n_.tr(QStringLiteral("discover.channel_hint"));
  } else if (count == 0) {
    text = i18n_.tr(QStringLiteral("discover.no_channel"));
  }
  setStatus(text);
  cards_->setVisible(count > 0);
}

QSize ChannelSearchPage::estimatedCardSize() {
  std::unique_ptr<QWidget> card(buildCard(0));
  actionTexts_.clear();
  card->ensurePolished();
  const int width = cards_->viewport()->width();
  const int height = card->hasHeightForWidth() && width > 0 ? card->heightForWidth(width) : card->sizeHint().height();
  return {0, std::max(height, card->sizeHint().height()) + listItemChromeHeight(cards_)};
}

void ChannelSearchPage::makeCardsInView() {
  const int count = cards_->count();
  if (count == 0) return;
  const QRect view = cards_->viewport()->rect();
  const int top = cards_->indexAt(view.topLeft() + QPoint(1, 1)).row();
  const int bottom = cards_->indexAt(QPoint(1, view.bottom() - 1)).row();
  // Not laid out yet, or the last row ends above the bottom: the first screen's worth from the top.
  const int first = std::max(0, (top < 0 ? 0 : top) - kCardsAhead);
  const int last = std::min(count - 1, (bottom < 0 ? first + kCardsBeforeLaidOut : bottom) + kCardsAhead);
  for (auto made = madeCards_.begin(); made != madeCards_.end();) {
    if (*made >= first - kCardsKept && *made <= last + kCardsKept) {
      ++made;
      continue;
    }
    cards_->removeItemWidget(cards_->item(*made));
    made = madeCards_.erase(made);
  }
  for (int row = first; row <= last; ++row) makeCard(row);
}

void ChannelSearchPage::makeCard(int row) {
  QListWidgetItem* item = cards_->item(row);
  if (item == nullptr || cards_->itemWidget(item) != nullptr) return;
  QWidget* card = buildCard(row);
  card->ensurePolished();
  const QSize hint = card->sizeHint();
  if (hint.isValid()) item->setSizeHint(hint);
  cards_->setItemWidget(item, card);
  static_cast<FittedRowList*>(cards_)->fitRow(item);
  madeCards_.append(row);
}

void ChannelSearchPage::activate(int row) {
  if (row < 0 || row >= search_->results().size()) return;
  const ChannelSearchResult result = search_->results().at(row);
  if (result.myRole >= 0) {
    emit conversationRequested(result.convId);
    return;
  }
  if (pendingCards_.contains(result.id)) return;
  pendingCards_.insert(result.id);
  const auto buttons = cards_->findChildren<QPushButton*>();
  for (QPushButton* button : buttons) {
    if (button->property(kCardChannelProperty).toString() == result.id) button->setEnabled(false);
  }
  QPointer<ChannelSearchPage> self(this);
  search_->subscribe(result.id, [self, result](int code) {
    if (self.isNull()) return;
    self->pendingCards_.remove(result.id);
    const auto current = self->cards_->findChildren<QPushButton*>();
    for (QPushButton* button : current) {
      if (button->property(kCardChannelProperty).toString() == result.id) button->setEnabled(true);
    }
    if (code == 0) {
      emit self->conversationRequested(result.convId);
      return;
    }
    self->setStatus(self->failureText(code));
  });
}

bool ChannelSearchPage::joinByLink(const QString& text) {
  if (const auto request = parseOAuthLink(text)) {
    setStatus(QString());
    emit oauthRequested(*request);
    return true;
  }
  if (const auto token = parseGroupInviteLink(text)) {
    // The page shows what its search shows, as before the link (not a link's "press Enter" hint).
    rebuild();
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (pointsToOtherServer(url, search_->api().baseUrl())) {
      // Another environment's link opens in the browser over https only; any other is refused, and said so.
      if (!ExternalUrlOpener::isAllowed(url)) {
        setStatus(i18n_.tr(QStringLiteral("channel.invite_invalid")));
        return true;
      }
      const auto tell = [this] { setStatus(i18n_.tr(QStringLiteral("common.browser_failed"))); };
      if (!ExternalUrlOpener::open(url, this, tell)) tell();
      return true;
    }
    auto* dialog = new GroupJoinDialog(search_->api(), *token, i18n_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &GroupJoinDialog::conversationRequested, this, &ChannelSearchPage::conversationRequested);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    return true;
  }
  const auto channel = parseChannelLink(text);
  if (!channel) return false;
  const QString channelId = channel->channelId;
  // A link clicked or entered again before the answer subscribes once.
  if (pendingLinks_.contains(channelId)) return true;
  pendingLinks_.insert(channelId);
  setStatus(i18n_.tr(QStringLiteral("common.loading")));
  cards_->hide();
  QPointer<ChannelSearchPage> self(this);
  search_->subscribe(
      channelId,
      [self, channelId](int code) {
        if (self.isNull()) return;
        self->pendingLinks_.remove(channelId);
        if (code == 0) {
          self->setStatus(QString());
          emit self->conversationRequested(QStringLiteral("c_") + channelId);
          return;
        }
        self->setStatus(code == 4001 ? self->i18n_.tr(QStringLiteral("channel.invite_invalid")) : self->failureText(code));
      },
      channel->token);
  return true;
}

QString ChannelSearchPage::failureText(int code) const {
  return code == -1 ? i18n_.tr(QStringLiteral("common.network_error")) : i18n_.errorText(code);
}

void ChannelSearchPage::setStatus(const QString& text) {
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
}

QString ChannelSearchPage::statusText() const { return status_->isHidden() ? QString() : status_->text(); }

QStringList ChannelSearchPage::resultNames() const {
  QStringList names;
  for (const ChannelSearchResult& result : search_->results()) names << result.name;
  return names;
}

bool ChannelSearchPage::cardsShown() const { return !cards_->isHidden(); }

}  // namespace pellumo::desktop
