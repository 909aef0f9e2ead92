/*
 * Shows the service's moments as a column of cards and passes the user's actions on to the
 * service. A change in the service schedules a render, which matches the new list with the
 * existing cards, builds those near the view at once and leaves the rest to short timed steps, so
 * a long feed does not block the interface. syncColumn then brings the layout in line with what is
 * built, showing cards only up to the first missing one. Writes report a code to the status line,
 * and a comment whose answer was lost is kept on record until the feed shows whether it was
 * posted.
 */
#include "desktop/moments/moments_page.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "desktop/host/server_time.h"
#include "desktop/moments/moment_texts.h"
#include "desktop/moments/moments.h"
#include "desktop/ui/empty_hint.h"
#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/readable_placeholders.h"
#include "desktop/ui/status_tone.h"

namespace pellumo::desktop {

namespace {

constexpr int kEmptyIcon = 26;
constexpr int kEmptyIconSize = 64;

}  // namespace

MomentsPage::MomentsPage(Moments* service, Lookup userName, Lookup thumbPath, const I18n& i18n, QWidget* parent)
    : QWidget(parent), service_(service), userName_(std::move(userName)), thumbPath_(std::move(thumbPath)), i18n_(i18n) {
  setObjectName(QStringLiteral("contactDetail"));
  title_ = new QLabel(i18n_.tr(QStringLiteral("moment.title")), this);
  title_->setObjectName(QStringLiteral("contactName"));
  title_->setTextFormat(Qt::PlainText);
  notices_ = new QPushButton(this);
  connect(notices_, &QPushButton::clicked, this, &MomentsPage::noticesRequested);
  refresh_ = new QPushButton(i18n_.tr(QStringLiteral("moment.refresh")), this);
  connect(refresh_, &QPushButton::clicked, this, [this] {
    if (service_) service_->refresh();
  });
  compose_ = new QPushButton(i18n_.tr(QStringLiteral("moment.compose")), this);
  compose_->setObjectName(QStringLiteral("primaryButton"));
  connect(compose_, &QPushButton::clicked, this, &MomentsPage::composeRequested);
  // A page too narrow for the title and every button on one line keeps the post button beside the
  // title and puts the others on one line under it.
  auto* header = new FoldRowLayout(nullptr, 6, 8);
  header->setFoldToTrailingSide(true);
  header->setLeadCount(2);
  header->addWidget(title_, 1);
  header->addWidget(compose_);
  header->addWidget(notices_);
  header->addWidget(refresh_);

  status_ = plainLabel(QString(), QStringLiteral("groupInfoStatus"), this);
  status_->hide();

  content_ = new QWidget(this);
  cover_ = new MomentCover(i18n_, content_);
  connect(cover_, &MomentCover::changeRequested, this, &MomentsPage::coverChangeRequested);
  cover_->hide();
  column_ = new QVBoxLayout;
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(12);
  auto* contentLayout = new QVBoxLayout(content_);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(12);
  contentLayout->addWidget(cover_);
  contentLayout->addLayout(column_, 1);
  emptyHint_ = new EmptyHint(content_);
  emptyHint_->setIcon(kEmptyIcon, kEmptyIconSize);
  emptyHint_->setText(i18n_.tr(QStringLiteral("moment.empty")));
  emptyHint_->hide();
  loadMore_ = new QPushButton(i18n_.tr(QStringLiteral("moment.more")), content_);
  loadMore_->setFlat(true);
  connect(loadMore_, &QPushButton::clicked, this, [this] {
    if (service_) service_->loadMore();
  });

  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Cards wrap their texts within the column: the feed never scrolls sideways.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(content_);

  // One input serves all cards: commentMomentId_ and replyToCommentId_ say where its text goes.
  commentInput_ = new QLineEdit(this);
  commentInput_->hide();
  connect(commentInput_, &QLineEdit::returnPressed, this, [this] { sendComment(commentInput_->text()); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 16);
  layout->setSpacing(8);
  layout->addLayout(header);
  layout->addWidget(status_);
  layout->addWidget(scroll_, 1);
  layout->addWidget(commentInput_);

  renderTimer_.setSingleShot(true);
  connect(&renderTimer_, &QTimer::timeout, this, &MomentsPage::render);
  // An interval of 0 returns to the event loop between two build steps, so clicks and scrolling
  // are handled while cards are still being built.
  buildTimer_.setSingleShot(true);
  buildTimer_.setInterval(0);
  connect(&buildTimer_, &QTimer::timeout, this, &MomentsPage::buildStep);
  if (service_) {
    connect(service_, &Moments::changed, this, &MomentsPage::scheduleRender);
    // Works on the service's list directly, so it need not wait for the delayed render.
    connect(service_, &Moments::changed, this, &MomentsPage::settleSentComment);
    // Only the notices count changes with the badge: the cards stay.
    connect(service_, &Moments::badgeChanged, this, &MomentsPage::updateNoticesButton);
    connect(service_, &Moments::loadFailed, this, [this](int code) { showStatus(code, QString()); });
    // Fresh from the server, the feed shows what a failed write left behind.
    connect(service_, &Moments::refreshed, this, [this] {
      if (statusIsError()) setStatusText(QString(), false);
    });
  }
  // Also gives the notices button its first text and settles whether the empty hint and load-more
  // show, with or without a service.
  render();
}

// Joins bursts of changes into one render: the first starts the timer and the others find it
// running. Were the spacing 100 ms and the last render 30 ms ago, the wait would be 70 ms; after a
// longer pause, or before any render, it is 0.
void MomentsPage::scheduleRender() {
  if (renderTimer_.isActive()) return;
  const qint64 since = lastRender_.isValid() ? lastRender_.elapsed() : kRenderSpacingMs;
  renderTimer_.start(int(std::max<qint64>(0, kRenderSpacingMs - since)));
}

void MomentsPage::posterReady() { scheduleRender(); }

void MomentsPage::setPosterSource(PosterSource source) {
  posterSource_ = std::move(source);
  if (posterSource_) render();
}

void MomentsPage::setCoverProvider(std::function<MomentCoverInfo()> provider) {
  coverProvider_ = std::move(provider);
  render();
}

// Changes only what the page offers. Whose moments are listed is decided by the service's
// albumUserId.
void MomentsPage::setAlbumMode(bool album) {
  compose_->setVisible(!album);
  notices_->setVisible(!album);
  cover_->changeable = !album;
}

// An empty text hides the line and drops the error tone, so clearing the text is enough for
// statusIsError() to turn false.
void MomentsPage::setStatusText(const QString& text, bool error) {
  setErrorTone(status_, error && !text.isEmpty());
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
}

// On 0 the text under key shows, and an empty key clears the line, so a success also wipes an
// earlier error. -1 is a request that got no answer; other codes are worded by errorText.
void MomentsPage::showStatus(int code, const QString& key) {
  QString text;
  if (code == 0)
    text = key.isEmpty() ? QString() : i18n_.tr(key);
  else if (code == -1)
    text = i18n_.tr(QStringLiteral("common.network_error"));
  else
    text = i18n_.errorText(code);
  setStatusText(text, code != 0);
}

void MomentsPage::updateNoticesButton() {
  const int unseen = service_ ? service_->unseenNotices : 0;
  notices_->setText(unseen <= 0 ? i18n_.tr(QStringLiteral("moment.notices"))
                                : i18n_.trCount(QStringLiteral("moment.notices_count"), unseen,
                                           {{QStringLiteral("count"), noticeCountText(unseen)}}));
}

// Brings the page up to date with the service now. Even when the list is the same, each card is
// marked unchecked, because what it shows can change while its moment does not; bringUpToDate then
// rebuilds only those whose inputs differ. The order matters: cards near the view are built, then
// placed, and only then is the rest left to the timer.
void MomentsPage::render() {
  // A render still scheduled would only repeat this one.
  renderTimer_.stop();
  lastRender_.start();
  ++renders_;
  if (coverProvider_) {
    cover_->setInfo(coverProvider_());
    cover_->show();
  }
  updateNoticesButton();
  clock_.setNow(serverNowMs());
  context_ = RenderContext{service_ ? service_->selfUserId : QString(), QString::number(devicePixelRatioF())};

  // Read before syncColumn overwrites it: buildInView needs to know how many cards were on the
  // page.
  const int shownBefore = shown_;
  const QList<Moment> items = service_ ? service_->items : QList<Moment>();
  // The service's list is shared with the last render's until the service changes it.
  if (items.size() != items_.size() || (items.constData() != items_.constData() && items != items_)) {
    adoptItems(items);
  } else {
    for (CardEntry& entry : entries_) entry.unchecked = true;
  }
  items_ = items;
  buildInView(shownBefore);
  syncColumn();
  if (building()) buildTimer_.start();
}

// Rebuilds entries_ in the order of the new list, carrying over the card of each moment that is
// still there. A changed moment keeps its old card, marked stale, until a new one is built, so the
// page shows no hole meanwhile. Cards left unclaimed at the end belong to moments no longer listed
// and are dropped.
void MomentsPage::adoptItems(const QList<Moment>& items) {
  QHash<QString, CardEntry> previous;
  previous.reserve(entries_.size());
  for (CardEntry& entry : entries_) previous.insert(entry.key, std::move(entry));
  entries_.clear();
  entries_.reserve(items.size());
  QHash<QString, int> seen;
  for (const Moment& moment : items) {
    // A moment repeated by an older page gets a card of its own.
    const QString key = moment.id + QLatin1Char('#') + QString::number(seen[moment.id]++);
    CardEntry entry = previous.take(key);
    // take() returns a blank entry for an unknown key, so an empty key marks a moment that is new
    // here.
    if (entry.key.isEmpty() || !(entry.moment == moment)) {
      // Stale means there is a card to replace; a new moment has none and counts as missing
      // instead.
      entry.stale = !entry.widget.isNull();
      entry.moment = moment;
    }
    entry.key = key;
    entry.unchecked = true;
    entries_.append(std::move(entry));
  }
  for (const CardEntry& gone : std::as_const(previous)) dropCard(gone.widget);
  // What "more" showed stays with the moments still listed.
  for (auto it = commentsShown_.begin(); it != commentsShown_.end();)
    it = seen.contains(it.key()) ? std::next(it) : commentsShown_.erase(it);
}

void MomentsPage::showMoreComments(const QString& momentId) {
  // The pointer leads into the service's own list and is good only until that list changes, so it
  // is used at once and not kept.
  const Moment* moment = findMoment(momentId);
  if (moment == nullptr) return;
  const int shown = shownComments(*moment);
  if (shown >= moment->comments.size()) return;
  // One page more, on every card of the moment (an older page may repeat it).
  commentsShown_.insert(momentId, shown + kCommentPage);
  for (CardEntry& entry : entries_) {
    if (entry.moment.id == momentId) bringUpToDate(entry);
  }
  syncColumn();
}

// Read from the moments and not from the cards, so the result is complete while cards are still
// being built.
QStringList MomentsPage::cardTexts() const {
  QStringList texts;
  texts.reserve(entries_.size());
  for (const CardEntry& entry : entries_) texts.append(cardText(entry.moment));
  return texts;
}

void MomentsPage::dropCard(QWidget* card) {
  if (card == nullptr) return;
  column_->removeWidget(card);
  card->hide();
  // Deleted only once control is back in the event loop: the click being handled may come from a
  // button inside this very card.
  card->deleteLater();
}

// Builds a new card for the entry and, if there was an old one, puts it in the same place. With
// the old card at index 3 the new one goes in at 3, the old one moves to 4 and is then removed, so
// the neighbours keep their order. An entry without a card in the column waits for syncColumn to
// place it.
void MomentsPage::buildEntry(CardEntry& entry, QStringList inputs) {
  QWidget* card = buildCard(entry.moment);
  // Hidden until the column takes it, also when the page is shown before that.
  card->hide();
  QWidget* old = entry.widget.data();
  if (old != nullptr) {
    const int at = column_->indexOf(old);
    if (at >= 0) column_->insertWidget(at, card);
    dropCard(old);
  }
  entry.widget = card;
  entry.inputs = std::move(inputs);
  entry.stale = false;
  entry.unchecked = false;
}

void MomentsPage::bringUpToDate(CardEntry& entry) {
  QStringList inputs = cardInputs(entry.moment);
  // Same inputs, same card: the widget is kept and only the mark is cleared, which is what makes a
  // render of an unchanged feed cheap.
  if (entry.widget && !entry.stale && inputs == entry.inputs) {
    entry.unchecked = false;
    return;
  }
  buildEntry(entry, std::move(inputs));
}

// The stretch in which cards are built at once: the view plus one view height on either side.
// Scrolled to 500 with a view of 400, it runs from 100 to 1300.
QPair<int, int> MomentsPage::viewBand() const {
  // Before the page is laid out its own height stands in for the view's.
  const int view = isVisible() ? std::max(scroll_->viewport()->height(), kMinViewHeight)
                               : std::max(height(), kMinViewHeight);
  const int top = scroll_->verticalScrollBar()->value();
  return {top - view, top + 2 * view};
}

int MomentsPage::cardHeight(const CardEntry& entry) const {
  // The size hint is used because a card just built has not been laid out and has no real height
  // yet.
  return entry.widget ? entry.widget->sizeHint().height() : 0;
}

// Walks down the list adding up card heights to know where each card lies. A missing card is built
// wherever the walk meets it, because the column cannot show anything past a gap. A card that
// exists but needs a check is handled only inside the band; outside it the old card stays until a
// build step gets there.
void MomentsPage::buildInView(int shownBefore) {
  const auto [top, bottom] = viewBand();
  int y = cover_->isHidden() ? 0 : cover_->height() + column_->spacing();
  for (int i = 0; i < entries_.size(); ++i) {
    CardEntry& entry = entries_[i];
    // What was on the page stays whole; below the view the rest waits for the build steps.
    const bool below = y >= bottom;
    // Cards that were shown before are walked even below the band, so a missing one among them
    // does not shorten the page.
    if (below && i >= shownBefore) return;
    const bool due = !entry.widget || entry.stale || entry.unchecked;
    if (due && (!entry.widget || (!below && y + cardHeight(entry) > top))) bringUpToDate(entry);
    y += cardHeight(entry) + column_->spacing();
  }
}

// Works through the unfinished entries from the top until its time is used up, then starts the
// timer again if some are left.
void MomentsPage::buildStep() {
  QElapsedTimer step;
  step.start();
  for (CardEntry& entry : entries_) {
    if (entry.widget && !entry.stale && !entry.unchecked) continue;
    bringUpToDate(entry);
    // Tested after a card is done, so each step finishes at least one however slow it is, and the
    // steps come to an end.
    if (step.elapsed() >= kBuildStepMs) break;
  }
  syncColumn();
  if (building()) buildTimer_.start();
}

// Does all remaining work in one go, without the time limit, for when each card must exist on
// return.
void MomentsPage::finishBuilding() {
  buildTimer_.stop();
  for (CardEntry& entry : entries_) {
    if (!entry.widget || entry.stale || entry.unchecked) bringUpToDate(entry);
  }
  syncColumn();
}

bool MomentsPage::building() const {
  return std::any_of(entries_.cbegin(), entries_.cend(),
                     [](const CardEntry& entry) { return !entry.widget || entry.stale || entry.unchecked; });
}

// Counts the leading entries that have a card, stale ones included. With cards at 0, 1 and 3 the
// result is 2: the card at 3 waits until 2 is built.
int MomentsPage::builtPrefix() const {
  int prefix = 0;
  while (prefix < entries_.size() && entries_.at(prefix).widget) ++prefix;
  return prefix;
}

// Makes the column hold the built prefix in list order, followed by the tail, and moves only what
// is out of place. It has to run after each change to entries_ or their cards; it also decides
// which cards show and records their number in shown_.
void MomentsPage::syncColumn() {
  const int prefix = builtPrefix();
  for (int i = 0; i < prefix; ++i) {
    QWidget* card = entries_.at(i).widget.data();
    const QLayoutItem* item = column_->itemAt(i);
    if (item != nullptr && item->widget() == card) continue;
    const int at = column_->indexOf(card);
    // takeAt hands over the layout item, which is deleted here; the card itself belongs to its
    // parent widget and lives on.
    if (at >= 0) delete column_->takeAt(at);
    column_->insertWidget(i, card);
  }
  // The tail: the empty hint between stretches for an empty list, then load-more and a stretch.
  const bool empty = entries_.isEmpty();
  // A null pointer in the tail stands for a stretch.
  const QList<QWidget*> tail = empty ? QList<QWidget*>{nullptr, emptyHint_, loadMore_, nullptr}
                                     : QList<QWidget*>{loadMore_, nullptr};
  // The count is compared first: an item too many, such as a card now past the prefix, means the
  // tail has to be laid anew even if its first items match.
  bool tailKept = column_->count() == prefix + tail.size();
  for (int i = 0; tailKept && i < tail.size(); ++i) {
    QLayoutItem* item = column_->itemAt(prefix + i);
    tailKept = tail.at(i) ? item->widget() == tail.at(i) : item->spacerItem() != nullptr;
  }
  if (!tailKept) {
    while (column_->count() > prefix) delete column_->takeAt(prefix);
    for (QWidget* widget : tail) {
      if (widget)
        column_->addWidget(widget);
      else
        column_->addStretch(1);
    }
  }
  for (int i = 0; i < entries_.size(); ++i) {
    QWidget* card = entries_.at(i).widget.data();
    if (card == nullptr) continue;
    // Built cards past the first missing one wait hidden, so the column never has a gap.
    if (i < prefix && card->isHidden()) card->show();
    if (i >= prefix && !card->isHidden()) card->hide();
  }
  emptyHint_->setVisible(empty);
  // Load-more belongs under the last card: it shows once every card is there.
  loadMore_->setVisible(service_ && service_->hasMore && prefix == entries_.size());
  shown_ = prefix;
}

Moments* MomentsPage::service() const { return service_.data(); }

QWidget* MomentsPage::card(int index) const {
  return index >= 0 && index < entries_.size() ? entries_.at(index).widget.data() : nullptr;
}

// Each time the page is shown it asks for a fresh first page, and the newest moment known at that
// point counts as seen.
void MomentsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!service_) return;
  service_->refresh();
  service_->markLatestSeen();
}

// The result points into the service's list: it must not be kept past a call that may change that
// list. A non-null result also means the service exists.
const Moment* MomentsPage::findMoment(const QString& momentId) const {
  if (!service_) return nullptr;
  for (const Moment& moment : service_->items) {
    if (moment.id == momentId) return &moment;
  }
  return nullptr;
}

void MomentsPage::toggleLike(const QString& momentId) {
  const Moment* moment = findMoment(momentId);
  if (moment == nullptr) return;
  // The direction of the toggle comes from the list as last received. Nothing is changed locally;
  // the card follows once the service has reloaded the moment.
  const bool liked = moment->likes.contains(service_->selfUserId);
  QPointer<MomentsPage> self(this);
  service_->setLiked(momentId, !liked, [self](int code) {
    if (self) self->showStatus(code, QString());
  });
}

void MomentsPage::startComment(const QString& momentId, const QString& replyToCommentId) {
  commentMomentId_ = momentId;
  replyToCommentId_ = replyToCommentId;
  QString placeholder = i18n_.tr(QStringLiteral("moment.comment_placeholder"));
  if (const Moment* moment = findMoment(momentId)) {
    for (const MomentComment& comment : moment->comments) {
      // If the comment replied to is not in the list, the general placeholder stays, but the reply
      // id is still sent along.
      if (replyToCommentId.isEmpty() || comment.id != replyToCommentId) continue;
      placeholder = i18n_.tr(QStringLiteral("comment.reply_to"), {{QStringLiteral("name"), userName(comment.userId)}});
      break;
    }
  }
  commentInput_->setPlaceholderText(placeholder);
  commentInput_->clear();
  commentInput_->show();
  commentInput_->setFocus(Qt::OtherFocusReason);
}

void MomentsPage::sendComment(const QString& text) {
  if (commentMomentId_.isEmpty() || text.trimmed().isEmpty() || !service_) return;
  // Copied, because the user may have started another comment by the time the answer comes; the
  // callback compares these with the members to find out.
  const QString momentId = commentMomentId_;
  const QString replyTo = replyToCommentId_;
  // Once per press: a second Return while the first is on its way sends nothing.
  if (sentComment_ && !sentComment_->lost && sentComment_->momentId == momentId && sentComment_->replyTo == replyTo)
    return;
  // Remembers enough to recognise the comment in the feed later, should its answer get lost.
  SentComment sent{momentId, replyTo, text.trimmed(), QString(), {}, false};
  if (const Moment* moment = findMoment(momentId)) {
    for (const MomentComment& comment : moment->comments) {
      // Comments already there cannot be the one being sent, even if the user wrote the same words
      // before.
      sent.earlierIds << comment.id;
      if (!replyTo.isEmpty() && comment.id == replyTo) sent.replyToUserId = comment.userId;
    }
  }
  // Set before the call, since addComment can refuse the text and run the callback before it
  // returns; the callback then finds the record and clears it, so the next Return is not held
  // back.
  sentComment_ = sent;
  QPointer<MomentsPage> self(this);
  service_->addComment(momentId, text, replyTo, [self, momentId, replyTo, sentText = sent.text](int code) {
    if (!self) return;
    const bool current =
        self->sentComment_ && self->sentComment_->momentId == momentId && self->sentComment_->replyTo == replyTo;
    // A lost answer (-1) may hide a comment that was posted: the feed decides once it shows it.
    if (current && code == -1) {
      // The record is kept but marked, which lets the user send again. The reload asks the server
      // for the moment, and settleSentComment looks at the result when the list changes.
      self->sentComment_->lost = true;
      if (self->service_) self->service_->reloadOne(momentId);
    } else if (current) {
      self->sentComment_.reset();
    }
    // The input now serves another comment: its text and the status line are not touched for this
    // one.
    if (self->commentMomentId_ != momentId || self->replyToCommentId_ != replyTo) return;
    self->showStatus(code, QString());
    // On 1005 the input closes too, as what it was commenting on no longer exists. After any other
    // failure the text stays for another try.
    if (code != 0 && code != 1005) return;
    // Typed on while the comment was on its way: the input keeps the new text for the next Return.
    if (self->commentInput_->text().trimmed() != sentText) return;
    self->endComment();
  });
}

void MomentsPage::endComment() {
  commentInput_->clear();
  commentInput_->hide();
  commentMomentId_.clear();
  replyToCommentId_.clear();
  sentComment_.reset();
}

// Runs at each change of the list and looks for a comment whose answer was lost. A match has an id
// not listed at sending, the user's own id as author and the same text; a reply must also answer
// the same user, if that user was known. With ids 4 and 5 listed at sending, a matching comment 9
// settles it. Without a match the record stays for the next change.
void MomentsPage::settleSentComment() {
  if (!sentComment_ || !sentComment_->lost || !service_) return;
  const SentComment sent = *sentComment_;
  const Moment* moment = findMoment(sent.momentId);
  if (moment == nullptr) return;
  for (const MomentComment& comment : moment->comments) {
    if (sent.earlierIds.contains(comment.id) || comment.userId != service_->selfUserId || comment.text != sent.text)
      continue;
    if (!sent.replyTo.isEmpty() && !sent.replyToUserId.isEmpty() && comment.replyToUserId != sent.replyToUserId)
      continue;
    // Posted after all: what the failure said no longer holds, and the input has nothing left to send.
    const bool stillTyped = commentMomentId_ == sent.momentId && replyToCommentId_ == sent.replyTo &&
                            commentInput_->text().trimmed() == sent.text;
    sentComment_.reset();
    if (statusIsError()) setStatusText(QString(), false);
    if (stillTyped) endComment();
    return;
  }
}

void MomentsPage::removeMoment(const QString& momentId) {
  if (!service_ || !confirm(i18n_.tr(QStringLiteral("moment.delete_confirm")))) return;
  QPointer<MomentsPage> self(this);
  service_->deleteMoment(momentId, [self](int code) {
    if (self) self->showStatus(code, QStringLiteral("moment.deleted"));
  });
}

void MomentsPage::removeComment(const QString& momentId, const QString& commentId) {
  if (!service_ || !confirm(i18n_.tr(QStringLiteral("comment.delete_confirm")))) return;
  QPointer<MomentsPage> self(this);
  service_->deleteComment(momentId, commentId, [self](int code) {
    if (self) self->showStatus(code, QString());
  });
}

bool MomentsPage::confirm(const QString& question) {
  // When set, the hook answers instead of the dialog.
  if (confirmHook) return confirmHook(question);
  // The dialog runs an event loop of its own, in which this page can be destroyed. The result is
  // then false, so removeMoment and removeComment return without touching a member.
  QPointer<MomentsPage> self(this);
  // Cancel is the default button, so pressing Return by habit deletes nothing.
  const auto answer = QMessageBox::question(this, i18n_.tr(QStringLiteral("moment.title")), question,
                                            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
  return self && answer == QMessageBox::Yes;
}

// isHidden() asks whether the line itself was hidden, so the answer also holds while the page is
// not on screen, where isVisible() would be false.
QString MomentsPage::statusText() const { return status_->isHidden() ? QString() : status_->text(); }

bool MomentsPage::statusIsError() const { return !status_->isHidden() && hasErrorTone(status_); }
QString MomentsPage::noticesText() const { return notices_->text(); }
QString MomentsPage::commentPlaceholder() const {
  return commentInput_->isHidden() ? QString() : ReadablePlaceholders::wholePlaceholder(commentInput_);
}
bool MomentsPage::composeVisible() const { return !compose_->isHidden(); }
bool MomentsPage::loadMoreVisible() const { return !loadMore_->isHidden(); }
bool MomentsPage::emptyHintVisible() const { return !emptyHint_->isHidden(); }

QString MomentsPage::userName(const QString& userId) const {
  const QString name = userName_ ? userName_(userId) : QString();
  // An unknown user gets a general name, so callers need not handle an empty one.
  return name.isEmpty() ? i18n_.tr(QStringLiteral("conv.title.user")) : name;
}

}  // namespace pellumo::desktop
