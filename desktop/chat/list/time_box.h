// The time of day and delivery ticks of a bubble, and where they sit.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace pellumo::desktop {

class I18n;
struct MessageItem;

// "sending", "sent", "delivered", "read" or "failed"; "sent" for unknown values.
[[nodiscard]] QString stateName(int state);
// "none", "overlay", "text", "card" or "row".
[[nodiscard]] QString timeModeOf(const MessageItem& item);

// Time text, ticks and mode of the row's time box, then places it.
void refreshTime(QWidget* row, const MessageItem& item, const I18n& i18n);
// Inline after a short text, on its own line, or over the corner of a picture or file card.
void placeTimeBox(QWidget* bubble);
// Moves an overlaid box into its host's bottom corner (bottom left when right to left).
void positionTimeBox(QWidget* box);

// Keeps an overlaid time box in its host's corner on show and resize.
class TimeOverlayFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace pellumo::desktop
