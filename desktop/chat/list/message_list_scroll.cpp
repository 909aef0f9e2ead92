// Reading behaviour of the message list: position keeping, time dividers, unseen badge, jump bar.
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVariantAnimation>

#include <cmath>

#include "core/util/format.h"
#include "desktop/chat/list/message_list_view.h"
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
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void MessageListView::updateDivider(QWidget* row, qint64 previousMs, qint64 now) {
    auto* label = row->findChild<QLabel*>(QStringLiteral("timeDivider"));
    if (!label) return;
    const qint64 t = row->property("msgTime").toLongLong();
    if (!needsTimeDivider(previousMs, t)) {
        if (!label->isHidden()) label->hide();
        return;
    }
    const int offset = QDateTime::fromMSecsSinceEpoch(t).offsetFromUtc() / 60;
    const TimeText tt = timeLabel(t, now, offset);
    QHash<QString, QString> args;
    for (const auto& [k, v] : tt.args) args.insert(QString::fromStdString(k), QString::fromStdString(v));
    const QString text = i18n.tr(QString::fromStdString(tt.key), withTimeArg(args, t, i18n));
    if (label->text() != text) label->setText(text);
    if (label->isHidden()) label->show();
}

void MessageListView::layoutTimeDividers() {
    const qint64 now = clock();
    qint64 previous = 0;
    for (const auto& row : rows) {
        if (!row) continue;
        updateDivider(row, previous, now);
        previous = row->property("msgTime").toLongLong();
    }
}

// An update changes at most its own time: only its divider and the next row's can change.
void MessageListView::layoutTimeDividersNear(int index) {
    if (index < 0) {
        layoutTimeDividers();
        return;
    }
    const qint64 now = clock();
    qint64 previous = 0;
    for (int i = index - 1; i >= 0; --i) {
        if (rows[i]) {
            previous = rows[i]->property("msgTime").toLongLong();
            break;
        }
    }
    int done = 0;
    for (int i = index; i < rows.size() && done < 2; ++i) {
        if (!rows[i]) continue;
        updateDivider(rows[i], previous, now);
        previous = rows[i]->property("msgTime").toLongLong();
        ++done;
    }
}

void MessageListView::syncScroll() {
    scroll.setContentHeight(content->height());
    scroll.setViewportHeight(viewport()->height());
    if (!scroll.followBottom && topRow) scroll.restoreOffset(topRow->y() - topRowOffset);
    scrollGuard = true;
    verticalScrollBar()->setValue(int(std::lround(scroll.offset)));
    scrollGuard = false;
}

void MessageListView::captureTopRow() {
    topRow = nullptr;
    const int value = verticalScrollBar()->value();
    for (const auto& row : rows) {
        if (!row || row->isHidden()) continue;
        if (row->y() + row->height() > value) {
            topRow = row;
            topRowOffset = row->y() - value;
            return;
        }
    }
}

void MessageListView::onScrollValueChanged(int value) {
    if (scrollGuard) return;
    scroll.userScrolled(value);
    captureTopRow();
    refreshUnseenButton();
    refreshJumpBar(true);
    if (value <= 200) emit nearTop();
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
    if (d <= 0 || (d <= viewport()->height() && n <= 0)) {
        unseenButton->hide();
        unseenBadge->hide();
        return;
    }
    unseenButton->move(width() - 56, height() - 56);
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
    unseenBadge->move(width() - 16 - (2 * unseenBadge->width()) / 3, height() - 56 - unseenBadge->height() / 3);
    unseenBadge->raise();
    unseenBadge->show();
}

void MessageListView::onUnseenClicked() {
    scrollAnimation->stop();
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

bool MessageListView::isAbove(QWidget* row) const { return row && row->y() < verticalScrollBar()->value(); }

void MessageListView::refreshJumpBar(bool fromScroll) {
    QWidget* m = rowBySeq(mentionSeq);
    QWidget* u = rowBySeq(firstUnreadSeq);
    const QString mentionText = i18n.tr(QStringLiteral("chat.mention_jump"));
    const QString newText = i18n.tr(QStringLiteral("chat.new_messages"), {{QStringLiteral("count"), QString::number(unreadCount)}});
    QString text;
    if (fromScroll) {
        if (m && isAbove(m)) {
            text = mentionText;
            if (u && !isAbove(u)) firstUnreadSeq = 0;
        } else {
            if (m) mentionSeq = 0;
            if (u && isAbove(u))
                text = newText;
            else if (u)
                firstUnreadSeq = 0;
        }
    } else if (m && isAbove(m)) {
        text = mentionText;
    } else if (u && isAbove(u)) {
        text = newText;
    }
    if (text.isEmpty()) {
        unreadJumpButton->hide();
        return;
    }
    unreadJumpButton->setText(text);
    unreadJumpButton->adjustSize();
    unreadJumpButton->move(width() - unreadJumpButton->width() - 16, 16);
    unreadJumpButton->raise();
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
    if (mentionSeq != 0 && rowBySeq(mentionSeq)) {
        const quint64 seq = mentionSeq;
        mentionSeq = 0;
        scrollToSeq(seq);
        refreshJumpBar(false);
        return;
    }
    const quint64 first = firstUnreadSeq;
    firstUnreadSeq = 0;
    mentionSeq = 0;
    unreadJumpButton->hide();
    if (first != 0) scrollToSeq(first);
}

bool MessageListView::scrollToSeq(quint64 seq) {
    QWidget* row = rowBySeq(seq);
    if (!row) return false;
    verticalScrollBar()->setValue(std::max(0, row->y() - viewport()->height() / 3));
    if (auto* bubble = row->findChild<QWidget*>(QStringLiteral("bubble"))) {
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
        if (!row) continue;
        if (auto* bubble = row->findChild<QWidget*>(QStringLiteral("bubble"))) {
            bubbleWidth(bubble, row->property("msgMedia").toInt(), width);
            if (auto* transcript = row->findChild<QLabel*>(QStringLiteral("msgTranscript")))
                transcript->setMaximumWidth(bubble->maximumWidth());
        }
        if (auto* text = row->findChild<MessageTextLabel*>(QStringLiteral("msgText"))) text->updateGeometry();
    }
    scroll.setViewportHeight(viewport()->height());
    syncScroll();
    refreshUnseenButton();
    refreshJumpBar(false);
}

}  // namespace pellumo::desktop
