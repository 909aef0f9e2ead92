#include "desktop/chat/list/row_layout.h"

#include <QLayout>
#include <QWidget>

#include <algorithm>

#include "desktop/chat/items/message_item.h"
#include "desktop/chat/list/time_box.h"

namespace pellumo::desktop {

namespace {

bool named(const QObject* o, const char* name) { return o && o->objectName() == QLatin1String(name); }

// How wide the row's least layout is without the bubble.
int otherRowWidth(const QWidget* bubble) {
    const QWidget* row = bubble->parentWidget();
    // A row built hidden lays out nothing yet: its width is taken once it shows.
    if (row == nullptr || row->layout() == nullptr || row->isHidden()) return 0;
    // A layout takes a set minimum width as it is, and the widget's hint only where none is set.
    const int taken = bubble->minimumWidth() > 0 ? bubble->minimumWidth() : bubble->minimumSizeHint().width();
    return std::max(row->layout()->minimumSize().width() - taken, 0);
}

}  // namespace

void bubbleWidth(QWidget* bubble, int kind, int viewportWidth) {
    if (!bubble) return;
    setBubbleWidth(bubble, kind, viewportWidth);
    placeTimeBox(bubble);
}

void setBubbleWidth(QWidget* bubble, int kind, int viewportWidth) {
    if (!bubble) return;
    const int w = int(viewportWidth * 0.7);
    if (kind == MessageItem::KindMerged) {
        bubble->setFixedWidth(std::min(w, 247));
    } else {
        // The content's own minimum (voice length, file and link cards) survives a width change,
        // within what the rest of the row (avatar, sending mark, margins) leaves of the list.
        bubble->setProperty("bubbleRoom", viewportWidth - otherRowWidth(bubble));
        const int minimum = bubbleMinimumWidth(bubble);
        bubble->setMinimumWidth(minimum);
        // Never under the content's minimum, or the card's lines are cut.
        bubble->setMaximumWidth(std::max(w, minimum));
    }
}

int bubbleMinimumWidth(const QWidget* bubble) {
    const int content = bubble->property("contentMinWidth").toInt();
    const QVariant room = bubble->property("bubbleRoom");
    return room.isValid() ? std::clamp(room.toInt(), 0, content) : content;
}

void layOutRowNow(QWidget* row) {
    if (!row || !row->layout()) return;
    auto* bubble = row->findChild<QWidget*>(QStringLiteral("bubble"), Qt::FindDirectChildrenOnly);
    if (bubble && bubble->layout()) bubble->layout()->activate();
    row->layout()->activate();
}

QWidget* bubbleOf(QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (named(widget, "bubble")) return widget;
    QWidget* result = widget;
    if (!named(widget, "msgTimeBox")) {
        QWidget* parent = widget->parentWidget();
        if (named(parent, "msgPostLinks")) parent = parent->parentWidget();
        result = parent;
    } else {
        QWidget* parent = widget->parentWidget();
        if (named(parent, "msgImage") || named(parent, "msgFileInfo")) parent = parent ? parent->parentWidget() : nullptr;
        result = parent;
    }
    return named(result, "bubble") ? result : nullptr;
}

}  // namespace pellumo::desktop
