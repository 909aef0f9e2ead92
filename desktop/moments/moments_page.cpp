#include "desktop/moments/moments_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "desktop/moments/moment_texts.h"
#include "desktop/moments/moments.h"
#include "desktop/ui/empty_hint.h"
#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/i18n.h"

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
  // A page too narrow for the title and the buttons on one line puts the buttons under the title.
  auto* header = new FoldRowLayout(nullptr, 6, 8);
  header->setFoldToTrailingSide(true);
  header->addWidget(title_, 1);
  header->addWidget(notices_);
  header->addWidget(refresh_);
  header->addWidget(compose_);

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
  scroll_->setWidget(content_);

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
  if (service_) {
    connect(service_, &Moments::changed, this, &MomentsPage::scheduleRender);
    // Only the notices count changes with the badge: the cards stay.
    connect(service_, &Moments::badgeChanged, this, &MomentsPage::updateNoticesButton);
    connect(service_, &Moments::loadFailed, this, [this](int code) { showStatus(code, QString()); });
  }
  render();
}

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

void MomentsPage::setAlbumMode(bool album) {
  compose_->setVisible(!album);
  notices_->setVisible(!album);
  cover_->changeable = !album;
}

void MomentsPage::setStatusText(const QString& text) {
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
}

void MomentsPage::showStatus(int code, const QString& key) {
  QString text;
  if (code == 0)
    text = key.isEmpty() ? QString() : i18n_.tr(key);
  else if (code == -1)
    text = i18n_.tr(QStringLiteral("common.network_error"));
  else
    text = i18n_.errorText(code);
  setStatusText(text);
}

void MomentsPage::updateNoticesButton() {
  const int unseen = service_ ? service_->unseenNotices : 0;
  notices_->setText(unseen <= 0 ? i18n_.tr(QStringLiteral("moment.notices"))
                                : i18n_.tr(QStringLiteral("moment.notices_count"),
                                           {{QStringLiteral("count"), noticeCountText(unseen)}}));
}

void MomentsPage::render() {
  renderTimer_.stop();
  lastRender_.start();
  ++renders_;
  if (coverProvider_) {
    cover_->setInfo(coverProvider_());
    cover_->show();
  }
  updateNoticesButton();

  while (QLayoutItem* item = column_->takeAt(0)) delete item;
  cardTexts_.clear();
  order_.clear();
  QHash<QString, CardEntry> kept;
  QHash<QString, int> seen;
  const QList<Moment> items = service_ ? service_->items : QList<Moment>();
  for (const Moment& moment : items) {
    // A moment repeated by an older page gets a card of its own.
    const QString key = moment.id + QLatin1Char('#') + QString::number(seen[moment.id]++);
    const QStringList inputs = cardInputs(moment);
    CardEntry entry = cards_.take(key);
    if (!entry.widget || !(entry.moment == moment) || entry.inputs != inputs) {
      if (entry.widget) entry.widget->deleteLater();
      entry.widget = buildCard(moment, inputs, &entry.text);
      entry.moment = moment;
      entry.inputs = inputs;
    }
    column_->addWidget(entry.widget);
    entry.widget->show();
    cardTexts_.append(entry.text);
    order_.append(entry.widget);
    kept.insert(key, entry);
  }
  for (const CardEntry& stale : std::as_const(cards_)) {
    if (stale.widget) stale.widget->deleteLater();
  }
  cards_ = kept;

  emptyHint_->setVisible(items.isEmpty());
  if (items.isEmpty()) {
    column_->addStretch(1);
    column_->addWidget(emptyHint_);
  }
  column_->addWidget(loadMore_);
  loadMore_->setVisible(service_ && service_->hasMore);
  column_->addStretch(1);
}

Moments* MomentsPage::service() const { return service_.data(); }

QWidget* MomentsPage::card(int index) const {
  return index >= 0 && index < order_.size() ? order_.at(index).data() : nullptr;
}

void MomentsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!service_) return;
  service_->refresh();
  service_->markLatestSeen();
}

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
  const QString momentId = commentMomentId_;
  const QString replyTo = replyToCommentId_;
  QPointer<MomentsPage> self(this);
  service_->addComment(momentId, text, replyTo, [self, momentId, replyTo](int code) {
    if (!self || self->commentMomentId_ != momentId || self->replyToCommentId_ != replyTo) return;
    self->showStatus(code, QString());
    if (code != 0 && code != 1005) return;
    self->commentInput_->clear();
    self->commentInput_->hide();
    self->commentMomentId_.clear();
    self->replyToCommentId_.clear();
  });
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
  if (confirmHook) return confirmHook(question);
  QPointer<MomentsPage> self(this);
  const auto answer = QMessageBox::question(this, i18n_.tr(QStringLiteral("moment.title")), question,
                                            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
  return self && answer == QMessageBox::Yes;
}

QString MomentsPage::statusText() const { return status_->isHidden() ? QString() : status_->text(); }
QString MomentsPage::noticesText() const { return notices_->text(); }
QString MomentsPage::commentPlaceholder() const {
  return commentInput_->isHidden() ? QString() : commentInput_->placeholderText();
}
bool MomentsPage::composeVisible() const { return !compose_->isHidden(); }
bool MomentsPage::loadMoreVisible() const { return !loadMore_->isHidden(); }
bool MomentsPage::emptyHintVisible() const { return !emptyHint_->isHidden(); }

QString MomentsPage::userName(const QString& userId) const {
  const QString name = userName_ ? userName_(userId) : QString();
  return name.isEmpty() ? i18n_.tr(QStringLiteral("conv.title.user")) : name;
}

}  // namespace pellumo::desktop
