#include "desktop/ui/eliding_label.h"

#include <QEvent>
#include <QFontMetrics>

#include "desktop/host/text_bounds.h"
#include "desktop/ui/plain_text_labels.h"

namespace pellumo::desktop {

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidingLabel::setFullText(const QString& text) {
  // One line of a bounded prefix: whatever length came, the label measures, elides and tells no
  // more than that. A line break of any kind would otherwise be drawn as a second, cut line.
  const QString single = previewLine(text);
  if (single == full_) return;
  full_ = single;
  updateGeometry();
  elide();
}

QSize ElidingLabel::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  const QMargins margins = contentsMargins();
  const int ellipsis = full_.isEmpty() ? 0 : metrics.horizontalAdvance(QString(QChar(0x2026)));
  return {ellipsis + margins.left() + margins.right() + 2 * margin(), QLabel::minimumSizeHint().height()};
}

QSize ElidingLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  const QMargins margins = contentsMargins();
  return {metrics.horizontalAdvance(full_) + margins.left() + margins.right() + 2 * margin(), QLabel::sizeHint().height()};
}

void ElidingLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) elide();
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidingLabel::elide() {
  const int room = contentsRect().width() - 2 * margin();
  const QFontMetrics metrics(font());
  // Given the width its size hint asked for, the text shows whole: the eliding measures fractional
  // advances and would cut a text whose rounded width just fits.
  const QString shown = metrics.horizontalAdvance(full_) <= room
                            ? full_
                            : metrics.elidedText(full_, Qt::ElideRight, std::max(0, room));
  if (text() != shown) setText(shown);
  setToolTip(shown == full_ ? QString() : plainToRichText(full_));
}

}  // namespace pellumo::desktop
