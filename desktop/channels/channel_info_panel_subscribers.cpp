// The subscriber list of the channel information panel: access by role and setting, paging, rows.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "desktop/channels/channel.h"
#include "desktop/channels/channel_info_panel.h"
#include "desktop/channels/channel_manager.h"
#include "desktop/channels/channel_path.h"
#include "desktop/directory/avatar_binding.h"
#include "desktop/directory/avatar_images.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/account_id.h"
#include "desktop/host/api_client.h"
#include "desktop/host/rest_path.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

// The id and the role label are kept apart from the row's text, so that refreshSubscriberRows can
// write the text again once a name is known. The row that says the list is empty carries neither.
constexpr int kUserIdRole = Qt::UserRole;
constexpr int kRoleLabelRole = Qt::UserRole + 1;
// Caps the list's height; more rows than this are scrolled. It is also how many rows count as
// shown while the view cannot tell.
constexpr int kMaxVisibleRows = 6;
// A page's rows: past these a page is left unread (the next page goes on from the server's cursor).
constexpr qsizetype kMaxSubscriberPage = 200;
constexpr int kAvatarSize = 44;

// Any role other than 0, 1 or 2 gives an empty key, which makes onSubscriberPage leave the entry
// out.
QString roleLabelKey(int role) {
  switch (role) {
    case 0:
      return QStringLiteral("channel.role.subscriber");
    case 1:
      return QStringLiteral("group.role.admin");
    case 2:
      return QStringLiteral("channel.role.creator");
    default:
      return {};
  }
}

// Answers from 4001 to 4004, both ends included, make the panel reset itself before it shows the
// error.
bool isSubscriberCode(int code) { return code >= 4001 && code <= 4004; }

}  // namespace

// Creates the three widgets hidden. The button appears when updateSubscriberAccess allows the
// list, the label and the list with the first page that arrives.
void ChannelInfoPanel::buildSubscriberWidgets(QWidget* body, QVBoxLayout* layout) {
  const QString title = i18n_.tr(QStringLiteral("channel.subscriber_list"));
  subscriberKeyLabel_ = new QLabel(title, body);
  subscriberKeyLabel_->setObjectName(QStringLiteral("groupInfoKey"));
  subscriberKeyLabel_->setTextFormat(Qt::PlainText);
  subscriberKeyLabel_->setWordWrap(true);
  subscriberKeyLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  subscriberKeyLabel_->setMaximumWidth(268);
  subscriberKeyLabel_->hide();
  subscriberList_ = new QListWidget(body);
  subscriberList_->setIconSize(QSize(kAvatarSize, kAvatarSize));
  subscriberList_->setFrameShape(QFrame::NoFrame);
  subscriberList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Rows drawn or not yet drawn take the same height, so the list never jumps as it scrolls.
  subscriberList_->setUniformItemSizes(true);
  subscriberList_->setAccessibleName(title);
  subscriberList_->hide();
  subscriberButton_ = new QPushButton(title, body);
  subscriberButton_->setObjectName(QStringLiteral("channelSubscribers"));
  subscriberButton_->hide();
  // One button both opens the list and fetches each further page; onSubscriberPage changes its
  // text after the first.
  connect(subscriberButton_, &QPushButton::clicked, this, &ChannelInfoPanel::loadSubscriberPage);
  // Once the view has moved: the rows that came into view are drawn.
  connect(subscriberList_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ChannelInfoPanel::refreshSubscriberRows,
          Qt::QueuedConnection);
  connect(subscriberList_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ChannelInfoPanel::refreshSubscriberRows,
          Qt::QueuedConnection);
  layout->addWidget(subscriberKeyLabel_);
  layout->addWidget(subscriberList_);
  layout->addWidget(subscriberButton_);
}

// A role above 0 always sees the list, role 0 only while hide_member_list is off, a negative role
// never. The list is reset only when the answer differs from the last one, so ordinary record
// updates keep the loaded pages.
void ChannelInfoPanel::updateSubscriberAccess() {
  const Channel& c = service_->channel();
  const bool allowed = c.myRole > 0 || (c.myRole == 0 && !c.setting(QStringLiteral("hide_member_list")));
  if (allowed != subscriberListEnabled_) {
    resetSubscriberList();
    subscriberListEnabled_ = allowed;
    subscriberButton_->setVisible(allowed);
    // A list the user had opened comes back by itself when access returns. The enabled flag must
    // be set by now, as loadSubscriberPage returns at once without it.
    if (allowed && subscriberListOpened_) loadSubscriberPage();
  }
  if (!allowed) subscriberButton_->hide();
}

// Returns to the state before the first page. That the user once opened the list is kept on
// purpose, since updateSubscriberAccess needs it to load again.
void ChannelInfoPanel::resetSubscriberList() {
  // The new number makes replies still under way stale. onSubscriberPage drops those before it
  // enables the button, which is why the button is enabled here.
  ++subscriberGeneration_;
  subscriberKeyLabel_->hide();
  subscriberList_->clear();
  subscriberList_->hide();
  subscriberCursor_.clear();
  subscriberButton_->setText(i18n_.tr(QStringLiteral("channel.subscriber_list")));
  subscriberButton_->setEnabled(true);
}

// The disabled button marks a page under way, so a second page cannot be requested with the same
// cursor and its rows added twice.
void ChannelInfoPanel::loadSubscriberPage() {
  if (!subscriberListEnabled_ || !subscriberButton_->isEnabled()) return;
  subscriberListOpened_ = true;
  subscriberButton_->setEnabled(false);
  QString path = channelPath(service_->channelId()) + QStringLiteral("/subscribers");
  // An empty cursor asks for the first page, otherwise the page after the last one read.
  if (!subscriberCursor_.isEmpty()) path += QStringLiteral("?after=") + restQueryValue(subscriberCursor_);
  const quint64 generation = subscriberGeneration_;
  QPointer<ChannelInfoPanel> self(this);
  // A long page is parsed where its answer is decoded, off the GUI thread.
  service_->api().requestRead<QJsonObject>(
      "GET", path, QByteArray(), {}, [](const ApiResult& result) { return result.dataObject(); },
      [self, generation](const ApiResult& result, const QJsonObject& page) {
        if (self) self->onSubscriberPage(generation, result.networkError, result.code, page);
      });
}

void ChannelInfoPanel::onSubscriberPage(quint64 generation, bool networkError, int code, const QJsonObject& o) {
  // A stale reply must not touch the button either: a newer request may have disabled it.
  if (generation != subscriberGeneration_) return;
  subscriberButton_->setEnabled(true);
  const QJsonValue entries = o.value(QLatin1String("subscribers"));
  if (networkError || code != 0 || !entries.isArray()) {
    // Three failures become one code: -1 for the network, the server's own code, or 1003 when the
    // answer reports success but holds no "subscribers" array.
    const int shown = networkError ? -1 : (code != 0 ? code : 1003);
    if (isSubscriberCode(shown)) {
      resetForReload();
    }
    showResult(shown, QString());
    // Marks the message as the list's own, so that the next good page hides it but leaves messages
    // from other actions alone.
    statusFromSubscribers_ = true;
    return;
  }
  if (statusFromSubscribers_) {
    statusButton_->hide();
    statusFromSubscribers_ = false;
  }
  const QJsonArray page = entries.toArray();
  for (qsizetype i = 0; i < page.size() && i < kMaxSubscriberPage; ++i) {
    const QJsonObject entry = page.at(i).toObject();
    const QJsonValue userId = entry.value(QLatin1String("user_id"));
    // A missing role, or one that is not a number, becomes -1, which has no label, and the entry
    // is skipped.
    const int role = entry.value(QLatin1String("role")).toInt(-1);
    // Only well-formed account ids name users here: they go into requests and avatar lookups.
    if (!userId.isString() || !isAccountId(userId.toString().toStdString())) continue;
    const QString labelKey = roleLabelKey(role);
    if (labelKey.isEmpty()) continue;
    // An item built with the list as its parent is appended to it at once.
    auto* item = new QListWidgetItem(subscriberList_);
    item->setData(kUserIdRole, userId.toString());
    item->setData(kRoleLabelRole, i18n_.tr(labelKey));
    // Named by its id until it comes into view, where its name and picture are drawn.
    item->setText(userId.toString() + QStringLiteral(" \u00B7 ") + item->data(kRoleLabelRole).toString());
  }
  refreshSubscriberRows();
  // A missing cursor reads as an empty string, which means there are no further pages.
  subscriberCursor_ = o.value(QLatin1String("next_after")).toString();
  const int n = subscriberList_->count();
  // The note for an empty list needs the end of the pages as well: if all entries of a page were
  // skipped but a cursor came, rows may still follow.
  if (n == 0 && subscriberCursor_.isEmpty()) {
    subscriberList_->addItem(i18n_.tr(QStringLiteral("group.members_empty")));
  }
  const int rows = subscriberList_->count();
  int rowHeight = subscriberList_->fontMetrics().height();
  // The first row's hint may be taller than a line of text, as it has to hold the picture; the
  // taller of the two counts.
  if (rows > 0) rowHeight = std::max(rowHeight, subscriberList_->sizeHintForRow(0));
  // Between one and six rows high. With rows of 48 pixels, no subscriber gives 48, three give 144
  // and forty give 288. The count was taken before the note was added.
  subscriberList_->setFixedHeight(std::min(std::max(n, 1), kMaxVisibleRows) * rowHeight);
  subscriberKeyLabel_->show();
  subscriberList_->show();
  subscriberButton_->setText(i18n_.tr(QStringLiteral("group.members_more")));
  subscriberButton_->setVisible(!subscriberCursor_.isEmpty());
  // At its new height, once laid out: the rows now in view.
  QMetaObject::invokeMethod(this, &ChannelInfoPanel::refreshSubscriberRows, Qt::QueuedConnection);
}

// The rows in view and a few on either side: what a change of names or pictures redraws and what
// names are asked for, however many pages were loaded.
QList<QListWidgetItem*> ChannelInfoPanel::shownSubscriberRows() const {
  const int count = subscriberList_->count();
  if (count == 0) return {};
  constexpr int kAround = 2;
  int first = 0;
  // The fallback when no row is found at the top of the view, as before the list is laid out: the
  // first six rows, or fewer if there are fewer.
  int last = std::min(count, kMaxVisibleRows) - 1;
  const QRect view = subscriberList_->viewport()->rect();
  // The probes sit one pixel inside the view's upper and lower edges, at its middle.
  const int top = subscriberList_->indexAt(QPoint(view.center().x(), view.top() + 1)).row();
  const int bottom = subscriberList_->indexAt(QPoint(view.center().x(), view.bottom() - 1)).row();
  // No row at the bottom of the view: it reaches past the last row.
  if (top >= 0) {
    first = top;
    last = bottom >= 0 ? bottom : count - 1;
  }
  QList<QListWidgetItem*> rows;
  // Two rows are added at each end and the range is cut to the list. Of 50 rows with 10 to 15 in
  // view this gives 8 to 17; with 0 to 5 in view, 0 to 7.
  for (int i = std::max(0, first - kAround); i <= std::min(count - 1, last + kAround); ++i) rows.append(subscriberList_->item(i));
  return rows;
}

// Draws the rows in view from what is known now and then asks for the names. It can run any number
// of times, so scrolling, new pages and changed names or pictures all lead here.
void ChannelInfoPanel::refreshSubscriberRows() {
  const QString convId = service_->channel().convId;
  const double dpr = devicePixelRatioF();
  QStringList ids;
  for (QListWidgetItem* item : shownSubscriberRows()) {
    const QString userId = item->data(kUserIdRole).toString();
    // The note for an empty list has no id and keeps its text.
    if (userId.isEmpty()) continue;
    QString name = titleCache_ ? titleCache_->memberName(convId, userId) : QString();
    // Until a name is known the id stands in, for the picture as well as the text.
    if (name.isEmpty()) name = userId;
    item->setText(name + QStringLiteral(" \u00B7 ") + item->data(kRoleLabelRole).toString());
    item->setIcon(QIcon(conversationAvatar(userId, name, kAvatarSize, dpr, 6, layoutDirection())));
    ids << userId;
  }
  // Asked for after drawing, so the rows never wait. The cache's changed signal leads back to this
  // method, which then draws the names that came in.
  if (titleCache_ && !ids.isEmpty()) {
    titleCache_->ensureMemberNames(convId, ids);
    titleCache_->ensurePeerNames(ids);
  }
}

// A null cache is allowed: rows then show ids. The unique connections keep repeated calls from
// running the refresh twice for one signal.
void ChannelInfoPanel::setTitleCache(TitleCache* cache) {
  titleCache_ = cache;
  if (cache) {
    connect(cache, &TitleCache::changed, this, &ChannelInfoPanel::refreshSubscriberRows, Qt::UniqueConnection);
  }
  connect(AvatarImages::instance(), &AvatarImages::changed, this, &ChannelInfoPanel::refreshSubscriberRows,
          Qt::UniqueConnection);
  refreshSubscriberRows();
}

}  // namespace pellumo::desktop
