#include "desktop/chat/list/row_layout.h"

#include <QWidget>

#include "desktop/chat/items/message_item.h"
#include "desktop/chat/list/time_box.h"

namespace pellumo::desktop {

namespace {

bool named(const QObject* o, const char* name) { return o && o->objectName() == QLatin1String(name); }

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
        // The content's own minimum (voice length, file and link cards) survives a width change.
        bubble->setMinimumWidth(bubble->property("contentMinWidth").toInt());
        bubble->setMaximumWidth(std::max(w, 0));
    }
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
