#include "desktop/chat/list/message_list_view.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVariantAnimation>
#include <algorithm>
#include <iterator>

#include "core/util/format.h"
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
    layout->setEstimator([this](int index, int width) { return estimateRowHeight(index, width); });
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
    newerHidden = false;
    commentCounts.clear();
    postReactions.clear();
    const MessageItems items = deduplicated(itemsIn);
    rows.reserve(size_t(items.size()));
    for (const MessageItem& item : items) insertRowAt(int(rows.size()), item);
    scroll.scrollToBottom();
    updateLiveRows();
    refreshUnseenButton();
    firstUnreadSeq = 0;
    unreadCount = 0;
    mentionSeq = 0;
    refreshJumpBar(false);
    QTimer::singleShot(0, this, [this] { refreshJumpBar(false); });
    requestReactions(items);
}

void MessageListView::replaceItems(const MessageItems& itemsIn, bool newer, bool followBottom) {
    // Selected rows that are not among the new ones stay selected while away.
    for (const auto& row : rows)
        if (selection.contains(row->item.key)) selectedAway.insert(row->item.key, row->item);
    clearRows();
    const MessageItems items = deduplicated(itemsIn);
    rows.reserve(size_t(items.size()));
    for (const MessageItem& item : items) insertRowAt(int(rows.size()), item);
    newerHidden = newer;
    // What channel posts showed for rows no longer held goes with them.
    QSet<quint64> held;
    for (const auto& row : rows) held.insert(row->item.seq);
    for (auto it = commentCounts.begin(); it != commentCounts.end();) it = held.contains(it.key()) ? std::next(it) : commentCounts.erase(it);
    for (auto it = postReactions.begin(); it != postReactions.end();) it = held.contains(it.key()) ? std::next(it) : postReactions.erase(it);
    if (followBottom && !newer) {
        scroll.scrollToBottom();
    } else {
        scroll.followBottom = false;
        scroll.offset = 0;
    }
    updateLiveRows();
    refreshUnseenButton();
    refreshJumpBar(false);
    requestReactions(items);
}

void MessageListView::appendItems(const MessageItems& itemsIn, bool followBottom) {
    if (itemsIn.isEmpty()) return;
    const MessageItems items = deduplicated(itemsIn);
    int added = 0;
    const int firstNew = int(rows.size());
    for (const MessageItem& item : items) {
        // A key already shown is the same message: refresh it where it is.
        if (hasRow(item.key)) {
            updateItem(item);
            continue;
        }
        // Newer rows than the last one held wait in the store: a new one is counted, not shown
        // after a gap.
        if (newerHidden) {
            ++scroll.unseenCount;
            continue;
        }
        insertRowAt(int(rows.size()), item);
        ++added;
    }
    // The row after the old last one may gain or lose its divider.
    if (firstNew < int(rows.size())) layoutTimeDividersNear(firstNew);
    if (!newerHidden) scroll.appended(0, added, followBottom);
    updateLiveRows();
    dropFarRows();
    refreshUnseenButton();
    requestReactions(items);
}

void MessageListView::appendStoredItems(const MessageItems& itemsIn, bool reachedNewest) {
    const MessageItems items = deduplicated(itemsIn);
    const int firstNew = int(rows.size());
    for (const MessageItem& item : items) {
        if (hasRow(item.key)) {
            updateItem(item);
            continue;
        }
        insertRowAt(int(rows.size()), item);
    }
    if (firstNew < int(rows.size())) layoutTimeDividersNear(firstNew);
    if (reachedNewest) newerHidden = false;
    // Rows read again below the view are no news: the rows in view stay where they are.
    updateLiveRows();
    dropFarRows();
    refreshUnseenButton();
    requestReactions(items);
}

void MessageListView::markNewerRowsInStore() {
    newerHidden = true;
    scroll.followBottom = false;
    refreshUnseenButton();
}

void MessageListView::addUnseen(int count) {
    if (count <= 0) return;
    scroll.unseenCount += count;
    refreshUnseenButton();
}

void MessageListView::prependItems(const MessageItems& itemsIn) {
    const MessageItems items = deduplicated(itemsIn);
    QList<Row*> failed;
    for (const auto& row : rows)
        if (row->item.mine && row->item.state == MessageItem::StateFailed && row->item.seq == 0) failed << row.get();
    int f = 0;
    int p = 0;
    MessageItems added;
    for (const MessageItem& item : items) {
        if (hasKey(item.key)) continue;
        if (item.seq != 0) {
            while (f < failed.size() && failed[f]->item.sendTimeMs < item.sendTimeMs) {
                if (failed[f]->index != p) moveRowTo(failed[f]->index, p);
                ++p;
                ++f;
            }
        }
        insertRowAt(p, item);
        ++p;
        added << item;
    }
    if (p < int(rows.size())) layoutTimeDividersNear(p);
    updateLiveRows();
    dropFarRows();
    requestReactions(added);
}

bool MessageListView::updateItem(const MessageItem& item) {
    Row* record = rowsByKey.value(item.key);
    if (!record) return false;
    setRowItem(*record, item);
    if (record->widget && needsRebuild(record->widget, item)) {
        releaseRow(*record);
        buildRow(*record);
    }
    if (QWidget* row = record->widget) {
        if (auto* bubble = row->findChild<QWidget*>(QStringLiteral("bubble"))) bubbleWidth(bubble, item.kind, viewport()->width());
        refreshRowFromItem(row, item);
        refreshSelectionBox(row);
        layOutRowNow(row);
    } else {
        layout->forgetHeight(record->index);
    }
    if (!isSelectableRow(record) && selection.removeAll(item.key) > 0) emit selectionChanged(int(selection.size()));
    layoutTimeDividersNear(record->index);
    if (!record->widget) updateLiveRows();
    return true;
}

bool MessageListView::removeRow(const QString& key) {
    auto it = rowsByKey.find(key);
    if (it == rowsByKey.end()) return false;
    Row* row = *it;
    rowsByKey.erase(it);
    selectedAway.remove(key);
    if (selection.removeAll(key) > 0) emit selectionChanged(int(selection.size()));
    const int i = row->index;
    if (topRow == row) {
        if (i + 1 < int(rows.size())) {
            topRow = rows[size_t(i) + 1].get();
        } else if (i - 1 >= 0) {
            topRow = rows[size_t(i) - 1].get();
            topRowOffset -= layout->slotHeight(i - 1);
        } else {
            topRow = nullptr;
        }
    }
    releaseRow(*row);
    layout->removeSlot(i);
    rows.erase(rows.begin() + i);
    renumber(i);
    if (i < int(rows.size())) {
        layout->forgetHeight(i);
        layoutTimeDividersNear(i);
    }
    updateLiveRows();
    return true;
}

void MessageListView::reorderRows(const MessageItems& items) {
    int t = int(rows.size());
    bool moved = false;
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        Row* row = rowsByKey.value(it->key);
        if (!row) continue;
        --t;
        if (t < 0) break;
        if (row->index == t) continue;
        moveRowTo(row->index, t);
        moved = true;
    }
    if (!moved) return;
    layout->forgetAllHeights();
    layoutTimeDividers();
    updateLiveRows();
}

MessageListView::Row* MessageListView::insertRowAt(int index, const MessageItem& item) {
    auto row = std::make_unique<Row>();
    Row* raw = row.get();
    setRowItem(*raw, item);
    rows.insert(rows.begin() + index, std::move(row));
    layout->insertSlot(index);
    rowsByKey.insert(item.key, raw);
    // A selected row that was dropped is back: its item is the list's again.
    selectedAway.remove(item.key);
    renumber(index);
    // The next row's divider depends on this one.
    layout->forgetHeight(index + 1);
    return raw;
}

void MessageListView::moveRowTo(int from, int to) {
    if (from == to) return;
    auto row = std::move(rows[size_t(from)]);
    rows.erase(rows.begin() + from);
    rows.insert(rows.begin() + to, std::move(row));
    layout->moveSlot(from, to);
    renumber(std::min(from, to));
}

void MessageListView::renumber(int from) {
    for (size_t i = size_t(std::max(0, from)); i < rows.size(); ++i) rows[i]->index = int(i);
}

void MessageListView::setRowItem(Row& row, const MessageItem& item) {
    row.item = item;
    row.textChars = 0;
    row.textBreaks = 0;
    const QString& text = item.recalled ? item.text : item.kind == MessageItem::KindText ? item.text : QString();
    // A bubble lays out at most this much of a text: the estimate of its height goes no further.
    const QStringView shown = QStringView(text).left(MessageTextLabel::kShownTextLimit);
    row.textChars = int(shown.size());
    row.textBreaks = int(shown.count(u'\n'));
}

QWidget* MessageListView::buildRow(Row& row) {
    if (row.widget) return row.widget;
    QWidget* widget = rowFactory(row.item);
    row.widget = widget;
    layout->setSlotWidget(row.index, widget);
    applyDivider(row, clock());
    refreshRowExtras(widget);
    widget->show();
    // Built hidden, the row's layout left out what it shows: a card's least width is set again.
    auto* bubble = widget->findChild<QWidget*>(QStringLiteral("bubble"), Qt::FindDirectChildrenOnly);
    if (bubble && bubble->property("contentMinWidth").toInt() > 0) setBubbleWidth(bubble, row.item.kind, viewport()->width());
    if (estimateChar == 0) {
        if (auto* text = widget->findChild<QWidget*>(QStringLiteral("msgText"))) {
            text->ensurePolished();
            const QFontMetrics fm(text->font());
            estimateLine = fm.lineSpacing();
            estimateChar = std::max(1, fm.averageCharWidth());
            layout->forgetEstimates();
        }
    }
    return widget;
}

void MessageListView::releaseRow(Row& row) {
    QWidget* widget = row.widget;
    if (!widget) return;
    row.widget = nullptr;
    layout->releaseSlotWidget(row.index);
    widget->hide();
    widget->deleteLater();
}

QWidget* MessageListView::ensureWidget(Row* row) const {
    if (!row) return nullptr;
    if (row->widget) return row->widget;
    // A row asked for by key is built where it belongs; the next trim releases it if it is far away.
    auto* self = const_cast<MessageListView*>(this);
    QWidget* widget = self->buildRow(*row);
    self->relayoutNow();
    self->syncScroll();
    return widget;
}

void MessageListView::clearRows() {
    for (const auto& row : rows) {
        if (!row->widget) continue;
        QWidget* widget = row->widget;
        widget->hide();
        widget->deleteLater();
    }
    layout->clearSlots();
    rows.clear();
    rowsByKey.clear();
    topRow = nullptr;
}

void MessageListView::dropFarRows() {
    const int count = int(rows.size());
    if (count <= kHeldRows + kDropSlack) return;
    // Rows in view and a margin around them stay, whatever the side.
    constexpr int kMargin = 50;
    const int top = verticalScrollBar()->value();
    const int firstSeen = layout->slotAt(top);
    const int lastSeen = layout->slotAt(top + viewport()->height());
    const int above = std::max(0, firstSeen - kMargin);
    const int below = std::max(0, count - 1 - lastSeen - kMargin);
    const int excess = count - kHeldRows;
    if (scroll.followBottom || above >= below) {
        if (const int n = std::min(excess, above); n > 0) dropRows(0, n, false);
    } else if (const int n = std::min(excess, below); n > 0) {
        dropRows(count - n, n, true);
    }
}

void MessageListView::dropRows(int from, int count, bool newer) {
    QStringList keys;
    keys.reserve(count);
    for (int i = from; i < from + count; ++i) {
        Row& row = *rows[size_t(i)];
        const QString& key = row.item.key;
        keys << key;
        if (selection.contains(key)) selectedAway.insert(key, row.item);
        if (topRow == &row) topRow = nullptr;
        commentCounts.remove(row.item.seq);
        postReactions.remove(row.item.seq);
        rowsByKey.remove(key);
        releaseRow(row);
    }
    for (int i = from + count - 1; i >= from; --i) layout->removeSlot(i);
    rows.erase(rows.begin() + from, rows.begin() + from + count);
    renumber(from);
    // The row now first has no row above it, and the time dividers follow.
    if (from < int(rows.size())) {
        layout->forgetHeight(from);
        layoutTimeDividersNear(from);
    }
    if (newer) {
        newerHidden = true;
        scroll.followBottom = false;
    }
    relayoutNow();
    syncScroll();
    if (!topRow) captureTopRow();
    emit rowsDropped(keys, newer);
}

void MessageListView::relayoutNow() {
    // What the posted layout request would do, done now so that row places are known at once.
    QEvent request(QEvent::LayoutRequest);
    QScrollArea::event(&request);
    layout->activate();
    if (layout->geometry() != content->rect()) layout->setGeometry(content->rect());
}

void MessageListView::updateLiveRows() {
    if (updatingLive) return;
    updatingLive = true;
    // Built rows replace estimates by their real heights and the anchor moves the view back, so the
    // band is measured again until every row in it has a widget.
    for (int pass = 0; pass < 4; ++pass) {
        relayoutNow();
        syncScroll();
        if (rows.empty()) break;
        const int top = -content->y();
        const int height = viewport()->height();
        const int margin = std::max(height / 2, 200);
        const int first = layout->slotAt(top - margin);
        const int last = layout->slotAt(top + height + margin);
        QList<Row*> missing;
        for (int i = first; i <= last; ++i)
            if (!rows[size_t(i)]->widget) missing << rows[size_t(i)].get();
        if (missing.isEmpty()) break;
        // Each row shown lays out the column again; with slots instead of widgets that is cheap.
        for (Row* row : missing) buildRow(*row);
    }
    // Far rows give their widgets back. The band kept is wider than the band built, so that a row
    // does not flip between built and released while the reader scrolls to and fro.
    if (!rows.empty()) {
        const int top = -content->y();
        const int height = viewport()->height();
        const int keep = std::max(height, 400);
        const int first = layout->slotAt(top - keep);
        const int last = layout->slotAt(top + height + keep);
        const QWidget* focus = QApplication::focusWidget();
        bool released = false;
        for (const auto& row : rows) {
            if (!row->widget || (row->index >= first && row->index <= last)) continue;
            // The row holding the text selection or the keyboard focus stays.
            const QWidget* w = row->widget;
            if (focus && w->isAncestorOf(focus)) continue;
            if (selectionLabel && w->isAncestorOf(selectionLabel)) continue;
            releaseRow(*row);
            released = true;
        }
        if (released) {
            relayoutNow();
            syncScroll();
        }
    }
    updatingLive = false;
}

int MessageListView::estimateRowHeight(int index, int width) const {
    if (index < 0 || index >= int(rows.size())) return 0;
    const Row& row = *rows[size_t(index)];
    const MessageItem& m = row.item;
    const int line = estimateLine > 0 ? estimateLine : fontMetrics().lineSpacing();
    const int charWidth = estimateChar > 0 ? estimateChar : std::max(1, fontMetrics().averageCharWidth());
    int h = 12;
    const qint64 previous = index > 0 ? rows[size_t(index) - 1]->item.sendTimeMs : 0;
    if (needsTimeDivider(previous, m.sendTimeMs)) h += 26 + 8;
    // The time and note lines use a smaller font than the message text.
    const int smallLine = line * 3 / 4;
    if (m.recalled) return h + smallLine;
    const int bubbleMax = std::max(60, int(width * 0.7));
    const int textWidth = std::max(40, bubbleMax - 24);
    int bubble = 0;
    switch (m.kind) {
        case MessageItem::KindText: {
            const int lines = std::max(1, (row.textChars * charWidth + textWidth - 1) / textWidth) + row.textBreaks;
            bubble = 18 + lines * line;
            // The time goes on its own line under a text that fills the bubble.
            if (lines > 1 || row.textChars * charWidth + 60 > textWidth) bubble += smallLine;
            break;
        }
        case MessageItem::KindImage:
            bubble = m.displaySize.height();
            h += 4;
            break;
        case MessageItem::KindVideo: bubble = m.thumbnail.isNull() ? 18 + 2 * line + smallLine : m.displaySize.height(); break;
        case MessageItem::KindFile:
        case MessageItem::KindLink: bubble = 72; break;
        case MessageItem::KindVoice:
            bubble = 18 + line + smallLine;
            h += 8;
            break;
        default: bubble = 18 + 2 * line + smallLine; break;
    }
    if (!m.quoteText.isEmpty()) bubble += line + 6;
    if (!m.downloadText.isEmpty() || m.uploadPercent >= 0 || m.edited) bubble += line;
    int column = bubble;
    if (!m.mine && !m.senderName.isEmpty() && !m.hideSenderName) column += line + 2;
    if (!m.transcript.isEmpty()) column += line + 2;
    h += std::max(column, showAvatars ? 36 : 0);
    if (isChannel && m.seq != 0 && (discussionEnabled || commentCounts.contains(m.seq))) column += line;
    if (isChannel && !postReactions.value(m.seq).counts.isEmpty()) column += line;
    if (!m.friendVerifyPeer.isEmpty()) h += 2 * line + 8;
    return h;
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
    keys.reserve(qsizetype(rows.size()));
    for (const auto& row : rows) keys << row->item.key;
    return keys;
}

quint64 MessageListView::oldestSeq() const {
    for (const auto& row : rows)
        if (row->item.seq != 0) return row->item.seq;
    return 0;
}

quint64 MessageListView::newestSeq() const {
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        if ((*it)->item.seq != 0) return (*it)->item.seq;
    return 0;
}

int MessageListView::rowIndex(const QString& key) const {
    const Row* row = rowsByKey.value(key);
    return row ? row->index : -1;
}

QStringList MessageListView::rowKeysFrom(int index) const {
    QStringList keys;
    for (size_t i = size_t(std::max(index, 0)); i < rows.size(); ++i) keys << rows[i]->item.key;
    return keys;
}

quint64 MessageListView::seqOfKey(const QString& key) const {
    const Row* row = rowsByKey.value(key);
    return row ? row->item.seq : 0;
}

MessageListView::Row* MessageListView::rowRecordBySeq(quint64 seq) const {
    if (seq == 0) return nullptr;
    for (const auto& row : rows)
        if (row->item.seq == seq) return row.get();
    return nullptr;
}

MessageListView::Row* MessageListView::rowRecordOfWidget(const QWidget* widget) const {
    if (!widget) return nullptr;
    Row* row = rowsByKey.value(widget->property("msgKey").toString());
    return row && row->widget == widget ? row : nullptr;
}

int MessageListView::rowY(const Row* row) const { return row ? layout->slotTop(row->index) : 0; }

QWidget* MessageListView::rowBySeq(quint64 seq) const { return ensureWidget(rowRecordBySeq(seq)); }

int MessageListView::rowCount() const { return int(rows.size()); }

bool MessageListView::hasRow(const QString& key) const { return rowsByKey.contains(key); }

bool MessageListView::hasKey(const QString& key) const { return rowsByKey.contains(key); }

QWidget* MessageListView::rowOfKey(const QString& key) const { return ensureWidget(rowsByKey.value(key)); }

bool MessageListView::isRowBuilt(const QString& key) const {
    const Row* row = rowsByKey.value(key);
    return row && row->widget;
}

int MessageListView::builtRowCount() const {
    int n = 0;
    for (const auto& row : rows)
        if (row->widget) ++n;
    return n;
}

// ---------------------------------------------------------------- view settings

void MessageListView::setNames(const QString& self, const QString& peer) {
    selfName = self;
    peerName = peer;
    for (const auto& row : rows) {
        if (!row->widget) continue;
        auto* avatar = row->widget->findChild<QLabel*>(QStringLiteral("msgAvatar"));
        if (avatar) bindRowAvatar(avatar, row->item.mine, row->item.senderName);
    }
}

void MessageListView::setPeerName(const QString& peer) { setNames(selfName, peer); }

void MessageListView::setShowAvatars(bool on) {
    showAvatars = on;
    layout->forgetAllHeights();
    for (const auto& row : rows) {
        QWidget* widget = row->widget;
        if (!widget) continue;
        const bool shown = on && !row->item.recalled;
        if (auto* avatar = widget->findChild<QLabel*>(QStringLiteral("msgAvatar"))) avatar->setVisible(shown);
        auto* tail = widget->findChild<QWidget*>(QStringLiteral("bubbleTail"));
        if (!tail) continue;
        QSizePolicy policy = tail->sizePolicy();
        if (widget->property("msgPicture").toBool() || row->item.kind == MessageItem::KindMerged) {
            tail->hide();
            policy.setRetainSizeWhenHidden(shown);
        } else {
            tail->setVisible(shown);
            policy.setRetainSizeWhenHidden(false);
        }
        tail->setSizePolicy(policy);
    }
    updateLiveRows();
}

void MessageListView::setDiscussionEnabled(bool on) {
    if (discussionEnabled == on) return;
    discussionEnabled = on;
    for (const auto& row : rows)
        if (row->widget) refreshDiscussButton(row->widget);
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
    // Heights kept from rows built in the old size and the text measures no longer hold.
    estimateLine = 0;
    estimateChar = 0;
    for (const auto& row : rows) {
        auto* text = row->widget ? row->widget->findChild<QWidget*>(QStringLiteral("msgText")) : nullptr;
        if (!text) continue;
        const QFontMetrics fm(text->font());
        estimateLine = fm.lineSpacing();
        estimateChar = std::max(1, fm.averageCharWidth());
        break;
    }
    layout->forgetAllHeights();
    updateLiveRows();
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

bool MessageListView::isDiscussShown(const QString& key) const { return shownLabel(rowOfKey(key), "msgDiscuss"); }

QString MessageListView::commentsText(const QString& key) const {
    auto* label = shownLabel(rowOfKey(key), "msgComments");
    return label ? label->text() : QString();
}

QString MessageListView::transcriptText(const QString& key) const {
    auto* label = shownLabel(rowOfKey(key), "msgTranscript");
    return label ? label->text() : QString();
}

QString MessageListView::reactionsText(const QString& key) const {
    auto* label = shownLabel(rowOfKey(key), "msgReactions");
    return label ? label->text() : QString();
}

QString MessageListView::quoteText(const QString& key) const {
    const Row* row = rowsByKey.value(key);
    if (!row || row->item.quoteSeq == 0) return {};
    auto* quote = ensureWidget(rowsByKey.value(key))->findChild<QLabel*>(QStringLiteral("msgQuote"));
    return quote ? quote->property("fullText").toString() : QString();
}

QString MessageListView::timeDividerText(const QString& key) const {
    const Row* row = rowsByKey.value(key);
    return row ? dividerTextAt(row->index, clock()) : QString();
}

int MessageListView::rowTop(const QString& key) const {
    const Row* row = rowsByKey.value(key);
    if (!row) return std::numeric_limits<int>::min();
    if (row->widget) return row->widget->mapTo(viewport(), QPoint(0, 0)).y();
    return content->y() + rowY(row);
}

QString MessageListView::selectedLabelText() const { return selectionLabel ? selectionLabel->selectedSourceText() : QString(); }

bool MessageListView::isUnreadJumpShown() const { return !unreadJumpButton->isHidden(); }

QString MessageListView::unreadJumpText() const { return unreadJumpButton->text(); }

bool MessageListView::isUnseenButtonShown() const { return !unseenButton->isHidden(); }

QString MessageListView::unseenBadgeText() const { return unseenBadge->isHidden() ? QString() : unseenBadge->text(); }

}  // namespace pellumo::desktop
