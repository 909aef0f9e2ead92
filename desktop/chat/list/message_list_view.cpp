#include "desktop/chat/list/message_list_view.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVariantAnimation>

#include "desktop/chat/list/bubble_content.h"
#include "desktop/chat/list/row_layout.h"
#include "desktop/chat/list/row_stack_layout.h"
#include "desktop/chat/list/time_box.h"
#include "desktop/chat/text/message_text_label.h"
#include "desktop/host/server_time.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/overlay_scroll_bar.h"

namespace pellumo::desktop {

namespace {

QString& chatFontName() {
    static QString name = QStringLiteral("standard");
    return name;
}

bool& autoplayFlag() {
    static bool on = true;
    return on;
}

void repolish(QWidget* w) {
    // A widget that was never polished takes its style from the current properties when first shown.
    if (!w->testAttribute(Qt::WA_WState_Polished)) return;
    w->style()->unpolish(w);
    w->style()->polish(w);
}

// Every list view in the process: the top-level widgets first, then their descendants.
QList<MessageListView*> allListViews() {
    QList<MessageListView*> out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* view = qobject_cast<MessageListView*>(top)) out << view;
        out << top->findChildren<MessageListView*>();
    }
    return out;
}

// Showing a row inside a visible parent lays out every row at once; while a batch of rows is
// built the content is hidden, so the batch costs one layout pass instead of one per row.
class BatchInsert {
public:
    BatchInsert(QWidget* content, qsizetype count)
        : content_(content), active_(count > 1 && content->isVisible()) {
        if (active_) content_->hide();
    }
    ~BatchInsert() {
        if (active_) content_->show();
    }
    BatchInsert(const BatchInsert&) = delete;
    BatchInsert& operator=(const BatchInsert&) = delete;

private:
    QWidget* content_;
    bool active_;
};

}  // namespace

MessageListView::MessageListView(const I18n& i18nRef, QWidget* parent)
    : QScrollArea(parent), i18n(i18nRef), clock([] { return serverNowMs(); }) {
    setObjectName(QStringLiteral("messageList"));
    setProperty("chatFont", chatFontName());
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    if (auto* bar = installOverlayScrollBar(this, 77)) bar->setObjectName(QStringLiteral("messageOverlayScrollBar"));

    content = new QWidget;
    content->setObjectName(QStringLiteral("messageContent"));
    content->setAutoFillBackground(true);
    layout = new RowStackLayout(content);
    layout->setContentsMargins(0, 8, 0, 8);
    setWidget(content);

    avatarClickTimer.setSingleShot(true);
    connect(&avatarClickTimer, &QTimer::timeout, this, [this] { emit avatarClicked(pendingAvatarUser); });

    viewport()->installEventFilter(this);
    content->installEventFilter(this);

    uploadTemplate = i18n.tr(QStringLiteral("file.uploading"), {{QStringLiteral("percent"), QStringLiteral("%1")}});
    editedMark = i18n.tr(QStringLiteral("chat.edited"));

    unseenButton = new QPushButton(this);
    unseenButton->setObjectName(QStringLiteral("unseenButton"));
    unseenButton->setFixedSize(40, 40);
    unseenButton->setCursor(Qt::PointingHandCursor);
    unseenButton->setFocusPolicy(Qt::NoFocus);
    unseenButton->setToolTip(i18n.tr(QStringLiteral("chat.back_to_latest")));
    unseenButton->setAccessibleName(i18n.tr(QStringLiteral("chat.back_to_latest")));
    setButtonLineIcon(unseenButton, 51, 18);
    unseenButton->hide();
    connect(unseenButton, &QPushButton::clicked, this, &MessageListView::onUnseenClicked);

    unseenBadge = new QLabel(this);
    unseenBadge->setObjectName(QStringLiteral("unseenBadge"));
    unseenBadge->setAlignment(Qt::AlignCenter);
    unseenBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    unseenBadge->hide();

    scrollAnimation = new QVariantAnimation(this);
    scrollAnimation->setDuration(220);
    scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { verticalScrollBar()->setValue(int(v.toDouble())); });
    connect(scrollAnimation, &QVariantAnimation::finished, this, &MessageListView::finishScrollToBottom);

    unreadJumpButton = new QPushButton(this);
    unreadJumpButton->setObjectName(QStringLiteral("unreadJumpButton"));
    unreadJumpButton->setCursor(Qt::PointingHandCursor);
    setButtonLineIcon(unreadJumpButton, 53, 14);
    unreadJumpButton->hide();
    connect(unreadJumpButton, &QPushButton::clicked, this, &MessageListView::onJumpClicked);

    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &MessageListView::onScrollRangeChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MessageListView::onScrollValueChanged);
}

MessageListView::~MessageListView() = default;

// ---------------------------------------------------------------- list operations

MessageItems MessageListView::deduplicated(const MessageItems& items) {
    QHash<QString, qsizetype> position;
    MessageItems out;
    out.reserve(items.size());
    for (const MessageItem& item : items) {
        auto it = position.find(item.key);
        if (it != position.end()) {
            out[*it] = item;
            continue;
        }
        position.insert(item.key, out.size());
        out.append(item);
    }
    return out;
}

void MessageListView::setItems(const MessageItems& itemsIn) {
    setSelecting(false, QString());
    clearRows();
    commentCounts.clear();
    postReactions.clear();
    const MessageItems items = deduplicated(itemsIn);
    {
        BatchInsert batch(content, items.size());
        for (const MessageItem& item : items) insertRowAt(int(rows.size()), rowFactory(item));
    }
    layoutTimeDividers();
    scroll.scrollToBottom();
    syncScroll();
    refreshUnseenButton();
    firstUnreadSeq = 0;
    unreadCount = 0;
    mentionSeq = 0;
    refreshJumpBar(false);
    QTimer::singleShot(0, this, [this] { refreshJumpBar(false); });
    requestReactions(items);
}

void MessageListView::appendItems(const MessageItems& itemsIn, bool followBottom) {
    if (itemsIn.isEmpty()) return;
    const MessageItems items = deduplicated(itemsIn);
    int added = 0;
    {
        BatchInsert batch(content, items.size());
        for (const MessageItem& item : items) {
            // A key already shown is the same message: refresh it where it is.
            if (hasRow(item.key)) {
                updateItem(item);
                continue;
            }
            insertRowAt(int(rows.size()), rowFactory(item));
            ++added;
        }
    }
    layoutTimeDividers();
    scroll.appended(0, added, followBottom);
    syncScroll();
    refreshUnseenButton();
    requestReactions(items);
}

void MessageListView::prependItems(const MessageItems& itemsIn) {
    const MessageItems items = deduplicated(itemsIn);
    QList<QPointer<QWidget>> failed;
    for (const auto& row : rows)
        if (row && row->property("msgFailed").toBool() && row->property("msgSeq").toULongLong() == 0) failed << row;
    int f = 0;
    int p = 0;
    MessageItems added;
    {
        BatchInsert batch(content, items.size());
        for (const MessageItem& item : items) {
            if (hasKey(item.key)) continue;
            if (item.seq != 0) {
                while (f < failed.size() && (!failed[f] || failed[f]->property("msgTime").toLongLong() < item.sendTimeMs)) {
                    if (failed[f]) {
                        const int from = indexOfRow(failed[f]);
                        if (from >= 0 && from != p) moveRowTo(from, p);
                        ++p;
                    }
                    ++f;
                }
            }
            insertRowAt(p, rowFactory(item));
            ++p;
            added << item;
        }
    }
    layoutTimeDividers();
    requestReactions(added);
}

bool MessageListView::updateItem(const MessageItem& item) {
    QWidget* row = rowsByKey.value(item.key);
    if (!row) return false;
    if (auto* bubble = row->findChild<QWidget*>(QStringLiteral("bubble"))) bubbleWidth(bubble, item.kind, viewport()->width());
    refreshRowFromItem(row, item);
    if (!isSelectableRow(row) && selection.removeAll(item.key) > 0) emit selectionChanged(int(selection.size()));
    refreshSelectionBox(row);
    layoutTimeDividersNear(indexOfRow(row));
    return true;
}

bool MessageListView::removeRow(const QString& key) {
    auto it = rowsByKey.find(key);
    if (it == rowsByKey.end()) return false;
    QPointer<QWidget> row = *it;
    rowsByKey.erase(it);
    if (!row) return false;
    if (selection.removeAll(key) > 0) emit selectionChanged(int(selection.size()));
    const int i = indexOfRow(row);
    if (topRow == row) {
        if (i + 1 < rows.size() && rows[i + 1]) {
            topRow = rows[i + 1];
        } else if (i - 1 >= 0 && rows[i - 1]) {
            topRow = rows[i - 1];
            topRowOffset -= rows[i - 1]->height();
        } else {
            topRow = nullptr;
        }
    }
    if (i >= 0) rows.removeAt(i);
    discardRow(row);
    layoutTimeDividers();
    return true;
}

void MessageListView::reorderRows(const MessageItems& items) {
    int t = int(rows.size());
    bool moved = false;
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        QWidget* row = rowsByKey.value(it->key);
        if (!row) continue;
        --t;
        if (t < 0) break;
        if (rows[t] == row) continue;
        const int from = indexOfRow(row);
        if (from < 0) continue;
        moveRowTo(from, t);
        moved = true;
    }
    if (!moved) return;
    layoutTimeDividers();
    layout->activate();
    syncScroll();
}

void MessageListView::insertRowAt(int index, QWidget* row) {
    layout->insertRow(index, row);
    rows.insert(index, row);
}

void MessageListView::moveRowTo(int from, int to) {
    QPointer<QWidget> row = rows.takeAt(from);
    rows.insert(to, row);
    if (!row) return;
    layout->removeWidget(row);
    layout->insertRow(to, row);
}

void MessageListView::discardRow(QWidget* row) {
    layout->removeWidget(row);
    row->hide();
    row->deleteLater();
}

void MessageListView::clearRows() {
    for (const auto& row : rows)
        if (row) discardRow(row);
    rows.clear();
    rowsByKey.clear();
    topRow = nullptr;
}

int MessageListView::indexOfRow(const QWidget* row) const {
    if (!row) return -1;
    for (int i = int(rows.size()) - 1; i >= 0; --i)
        if (rows[i] == row) return i;
    return -1;
}

void MessageListView::requestReactions(const MessageItems& items) {
    if (!isChannel) return;
    QList<quint64> seqs;
    for (const MessageItem& item : items)
        if (item.seq != 0 && !item.recalled) seqs << item.seq;
    if (!seqs.isEmpty()) emit reactionsNeeded(seqs);
}

QStringList MessageListView::rowKeys() const {
    QStringList keys;
    keys.reserve(rows.size());
    for (const auto& row : rows)
        if (row) keys << row->property("msgKey").toString();
    return keys;
}

quint64 MessageListView::seqOfKey(const QString& key) const {
    QWidget* row = rowsByKey.value(key);
    return row ? row->property("msgSeq").toULongLong() : 0;
}

QWidget* MessageListView::rowBySeq(quint64 seq) const {
    if (seq == 0) return nullptr;
    for (const auto& row : rows)
        if (row && row->property("msgSeq").toULongLong() == seq) return row;
    return nullptr;
}

int MessageListView::rowCount() const {
    int n = 0;
    for (const auto& row : rows)
        if (row) ++n;
    return n;
}

bool MessageListView::hasRow(const QString& key) const { return rowsByKey.value(key) != nullptr; }

bool MessageListView::hasKey(const QString& key) const { return rowsByKey.contains(key); }

QWidget* MessageListView::rowOfKey(const QString& key) const { return rowsByKey.value(key); }

// ---------------------------------------------------------------- view settings

void MessageListView::setNames(const QString& self, const QString& peer) {
    selfName = self;
    peerName = peer;
    for (const auto& row : rows) {
        if (!row) continue;
        auto* avatar = row->findChild<QLabel*>(QStringLiteral("msgAvatar"));
        if (!avatar) continue;
        const auto* sender = row->findChild<QLabel*>(QStringLiteral("msgSender"));
        bindRowAvatar(avatar, row->property("msgMine").toBool(), sender ? sender->text() : QString());
    }
}

void MessageListView::setShowAvatars(bool on) {
    showAvatars = on;
    for (const auto& row : rows) {
        if (!row) continue;
        const bool shown = on && !row->property("msgRecalled").toBool();
        if (auto* avatar = row->findChild<QLabel*>(QStringLiteral("msgAvatar"))) avatar->setVisible(shown);
        auto* tail = row->findChild<QWidget*>(QStringLiteral("bubbleTail"));
        if (!tail) continue;
        QSizePolicy policy = tail->sizePolicy();
        if (row->property("msgPicture").toBool() || row->property("msgMedia").toInt() == MessageItem::KindMerged) {
            tail->hide();
            policy.setRetainSizeWhenHidden(shown);
        } else {
            tail->setVisible(shown);
            policy.setRetainSizeWhenHidden(false);
        }
        tail->setSizePolicy(policy);
    }
}

void MessageListView::setDiscussionEnabled(bool on) {
    if (discussionEnabled == on) return;
    discussionEnabled = on;
    for (const auto& row : rows)
        if (row) refreshDiscussButton(row);
}

void MessageListView::setChannelChat(bool on) { isChannel = on; }

void MessageListView::setPinState(bool canPin, const QSet<quint64>& pinned) {
    pinAllowed = canPin;
    pinnedSeqs = pinned;
}

void MessageListView::setReminderSeqs(bool enabled, const QSet<quint64>& seqs) {
    remindersEnabled = enabled;
    reminderSeqs = enabled ? seqs : QSet<quint64>();
}

void MessageListView::setConversationId(const QString& id) {
    convId = id;
    isPersonOrGroup = id.startsWith(QStringLiteral("s_")) || id.startsWith(QStringLiteral("g_"));
}

void MessageListView::setBackground(const QPixmap& pixmap) {
    background = pixmap;
    setProperty("hasBackground", !pixmap.isNull());
    content->setAutoFillBackground(pixmap.isNull());
    repolish(content);
    repolish(this);
    viewport()->update();
}

void MessageListView::paintEvent(QPaintEvent* event) {
    if (background.isNull()) {
        QScrollArea::paintEvent(event);
        return;
    }
    const QSize size = viewport()->size();
    const QPixmap scaled = background.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPainter p(viewport());
    p.drawPixmap(QPoint(0, 0), scaled,
                 QRect((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2, size.width(), size.height()));
}

void MessageListView::setChatFontSize(const QString& name) {
    chatFontName() = name;
    for (MessageListView* view : allListViews()) view->applyChatFontSize(name);
}

QString MessageListView::chatFontSize() { return chatFontName(); }

void MessageListView::applyChatFontSize(const QString& name) {
    if (property("chatFont").toString() == name) return;
    captureTopRow();
    setProperty("chatFont", name);
    for (MessageTextLabel* label : content->findChildren<MessageTextLabel*>(QStringLiteral("msgText"))) {
        repolish(label);
        label->updateGeometry();
    }
}

void MessageListView::setEmojiAutoplay(bool on) {
    if (autoplayFlag() == on) return;
    autoplayFlag() = on;
    for (MessageListView* view : allListViews())
        for (QLabel* image : view->content->findChildren<QLabel*>(QStringLiteral("msgImage"))) applyAutoplay(image, on);
}

bool MessageListView::emojiAutoplay() { return autoplayFlag(); }

void MessageListView::setClock(std::function<qint64()> c) {
    if (!c) return;
    clock = std::move(c);
    layoutTimeDividers();
}

// ---------------------------------------------------------------- queries

namespace {

QLabel* shownLabel(QWidget* row, const char* name) {
    auto* label = row ? row->findChild<QLabel*>(QLatin1String(name)) : nullptr;
    return label && !label->isHidden() ? label : nullptr;
}

}  // namespace

bool MessageListView::isDiscussShown(const QString& key) const { return shownLabel(rowsByKey.value(key), "msgDiscuss"); }

QString MessageListView::commentsText(const QString& key) const {
    auto* label = shownLabel(rowsByKey.value(key), "msgComments");
    return label ? label->text() : QString();
}

QString MessageListView::transcriptText(const QString& key) const {
    auto* label = shownLabel(rowsByKey.value(key), "msgTranscript");
    return label ? label->text() : QString();
}

QString MessageListView::reactionsText(const QString& key) const {
    auto* label = shownLabel(rowsByKey.value(key), "msgReactions");
    return label ? label->text() : QString();
}

QString MessageListView::quoteText(const QString& key) const {
    QWidget* row = rowsByKey.value(key);
    if (!row || row->property("msgQuoteSeq").toULongLong() == 0) return {};
    auto* quote = row->findChild<QLabel*>(QStringLiteral("msgQuote"));
    return quote ? quote->property("fullText").toString() : QString();
}

QString MessageListView::timeDividerText(const QString& key) const {
    QWidget* row = rowsByKey.value(key);
    auto* divider = row ? row->findChild<QLabel*>(QStringLiteral("timeDivider")) : nullptr;
    return divider && divider->isVisibleTo(row) ? divider->text() : QString();
}

int MessageListView::rowTop(const QString& key) const {
    QWidget* row = rowsByKey.value(key);
    if (!row) return std::numeric_limits<int>::min();
    return row->mapTo(viewport(), QPoint(0, 0)).y();
}

QString MessageListView::selectedLabelText() const { return selectionLabel ? selectionLabel->selectedSourceText() : QString(); }

bool MessageListView::isUnreadJumpShown() const { return !unreadJumpButton->isHidden(); }

QString MessageListView::unreadJumpText() const { return unreadJumpButton->text(); }

bool MessageListView::isUnseenButtonShown() const { return !unseenButton->isHidden(); }

QString MessageListView::unseenBadgeText() const { return unseenBadge->isHidden() ? QString() : unseenBadge->text(); }

}  // namespace pellumo::desktop
