/*
 * Sizes a centred plain-text notice to its text's own width up to a cap, then asks QLabel for the
 * height at that width.
 */
#include "desktop/chat/list/notice_label.h"

#include <QFontMetrics>

#include <algorithm>

namespace pellumo::desktop {

namespace {

constexpr int kWidestChars = 80;

}  // namespace

NoticeLabel::NoticeLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignHCenter);
}

QSize NoticeLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    const int extra = margins.left() + margins.right() + 2 * margin();
    const int widest = metrics.averageCharWidth() * kWidestChars;
    const int textWidth =
        metrics.boundingRect(QRect(0, 0, widest, 1 << 20), Qt::TextWordWrap | int(alignment()), text()).width();
    // A single word too long to wrap can measure wider than the cap, so the text is clamped before
    // margins are added.
    const int width = std::min(textWidth, widest) + extra;
    return {width, heightForWidth(width)};
}

}  // namespace pellumo::desktop
