/*
 * Fills a bubble's time label and delivery ticks from a message and puts the box that holds them
 * where the message kind wants it. refreshTime writes the texts and the `timeMode` property, then
 * placeTimeBox reads that property back and either puts the box in a layout or lays it over a
 * picture or file line. In the overlaid case positionTimeBox computes the corner, and a
 * TimeOverlayFilter on the host repeats that on show and resize. Widgets are found by object name
 * and the mode is kept as a property, so placeTimeBox can run again without the message.
 */
#include "desktop/chat/list/time_box.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QStyle>

#include "desktop/chat/items/message_item.h"
#include "desktop/chat/list/bubble_content.h"
#include "desktop/chat/text/message_text_label.h"
#include "desktop/ui/time_format.h"

namespace pellumo::desktop {

namespace {

// Qt's default maximum width of a widget: a bubble that still has it was given no width cap.
constexpr int kUnlimited = 16777215;

void repolish(QWidget* w) {
    // A widget that was never polished takes its style from the current properties when first shown.
    if (!w->testAttribute(Qt::WA_WState_Polished)) return;
    // Style sheet rules that select on a dynamic property are not matched again when the property
    // changes, so the style is taken off and applied anew.
    w->style()->unpolish(w);
    w->style()->polish(w);
}

// Most rows never show ticks (other people's messages): the mark is made for those that do.
QLabel* addTimeMark(QWidget* box) {
    auto* mark = new QLabel(box);
    mark->setObjectName(QStringLiteral("msgTimeMark"));
    mark->setTextFormat(Qt::PlainText);
    mark->setTextInteractionFlags(Qt::NoTextInteraction);
    if (auto* l = box->layout()) l->addWidget(mark);
    return mark;
}

}  // namespace

QString stateName(int state) {
    switch (state) {
        case 0: return QStringLiteral("sending");
        case 2: return QStringLiteral("delivered");
        case 3: return QStringLiteral("read");
        case 4: return QStringLiteral("failed");
        default: return QStringLiteral("sent");
    }
}

// Recall is checked first, so a recalled picture gives "none" and not "overlay".
QString timeModeOf(const MessageItem& item) {
    if (item.recalled) return QStringLiteral("none");
    switch (item.kind) {
        case MessageItem::KindImage: return QStringLiteral("overlay");
        // A video with its poster shows as a picture, with the time and ticks laid over it alike.
        case MessageItem::KindVideo: return item.thumbnail.isNull() ? QStringLiteral("row") : QStringLiteral("overlay");
        case MessageItem::KindText: return QStringLiteral("text");
        case MessageItem::KindFile: return QStringLiteral("card");
        default: return QStringLiteral("row");
    }
}

void refreshTime(QWidget* row, const MessageItem& item, const I18n& i18n) {
    auto* bubble = row ? row->findChild<QWidget*>(QStringLiteral("bubble")) : nullptr;
    if (!bubble) return;
    auto* time = bubble->findChild<QLabel*>(QStringLiteral("msgTime"));
    auto* mark = bubble->findChild<QLabel*>(QStringLiteral("msgTimeMark"));
    auto* box = bubble->findChild<QWidget*>(QStringLiteral("msgTimeBox"));
    if (!time || !box) return;
    const QString timeText = item.recalled ? QString() : formatClockTimeSeconds(item.sendTimeMs, i18n);
    if (time->text() != timeText) time->setText(timeText);

    // Only own messages in states 1 to 3 show ticks: one for 1, two for 2 and 3. Sending (0) and
    // failed (4) show none.
    const bool ticks = item.mine && !item.recalled && item.state >= 1 && item.state <= 3;
    if (!mark && ticks) mark = addTimeMark(box);
    if (mark) {
        const QString tickText = !ticks ? QString() : item.state == 1 ? QStringLiteral("\u2713") : QStringLiteral("\u2713\u2713");
        if (mark->text() != tickText) mark->setText(tickText);
        const QString state = stateName(item.state);
        mark->setAccessibleName(ticks ? state : QString());
        if (mark->property("state").toString() != state) {
            mark->setProperty("state", state);
            repolish(mark);
        }
        setShown(mark, ticks);
    }
    box->setProperty("timeMode", timeModeOf(item));
    // An unset property reads as false, the same as somebody else's message, so without the
    // isValid test such a box would not get `mine` set.
    if (box->property("mine").toBool() != item.mine || !box->property("mine").isValid()) {
        box->setProperty("mine", item.mine);
        repolish(box);
    }
    placeTimeBox(bubble);
}

// Can be called again on a placed box: it is taken out of both layouts, moved to its parent,
// measured and then put in place. The order matters, since the size depends on the style and
// margins that the parent and mode bring.
void placeTimeBox(QWidget* bubble) {
    if (!bubble) return;
    auto* box = bubble->findChild<QWidget*>(QStringLiteral("msgTimeBox"));
    auto* titleLine = bubble->findChild<QBoxLayout*>(QStringLiteral("msgTitleLine"));
    auto* image = bubble->findChild<QLabel*>(QStringLiteral("msgImage"));
    auto* text = bubble->findChild<MessageTextLabel*>(QStringLiteral("msgText"));
    auto* fileInfo = bubble->findChild<QLabel*>(QStringLiteral("msgFileInfo"));
    auto* meta = bubble->findChild<QLabel*>(QStringLiteral("msgMeta"));
    auto* contentLine = bubble->findChild<QBoxLayout*>(QStringLiteral("msgContentLine"));
    auto* time = bubble->findChild<QLabel*>(QStringLiteral("msgTime"));
    auto* bubbleLayout = qobject_cast<QBoxLayout*>(bubble->layout());
    if (!box || !titleLine || !text || !time || !bubbleLayout || (!meta && !contentLine)) return;

    const QString mode = box->property("timeMode").toString();
    const bool visible = !time->text().isEmpty() && mode != QStringLiteral("none");
    titleLine->removeWidget(box);
    bubbleLayout->removeWidget(box);
    // A bubble without a picture or card line (not made for its kind) keeps the time in the row.
    const bool overlay = mode == QStringLiteral("overlay") && image;
    const bool card = mode == QStringLiteral("card") && fileInfo;
    // Moved before it is measured: a move re-polishes a polished box and its labels.
    QWidget* host = overlay ? static_cast<QWidget*>(image) : card ? static_cast<QWidget*>(fileInfo) : bubble;
    // setParent hides the widget, so both paths below have to set its visibility again.
    if (box->parentWidget() != host) box->setParent(host);
    if (box->property("overlay").toBool() != overlay || !box->property("overlay").isValid()) {
        box->setProperty("overlay", overlay);
        repolish(box);
    }
    if (auto* l = box->layout()) l->setContentsMargins(overlay ? QMargins(6, 1, 6, 1) : QMargins());
    box->adjustSize();
    box->setFixedSize(box->sizeHint());

    if (overlay || card) {
        box->setProperty("timeInset", overlay ? 6 : 0);
        // The flag on the host keeps a second filter from being added on the next refresh; the
        // filter is the host's child and is deleted with it.
        if (!host->property("timeFilter").toBool()) {
            host->installEventFilter(new TimeOverlayFilter(host));
            host->setProperty("timeFilter", true);
        }
        box->setVisible(visible);
        positionTimeBox(box);
        return;
    }
    const int maxWidth = bubble->maximumWidth() >= kUnlimited ? kUnlimited : bubble->maximumWidth() - 24;
    // Inline needs a text without line breaks and room for text, box and a gap of 4. With a
    // maximum width of 300 the limit is 276: text 200 and box 60 make 264 and fit, while text 220
    // makes 284 and the box goes on its own line.
    const bool inline_ = mode == QStringLiteral("text") && !text->displayText().contains(u'\n') &&
                         text->sizeHintWidth() + box->width() + 4 <= maxWidth;
    if (inline_) {
        titleLine->addWidget(box, 0, Qt::AlignBottom);
    } else {
        // Under the meta line, or where it would be.
        const int above = meta ? bubbleLayout->indexOf(meta) : bubbleLayout->indexOf(contentLine);
        // The box was removed above, so the index counts only the other items: a meta line at 2
        // puts the box at 3.
        bubbleLayout->insertWidget(above + 1, box, 0, Qt::AlignRight | Qt::AlignBottom);
    }
    box->setVisible(visible);
}

void positionTimeBox(QWidget* box) {
    QWidget* parent = box ? box->parentWidget() : nullptr;
    if (!parent) return;
    const int inset = box->property("timeInset").toInt();
    box->adjustSize();
    // A card's secondary line is drawn in its text's own direction; the time goes to the other end
    // so that the two never overlap (a Latin file name in a right-to-left window stays left-aligned).
    Qt::LayoutDirection direction = parent->layoutDirection();
    if (auto* label = qobject_cast<QLabel*>(parent); label && !label->text().isEmpty())
        direction = label->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    // With a host of 200 by 150, a box of 60 by 18 and inset 6, x is 134 and y is 126; right to
    // left, x is 6.
    const int x = direction == Qt::RightToLeft ? inset : parent->width() - box->width() - inset;
    box->move(x, parent->height() - box->height() - inset);
    box->raise();
}

bool TimeOverlayFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize) {
        auto* host = qobject_cast<QWidget*>(watched);
        if (auto* box = host ? host->findChild<QWidget*>(QStringLiteral("msgTimeBox"), Qt::FindDirectChildrenOnly) : nullptr)
            positionTimeBox(box);
    }
    // Returning false lets the host handle the event itself as well.
    return false;
}

}  // namespace pellumo::desktop
