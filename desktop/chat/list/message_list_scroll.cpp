// Reading behaviour of the message list: position keeping, time dividers, unseen badge, jump bar.
#include <QBoxLayout>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVariantAnimation>

#include <cmath>

#include "core/util/format.h"
#include "core/util/value_bounds.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/list/row_stack_layout.h"
#include "desktop/chat/list/row_layout.h"
#include "desktop/chat/text/message_text_label.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/time_format.h"

namespace pellumo::desktop {

namespace {

void repolish(QWidget* w) {
    // A widget that was never polished takes its style from the current properties when first shown.
    if (!w->testAttribute(Qt::WA_WState_Polished)) return;
    w->style()->unpolish(w);
    w->style()->polish(w);
}

}  // namespace

QString MessageListView::fullTimeText(qint64 ms) {
    if (!isShowableTimeMs(ms)) return {};
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString MessageListView::dividerTextAt(int index, qint64 now) const {
    if (index < 0 || index >= int(rows.size())) return {};
    const qint64 t = rows[size_t(index)]->item.sendTimeMs;
    if (!isShowableTimeMs(t)) return {};  // no day to name
    const qint64 previousMs = index > 0 ? rows[size_t(index) - 1]->item.sendTimeMs : 0;
    if (!needsTimeDivider(previousMs, t)) return {};
    const int offset = QDateTime::fromMSecsSinceEpoch(t).offsetFromUtc() / 60;
    const TimeText tt = timeLabel(t, now, offset);
    QHash<QString, QString> args;
    for (const auto& [k, v] : tt.args) args.insert(QString::fromStdString(k), QString::fromStdString(v));
    return i18n.tr(QString::fromStdString(tt.key), withTimeArg(args, t, i18n));
}

void MessageListView::applyDivider(Row& row, qint64 now) {
    if (!row.widget) return;
    auto* label = row.widget->findChild<QLabel*>(QStringLiteral("timeDivider"));
    const QString text = dividerTextAt(row.index, now);
    if (text.isEmpty()) {
        if (label && !label->isHidden()) label->hide();
        return;
    }
    if (!label) {
        auto* rowLayout = qobject_cast<QBoxLayout*>(row.widget->layout());
        if (!rowLayout) return;
        label = new QLabel(row.widget);
        label->setObjectName(QStringLiteral("timeDivider"));
        label->setTextFormat(Qt::PlainText);
        label->hide();
        label->setAlignment(Qt::AlignCenter);
        label->setContentsMargins(0, 0, 0, 10);
        label->setMinimumHeight(26);
        rowLayout->insertWidget(0, label);
    }
    if (label->text() != text) label->setText(text);
    if (label->isHidden()) label->show();
}

void MessageListView::layoutTimeDividers() {
    const qint64 now = clock();
    for (const auto& row : rows)
        if (row->widget) applyDivider(*row, now);
}

// A change of one row's time or place touches at most its own divider and the next row's.
void MessageListView::layoutTimeDividersNear(int index) {
    if (index < 0) {
        layoutTimeDividers();
        return;
    }
    const qint64 now = clock();
    for (int i = index; i < int(rows.size()) && i <= index + 1; ++i) {
        Row& row = *rows[size_t(i)];
        if (row.widget)
            applyDivider(row, now);
        else
            layout->forgetHeight(i);
    }
}

void MessageListView::syncScroll() {
    scroll.setContentHeight(content->height());
    scroll.setViewportHeight(viewport()->height());
    if (!scroll.followBottom && topRow) scroll.restoreOffset(rowY(topRow) - topRowOffset);
    scrollGuard = true;
    verticalScrollBar()->setValue(int(std::lround(scroll.offset)));
    scrollGuard = false;
}

void MessageListView::captureTopRow() {
    topRow = nullptr;
    if (rows.empty()) return;
    const int value = verticalScrollBar()->value();
    for (int i = layout->slotAt(value); i >= 0 && i < int(rows.size()); ++i) {
        if (layout->slotTop(i) + layout->slotHeight(i) <= value) continue;
        topRow = rows[size_t(i)].get();
        topRowOffset = layout->slotTop(i) - value;
        return;
    }
}

void MessageListView::onScrollValueChanged(int value) {
    // Moves while rows are built or measured (a range clamped on the way) are the list's own.
    if (scrollGuard || updatingLive) return;
    const int unseen = scroll.unseenCount;
    scroll.userScrolled(value);
    // Newer rows wait in the store: the bottom of the rows held is not the conversation's.
    if (newerHidden) {
        scroll.followBottom = false;
        scroll.unseenCount = unseen;
    }
    captureTopRow();
    updateLiveRows();
    refreshUnseenButton();
    refreshJumpBar(true);
    if (value <= 200) emit nearTop();
    if (newerHidden && verticalScrollBar()->maximum() - value <= 200) emit nearBottom();
}

void MessageListView::onScrollRangeChanged() {
    syncScroll();
    refreshJumpBar(false);
    refreshUnseenButton();
}

void MessageListView::refreshUnseenButton() {
    const int n = scroll.unseenCount;
    if (n != lastUnseen) {
        lastUnseen = n;
        emit unseenChanged(n);
    }
    const int d = verticalScrollBar()->maximum() - verticalScrollBar()->value();
    if (!newerHidden && (d <= 0 || (d <= viewport()->height() && n <= 0))) {
        unseenButton->hide();
        unseenBadge->hide();
        return;
    }
    // At the outgoing side, away from the avatars of incoming messages: the right, or the left
    // in a right-to-left list.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    unseenButton->move(mirrored ? 16 : width() - 56, height() - 56);
    unseenButton->raise();
    unseenButton->show();
    if (n <= 0) {
        unseenBadge->hide();
        return;
    }
    unseenBadge->setText(n < 100 ? QString::number(n) : QStringLiteral("99+"));
    unseenBadge->adjustSize();
    const QSize hint = unseenBadge->sizeHint();
    unseenBadge->resize(std::max(hint.width(), hint.height()), hint.height());
    const int badgeX = mirrored ? 16 - unseenBadge->width() / 3 : width() - 16 - (2 * unseenBadge->width()) / 3;
    unseenBadge->move(badgeX, height() - 56 - unseenBadge->height() / 3);
    unseenBadge->raise();
    unseenBadge->show();
}

void MessageListView::onUnseenClicked() {
    scrollAnimation->stop();
    // The newest messages are not held: they replace the rows.
    if (newerHidden) {
        emit newestRequested();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    if (bar->value() < bar->maximum()) {
        scrollAnimation->setStartValue(double(bar->value()));
        scrollAnimation->setEndValue(double(bar->maximum()));
        scrollAnimation->start();
        return;
    }
    finishScrollToBottom();
}

void MessageListView::finishScrollToBottom() {
    scrollAnimation->stop();
    scroll.scrollToBottom();
    syncScroll();
    refreshUnseenButton();
}

// Whether a message lies above what the list shows: its bubble, not the time divider that heads
// its row, is what the reader has to see.
bool MessageListView::isAbove(const Row* row) const {
    if (!row) return false;
    int top = rowY(row);
    if (row->widget) {
        if (const auto* bubble = row->widget->findChild<QWidget*>(QStringLiteral("bubble")); bubble && !bubble->isHidden())
            top += bubble->mapTo(row->widget, QPoint(0, 0)).y();
    }
    return top < verticalScrollBar()->value();
}

bool MessageListView::isSeqAbove(quint64 seq) const {
    if (seq == 0) return false;
    if (const Row* row = rowRecordBySeq(seq)) return isAbove(row);
    const quint64 oldest = oldestSeq();
    return oldest != 0 && seq < oldest;
}

bool MessageListView::knowsSeq(quint64 seq) const { return seq != 0 && (rowRecordBySeq(seq) || isSeqAbove(seq)); }

// While the jump pill shows, the rows start below a strip that holds it: it covers no message.
void MessageListView::setJumpStrip(bool shown) {
    constexpr int kGap = 8;
    const int strip = shown ? unreadJumpButton->height() + 2 * kGap : 0;
    if (shown) {
        const bool mirrored = layoutDirection() == Qt::RightToLeft;
        unreadJumpButton->move(mirrored ? 16 : width() - unreadJumpButton->width() - 16, kGap);
        unreadJumpButton->raise();
    }
    if (viewportMargins().top() != strip) setViewportMargins(0, strip, 0, 0);
}

void MessageListView::refreshJumpBar(bool fromScroll) {
    // A marked message may be held, or lie above the rows held (dropped, or not read yet).
    const bool m = knowsSeq(mentionSeq);
    const bool u = knowsSeq(firstUnreadSeq);
    const QString mentionText = i18n.tr(QStringLiteral("chat.mention_jump"));
    const QString newText = i18n.trCount(QStringLiteral("chat.new_messages"), unreadCount,
                                         {{QStringLiteral("count"), QString::number(unreadCount)}});
    QString text;
    if (fromScroll) {
        if (m && isSeqAbove(mentionSeq)) {
            text = mentionText;
            if (u && !isSeqAbove(firstUnreadSeq)) firstUnreadSeq = 0;
        } else {
            if (m) mentionSeq = 0;
            if (u && isSeqAbove(firstUnreadSeq))
                text = newText;
            else if (u)
                firstUnreadSeq = 0;
        }
    } else if (m && isSeqAbove(mentionSeq)) {
        text = mentionText;
    } else if (u && isSeqAbove(firstUnreadSeq)) {
        text = newText;
    }
    if (text.isEmpty()) {
        unreadJumpButton->hide();
        setJumpStrip(false);
        return;
    }
    unreadJumpButton->setText(text);
    unreadJumpButton->adjustSize();
    setJumpStrip(true);
    unreadJumpButton->show();
}

void MessageListView::setUnreadMarks(quint64 first, quint64 count, quint64 mention) {
    unreadCount = count;
    firstUnreadSeq = count != 0 ? first : 0;
    mentionSeq = count != 0 ? mention : 0;
    refreshJumpBar(false);
    QTimer::singleShot(0, this, [this] { refreshJumpBar(false); });
}

void MessageListView::onJumpClicked() {
    // A message the list does not hold is read in by whoever fills the list.
    if (knowsSeq(mentionSeq)) {
        const quint64 seq = mentionSeq;
        mentionSeq = 0;
        if (!scrollToSeq(seq)) emit jumpRequested(seq);
        refreshJumpBar(false);
        return;
    }
    const quint64 first = firstUnreadSeq;
    firstUnreadSeq = 0;
    mentionSeq = 0;
    unreadJumpButton->hide();
    setJumpStrip(false);
    if (first != 0 && !scrollToSeq(first)) emit jumpRequested(first);
}

bool MessageListView::scrollToSeq(quint64 seq) {
    Row* record = rowRecordBySeq(seq);
    if (!record) return false;
    // Rows built on the way replace estimated heights; aim again until the row stays put.
    for (int pass = 0; pass < 3; ++pass) {
        const int target = std::max(0, rowY(record) - viewport()->height() / 3);
        if (verticalScrollBar()->value() == target) break;
        verticalScrollBar()->setValue(target);
    }
    QWidget* row = ensureWidget(record);
    if (auto* bubble = row ? row->findChild<QWidget*>(QStringLiteral("bubble")) : nullptr) {
        bubble->setProperty("flash", true);
        repolish(bubble);
        QPointer<QWidget> guard(bubble);
        QTimer::singleShot(1500, this, [guard] {
            if (!guard) return;
            guard->setProperty("flash", false);
            repolish(guard);
        });
    }
    return true;
}

void MessageListView::onViewportResized() {
    const int width = viewport()->width();
    for (const auto& row : rows) {
        QWidget* widget = row->widget;
        if (!widget) continue;
        if (auto* bubble = widget->findChild<QWidget*>(QStringLiteral("bubble"))) {
            bubbleWidth(bubble, row->item.kind, width);
            if (auto* transcript = widget->findChild<QLabel*>(QStringLiteral("msgTranscript")))
                transcript->setMaximumWidth(bubble->maximumWidth());
        }
        if (auto* text = widget->findChild<MessageTextLabel*>(QStringLiteral("msgText"))) text->updateGeometry();
    }
    scroll.setViewportHeight(viewport()->height());
    updateLiveRows();
    refreshUnseenButton();
    refreshJumpBar(false);
}

}  // namespace pellumo::desktop
