// Multi-select, channel-post extras and the event routing of the message list.
#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>

#include <algorithm>

#include "desktop/chat/list/bubble_content.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/list/row_stack_layout.h"
#include "desktop/chat/text/message_text_label.h"
#include "desktop/ui/round_check.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/plain_text_labels.h"

namespace pellumo::desktop {

namespace {

void repolish(QWidget* w) {
    // A widget that was never polished takes its style from the current properties when first shown.
    if (!w->testAttribute(Qt::WA_WState_Polished)) return;
    // Style sheet rules that select on a dynamic property are evaluated when a widget is polished,
    // so setProperty alone does not change its look.
    w->style()->unpolish(w);
    w->style()->polish(w);
}

// The selection box at the start of a row's line, made on first use.
QAbstractButton* ensureCheck(QWidget* row) {
    // Row parts are found by object name, not through stored pointers. Renaming a part in the row
    // factory therefore makes lookups like this one return null without any error.
    if (auto* box = row->findChild<QAbstractButton*>(QStringLiteral("msgCheck"))) return box;
    auto* line = row->findChild<QBoxLayout*>(QStringLiteral("msgRowLine"));
    if (!line) return nullptr;
    auto* check = new RoundCheck(row, 6, 37);
    check->setObjectName(QStringLiteral("msgCheck"));
    check->hide();
    // The box merely displays the state. A click on it falls through to the row, where
    // toggleSelected applies the limit and the rule for selectable rows.
    check->setAttribute(Qt::WA_TransparentForMouseEvents);
    check->setFocusPolicy(Qt::NoFocus);
    // Index 0 puts the box ahead of the stretch that begins an own row and ahead of the avatar
    // that begins another person's row.
    line->insertWidget(0, check, 0, Qt::AlignTop);
    return check;
}

// The comment and discussion links under a channel post's reactions, made on first use.
QWidget* ensurePostLinks(QWidget* row, QObject* filter, const QString& discussText) {
    if (auto* links = row->findChild<QWidget*>(QStringLiteral("msgPostLinks"))) return links;
    auto* bubble = row->findChild<QWidget*>(QStringLiteral("bubble"));
    auto* reactions = row->findChild<QLabel*>(QStringLiteral("msgReactions"));
    auto* bubbleLayout = bubble ? qobject_cast<QBoxLayout*>(bubble->layout()) : nullptr;
    // Without a bubble layout there is no place for the links, so nothing is created and the
    // callers get along without them.
    if (!bubbleLayout) return nullptr;
    auto* links = new QWidget(bubble);
    links->setObjectName(QStringLiteral("msgPostLinks"));
    links->hide();
    // Both links start hidden. refreshComments and refreshDiscussButton each show their own, and
    // refreshPostLinks then shows or hides the line around them.
    auto makeLink = [links, filter](const char* name) {
        auto* l = new QLabel(links);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        l->hide();
        l->setCursor(Qt::PointingHandCursor);
        // A QLabel has no clicked signal. Through the filter the list sees the link's mouse
        // events, so a click on it while selecting picks the row.
        l->installEventFilter(filter);
        return l;
    };
    auto* comments = makeLink("msgComments");
    auto* discuss = makeLink("msgDiscuss");
    discuss->setText(discussText);
    auto* postLayout = new QHBoxLayout(links);
    postLayout->setContentsMargins(0, 0, 0, 0);
    postLayout->setSpacing(12);
    postLayout->addWidget(comments);
    postLayout->addWidget(discuss);
    // Under the reactions when the post has them, else at the bottom of the bubble.
    bubbleLayout->insertWidget(reactions ? bubbleLayout->indexOf(reactions) + 1 : -1, links);
    return links;
}

// The reaction summary line of a channel post, made on first use above the post links.
QLabel* ensureReactions(QWidget* row) {
    if (auto* reactions = row->findChild<QLabel*>(QStringLiteral("msgReactions"))) return reactions;
    auto* bubble = row->findChild<QWidget*>(QStringLiteral("bubble"));
    auto* bubbleLayout = bubble ? qobject_cast<QBoxLayout*>(bubble->layout()) : nullptr;
    if (!bubbleLayout) return nullptr;
    auto* reactions = new QLabel(bubble);
    reactions->setObjectName(QStringLiteral("msgReactions"));
    reactions->setTextFormat(Qt::PlainText);
    reactions->hide();
    auto* links = bubble->findChild<QWidget*>(QStringLiteral("msgPostLinks"));
    // Inserting at the links' index pushes them down by one, which keeps the reactions above them
    // even when the links were made first. An index of -1 appends.
    bubbleLayout->insertWidget(links ? bubbleLayout->indexOf(links) : -1, reactions);
    return reactions;
}

}  // namespace

// ---------------------------------------------------------------- multi-select

bool MessageListView::isSelectableRow(const Row* row) const {
    // Message number 0 means not numbered yet. Such a row has no place in the order that
    // inSeqOrder sorts by, so it cannot be picked; a recalled one cannot either.
    return row && row->item.seq != 0 && !row->item.recalled;
}

void MessageListView::setSelecting(bool on, const QString& firstKey) {
    // Repeating the current mode does nothing unless a key is given; with selecting already on, a
    // key restarts the selection from that one row.
    if (on == selecting && firstKey.isEmpty()) return;
    const bool changed = on != selecting;
    selecting = on;
    // Emptied on entering and on leaving alike, so a selection never carries over into the next
    // round.
    selection.clear();
    selectedAway.clear();
    if (on) {
        const Row* row = rowsByKey.value(firstKey);
        if (row && isSelectableRow(row)) selection << firstKey;
    }
    // Rows without a widget are skipped; refreshRowExtras sets the box on a row built later.
    for (const auto& row : rows)
        if (row->widget) refreshSelectionBox(row->widget);
    // The mode is announced before the count, so a listener that opens its bar on the first signal
    // is ready for the second. The count is sent even when the mode stayed the same.
    if (changed) emit selectingChanged(on);
    emit selectionChanged(int(selection.size()));
}

void MessageListView::toggleSelected(const QString& key) {
    const Row* row = rowsByKey.value(key);
    if (!row || !selecting || !isSelectableRow(row)) return;
    // Removal is tested before the limit, so a full selection can still shrink. With a limit of
    // 100 and 100 rows picked, a click on a picked row leaves 99, while a click on another changes
    // nothing and emits selectLimitReached.
    if (selection.contains(key)) {
        selection.removeAll(key);
    } else if (selection.size() >= selectLimit) {
        emit selectLimitReached();
        return;
    } else {
        selection << key;
    }
    if (row->widget) refreshSelectionBox(row->widget);
    emit selectionChanged(int(selection.size()));
}

// Returns true to swallow the event. While selecting, presses, releases and double clicks inside a
// row stop here, and the left button's release does the toggling. A double click brings two
// releases, so the row is toggled twice and ends as it began.
bool MessageListView::handleSelectionMouse(QObject* watched, QEvent* event) {
    if (!selecting) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    // The event may come from a label deep inside the bubble, so the parents are climbed up to the
    // row that carries the key. Outside a row the event goes on as usual.
    auto* widget = qobject_cast<QWidget*>(watched);
    while (widget && widget->objectName() != QLatin1String("messageRow")) widget = widget->parentWidget();
    if (!widget) return false;
    if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        toggleSelected(widget->property("msgKey").toString());
    return true;
}

void MessageListView::refreshSelectionBox(QWidget* row) {
    // Outside selection mode the box is looked up but not created, so leaving the mode or
    // refreshing an ordinary row adds no widget.
    auto* box = selecting ? ensureCheck(row) : row->findChild<QAbstractButton*>(QStringLiteral("msgCheck"));
    if (!box) return;
    if (selecting) {
        // The lookup may find no record for the widget; isSelectableRow takes null and answers
        // false, which leaves the box disabled.
        const bool selectable = isSelectableRow(rowRecordOfWidget(row));
        box->show();
        box->setEnabled(selectable);
        box->setChecked(selectable && selection.contains(row->property("msgKey").toString()));
    } else {
        box->hide();
        box->setEnabled(false);
        box->setChecked(false);
    }
    // The row's own property mirrors the box for the style sheet. Most refreshes change nothing,
    // and a property never set reads as false, so an unpicked row leaves here without the cost of
    // a repolish.
    if (row->property("checked").toBool() == box->isChecked()) return;
    // Lets the style sheet paint the row's background, which can then depend on the "checked"
    // property set next.
    row->setAttribute(Qt::WA_StyledBackground);
    row->setProperty("checked", box->isChecked());
    repolish(row);
    row->update();
}

namespace {

// The selected items in the conversation's order, those held and those dropped from the list alike
// (a selected row is always numbered).
QList<const MessageItem*> inSeqOrder(QList<const MessageItem*> items) {
    std::stable_sort(items.begin(), items.end(), [](const MessageItem* a, const MessageItem* b) { return a->seq < b->seq; });
    return items;
}

}  // namespace

// The pointers lead into `rows` and `selectedAway`, so they are good until either of them changes.
// Use them at once or copy the items.
QList<const MessageItem*> MessageListView::selectedItems() const {
    QList<const MessageItem*> items;
    for (const auto& row : rows)
        if (selection.contains(row->item.key)) items << &row->item;
    for (const MessageItem& item : selectedAway) items << &item;
    return inSeqOrder(items);
}

QStringList MessageListView::selectedKeys() const {
    QStringList keys;
    for (const MessageItem* item : selectedItems()) keys << item->key;
    return keys;
}

QString MessageListView::selectedText() const {
    QStringList parts;
    for (const MessageItem* item : selectedItems()) {
        // Other kinds are left out even when they carry a text, and an empty text adds no blank
        // line: "a", an image and "b" give "a" and "b" joined by one line break.
        if (item->kind != MessageItem::KindText) continue;
        // What the row's text label shows for a text message.
        if (!item->text.isEmpty()) parts << item->text;
    }
    return parts.join(u'\n');
}

int MessageListView::selectedMediaCount() const {
    int n = 0;
    for (const MessageItem* item : selectedItems()) {
        // Images, files, voice and video count as media here; a merged forward does not, whatever
        // it contains.
        const int kind = item->kind;
        if (kind == MessageItem::KindImage || kind == MessageItem::KindFile || kind == MessageItem::KindVoice ||
            kind == MessageItem::KindVideo)
            ++n;
    }
    return n;
}

// ---------------------------------------------------------------- channel posts

void MessageListView::setCommentCounts(const QHash<quint64, int>& counts) {
    // Merged into what is known, so posts absent from `counts` keep their number. Counts for posts
    // without a built row are stored as well, and refreshComments reads them once the row exists.
    for (auto it = counts.begin(); it != counts.end(); ++it) commentCounts.insert(it.key(), it.value());
    for (const auto& row : rows)
        if (row->widget && counts.contains(row->item.seq)) refreshComments(row->widget);
}

void MessageListView::setReactions(const QHash<quint64, PostReactions>& reactions) {
    for (auto it = reactions.begin(); it != reactions.end(); ++it) postReactions.insert(it.key(), it.value());
    bool changed = false;
    for (const auto& row : rows) {
        // Tests the posts in this update, not all known reactions, so untouched rows are neither
        // refreshed nor measured again.
        if (!reactions.contains(row->item.seq)) continue;
        if (row->widget)
            refreshReactions(row->widget);
        else
            layout->forgetHeight(row->index);
        changed = true;
    }
    // Runs once after the loop: a reaction line that appears or goes changes a row's height, and
    // with it which rows fall within the built band.
    if (changed) updateLiveRows();
}

namespace {

void refreshPostLinks(QWidget* row) {
    auto* links = row->findChild<QWidget*>(QStringLiteral("msgPostLinks"));
    auto* comments = row->findChild<QLabel*>(QStringLiteral("msgComments"));
    auto* discuss = row->findChild<QLabel*>(QStringLiteral("msgDiscuss"));
    if (!links) return;
    // isHidden asks whether the label itself was hidden. isVisible would be false for both labels
    // as long as this container or the row is hidden, and the line could then never appear.
    links->setVisible((comments && !comments->isHidden()) || (discuss && !discuss->isHidden()));
}

}  // namespace

void MessageListView::refreshComments(QWidget* row) {
    const quint64 seq = row->property("msgSeq").toULongLong();
    // A known count of 0 still shows the line, as an invitation to write; a post whose count has
    // not arrived shows nothing.
    const bool shown = isChannel && seq != 0 && !row->property("msgRecalled").toBool() && commentCounts.contains(seq);
    if (shown) ensurePostLinks(row, this, i18n.tr(QStringLiteral("channel.post_discuss")));
    auto* label = row->findChild<QLabel*>(QStringLiteral("msgComments"));
    // No label means that the links were never made for this row, so there is nothing to hide
    // either.
    if (!label) return;
    if (shown) {
        const int count = commentCounts.value(seq);
        // A count of 0 or less gives the "write" text; 3 gives the plural text with "3" filled in.
        label->setText(count <= 0 ? i18n.tr(QStringLiteral("comment.write"))
                                  : i18n.trCount(QStringLiteral("comment.count"), count,
                                                 {{QStringLiteral("count"), QString::number(count)}}));
        label->show();
    } else {
        label->hide();
    }
    refreshPostLinks(row);
}

void MessageListView::refreshDiscussButton(QWidget* row) {
    const bool shown = discussionEnabled && isChannel && row->property("msgSeq").toULongLong() != 0 &&
                       !row->property("msgRecalled").toBool();
    // The links are created when there is something to show. With `shown` false an existing label
    // is just hidden, and a row without one stays as it is.
    if (shown) ensurePostLinks(row, this, i18n.tr(QStringLiteral("channel.post_discuss")));
    if (auto* label = row->findChild<QLabel*>(QStringLiteral("msgDiscuss"))) label->setVisible(shown);
    refreshPostLinks(row);
}

void MessageListView::refreshReactions(QWidget* row) {
    // A post without stored reactions yields a default record rather than an error, and an empty
    // summary then hides the label.
    const PostReactions r = postReactions.value(row->property("msgSeq").toULongLong());
    const QString text = reactionSummaryText(r);
    // Creates the label when there is a summary to show in a channel; otherwise an existing one is
    // fetched so that it can be cleared and hidden.
    auto* label = isChannel && !text.isEmpty() ? ensureReactions(row) : row->findChild<QLabel*>(QStringLiteral("msgReactions"));
    if (!label) return;
    if (label->text() != text) label->setText(text);
    const bool mine = !r.mine.isEmpty();
    // An unset property reads as false, the same as "not mine". The isValid test makes the first
    // pass set it anyway, so that a style rule on mine = false can match.
    if (label->property("mine").toBool() != mine || !label->property("mine").isValid()) {
        label->setProperty("mine", mine);
        repolish(label);
    }
    // The emoji comes from the server: shown as plain text like every tooltip built from outside input.
    label->setToolTip(mine ? plainToRichText(i18n.tr(QStringLiteral("chat.react_mine"), {{QStringLiteral("emoji"), r.mine}}))
                           : QString());
    label->setVisible(isChannel && !text.isEmpty());
}

// ---------------------------------------------------------------- events

bool MessageListView::eventFilter(QObject* watched, QEvent* event) {
    // Comes first so that, while selecting, a click on a link, picture or avatar picks the row and
    // does nothing else.
    if (handleSelectionMouse(watched, event)) return true;
    if (watched == viewport() && event->type() == QEvent::Resize) {
        onViewportResized();
    } else if (watched == content && event->type() == QEvent::Resize) {
        // A row that grew or shrank moves others into or out of the band of built rows.
        updateLiveRows();
        refreshJumpBar(false);
    } else if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("msgImage")) {
        // Prepares the picture just before the label paints; the event is then passed on, so the
        // painting itself still happens. The cast relies on "msgImage" being given to QLabels
        // alone, as rowFactory does.
        preparePictureForPaint(static_cast<QLabel*>(watched));
    }
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace pellumo::desktop
