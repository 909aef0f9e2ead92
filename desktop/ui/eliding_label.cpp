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
  // The text starts at the contents' edge: QLabel would indent it by half an "x" beside a frame a
  // style sheet gives, past the room it was elided for.
  setIndent(0);
}

void ElidingLabel::setFullText(const QString& text, qsizetype keptWhole) {
  // One line of a bounded prefix: whatever length came, the label measures, elides and tells no
  // more than that. A line break of any kind would otherwise be drawn as a second, cut line.
  const QString single = previewLine(text);
  if (single == full_ && keptWhole == keptWhole_) return;
  full_ = single;
  keptWhole_ = keptWhole;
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
  // Given the width its size hint asked for, the text shows whole.
  const QString shown = fittedLine(QFontMetrics(font()), full_, room, Qt::ElideRight, keptWhole_);
  if (text() != shown) setText(shown);
  if (!ownToolTip_) setToolTip(shown == full_ ? QString() : plainToRichText(full_));
}

}  // namespace pellumo::desktop
