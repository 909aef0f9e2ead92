#include "tests/support/painted_text.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QLabel>
#include <QAbstractButton>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtWidgets/private/qwidget_p.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "tests/support/contrast_check.h"
#include "tests/support/ink.h"
#include "tests/support/text_fit.h"

namespace pellumo::desktop::test {
namespace {

// Which widget's paint event is running, as the application delivers them.
class PaintWatcher : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) current = static_cast<QWidget*>(watched);
    return false;
  }
  QPointer<QWidget> current;
};

struct Recorded {
  PaintedText text;
  QRectF clip;  // the painter's clip on the window; empty when there is none
};

// An engine that draws nothing and keeps every text run with what the painter holds for it.
class RecordingEngine : public QPaintEngine {
 public:
  RecordingEngine(const QWidget& root, const PaintWatcher& watcher, QList<Recorded>& out)
      : QPaintEngine(AllFeatures), root_(root), watcher_(watcher), out_(out) {}

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  Type type() const override { return User; }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
  void drawRects(const QRectF*, int) override {}
  void drawRects(const QRect*, int) override {}
  void drawLines(const QLineF*, int) override {}
  void drawLines(const QLine*, int) override {}
  void drawEllipse(const QRectF&) override {}
  void drawEllipse(const QRect&) override {}
  void drawPoints(const QPointF*, int) override {}
  void drawPoints(const QPoint*, int) override {}

  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    QPainter* painter = this->painter();
    if (painter == nullptr || item.text().isEmpty()) return;
    // The painter works in the painting widget's own coordinates.
    QTransform transform = painter->combinedTransform();
    if (watcher_.current && (watcher_.current == &root_ || root_.isAncestorOf(watcher_.current))) {
      const QPoint origin = watcher_.current->mapTo(&root_, QPoint());
      transform *= QTransform::fromTranslate(origin.x(), origin.y());
    }
    Recorded run;
    run.text.text = item.text();
    run.text.font = item.font();
    run.text.rightToLeft = item.renderFlags().testFlag(QTextItem::RightToLeft);
    run.text.rect = transform.mapRect(QRectF(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
    run.text.baseline = transform.map(at).y();
    QColor colour = painter->pen().color();
    colour.setAlphaF(float(colour.alphaF() * painter->opacity()));
    run.text.colour = colour;
    run.text.widget = watcher_.current;
    if (painter->hasClipping()) run.clip = transform.mapRect(painter->clipBoundingRect());
    out_.append(run);
  }

 private:
  const QWidget& root_;
  const PaintWatcher& watcher_;
  QList<Recorded>& out_;
};

class RecordingDevice : public QPaintDevice {
 public:
  RecordingDevice(const QWidget& like, QSize size, RecordingEngine& engine) : like_(like), size_(size), engine_(engine) {}
  ~RecordingDevice() override = default;
  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmWidthMM: return like_.widthMM() * size_.width() / std::max(1, like_.width());
      case PdmHeightMM: return like_.heightMM() * size_.height() / std::max(1, like_.height());
      case PdmNumColors: return INT_MAX;
      case PdmDepth: return 32;
      case PdmDpiX: return like_.logicalDpiX();
      case PdmDpiY: return like_.logicalDpiY();
      case PdmPhysicalDpiX: return like_.physicalDpiX();
      case PdmPhysicalDpiY: return like_.physicalDpiY();
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  const QWidget& like_;
  QSize size_;
  RecordingEngine& engine_;
};

// The ways a widget that is a scroll area's viewport can be scrolled (an overlay bar stands in for
// the vertical one; a way with no scroll bar cannot be scrolled).
void scrollWays(const QWidget* widget, bool& across, bool& down) {
  const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
  if (area == nullptr || area->viewport() != widget) return;
  const auto scrolls = [](const QScrollBar* bar, Qt::ScrollBarPolicy policy, bool overlaid) {
    return bar != nullptr && bar->maximum() > 0 && (policy != Qt::ScrollBarAlwaysOff || overlaid);
  };
  const bool overlay = area->findChild<QScrollBar*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
  across = across || scrolls(area->horizontalScrollBar(), area->horizontalScrollBarPolicy(), false);
  down = down || scrolls(area->verticalScrollBar(), area->verticalScrollBarPolicy(), overlay);
}

// The part of a widget on `root` that the parts holding it leave: each parent's rect, except the
// way a scroll area it lies in scrolls: what lies past an edge that way is reached by scrolling (the
// area itself cut by its parent is the fit check's to find). A view's rows, painted by its viewport
// itself, are reached the same way: a row cut at the foot of a list that scrolls is scrolled to.
QRectF heldPart(const QWidget* widget, const QWidget& root) {
  QRectF part(widget->mapTo(&root, QPoint()), widget->size());
  if (widget == &root) return part;
  bool freeAcross = false;
  bool freeDown = false;
  scrollWays(widget, freeAcross, freeDown);
  constexpr double kFar = 1e6;
  if (freeAcross) {
    part.setLeft(-kFar);
    part.setRight(kFar);
  }
  if (freeDown) {
    part.setTop(-kFar);
    part.setBottom(kFar);
  }
  for (const QWidget* parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
    const QRectF inside(parent->mapTo(&root, QPoint()), parent->size());
    scrollWays(parent, freeAcross, freeDown);
    if (!freeAcross) {
      part.setLeft(std::max(part.left(), inside.left()));
      part.setRight(std::min(part.right(), inside.right()));
    }
    if (!freeDown) {
      part.setTop(std::max(part.top(), inside.top()));
      part.setBottom(std::min(part.bottom(), inside.bottom()));
    }
    if (parent == &root || part.width() <= 0 || part.height() <= 0) break;
  }
  return part;
}

// The part of a widget Qt's own painting leaves: its rect within every parent's.
QRectF visiblePart(const QWidget* widget, const QWidget& root) {
  QRectF part(widget->mapTo(&root, QPoint()), widget->size());
  if (widget == &root) return part;
  for (const QWidget* parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
    part &= QRectF(parent->mapTo(&root, QPoint()), parent->size());
    if (parent == &root) break;
  }
  return part;
}

// The clip a widget's own code set, from the painter's: a side where the painter's clip is only the
// part Qt paints (a widget scrolled half out of view) is no clip of its code.
QRectF codeClip(const QRectF& clip, const QRectF& visible) {
  constexpr double kFar = 1e6;
  QRectF code = clip;
  if (std::abs(clip.left() - visible.left()) <= 1) code.setLeft(-kFar);
  if (std::abs(clip.right() - visible.right()) <= 1) code.setRight(kFar);
  if (std::abs(clip.top() - visible.top()) <= 1) code.setTop(-kFar);
  if (std::abs(clip.bottom() - visible.bottom()) <= 1) code.setBottom(kFar);
  return code;
}

QString where(const PaintedText& text) {
  return text.widget ? QStringLiteral(" at ") + widgetPath(text.widget) : QStringLiteral(" (painted by a widget since gone)");
}

// Widgets that scroll their own text, and the checks of text fit measure: a field shows typed text
// scrolled as it is typed.
bool scrollsItsText(const QWidget* widget) {
  for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
    if (qobject_cast<const QLineEdit*>(at) || qobject_cast<const QTextEdit*>(at) || qobject_cast<const QPlainTextEdit*>(at)) return true;
    if (at->isWindow()) break;
  }
  return false;
}

bool hasStrongLetters(const QString& text, QChar::Direction& direction) {
  bool found = false;
  for (const QChar c : text) {
    const QChar::Direction d = c.direction();
    const bool left = d == QChar::DirL;
    const bool right = d == QChar::DirR || d == QChar::DirAL;
    if (!left && !right) continue;
    const QChar::Direction side = left ? QChar::DirL : QChar::DirR;
    if (found && direction != side) {
      direction = QChar::DirON;  // both ways
      return true;
    }
    direction = side;
    found = true;
  }
  return found;
}

// Punctuation only: what a line places by the direction it is laid out in, not by its own letters.
bool neutralOnly(const QString& text) {
  bool any = false;
  for (const QChar c : text) {
    if (c.isSpace()) continue;
    if (c.isLetterOrNumber() || c.isMark()) return false;
    const QChar::Direction d = c.direction();
    if (d == QChar::DirON || d == QChar::DirCS || d == QChar::DirES || d == QChar::DirET) any = true;
    else return false;
  }
  return any;
}

constexpr double kSmallPaintedTextRatio = 4.5;
constexpr double kLargePaintedTextRatio = 3.0;

QColor blendOver(const QColor& top, const QColor& below) {
  const double a = top.alphaF();
  return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)), float(top.greenF() * a + below.greenF() * (1 - a)),
                          float(top.blueF() * a + below.blueF() * (1 - a)));
}

int rgbDistance(QRgb a, const QColor& b) {
  return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
}

// The commonest shade of the part away from the ink (a gradient's neighbouring colours are one
// shade), as the colour met most within it: what the run is drawn on.
QColor groundOf(const QImage& part, const QColor& ink) {
  const auto shadeOf = [](QRgb c) { return (qRed(c) >> 4) << 8 | (qGreen(c) >> 4) << 4 | (qBlue(c) >> 4); };
  QHash<int, int> shades;
  QHash<QRgb, int> colours;
  int bestShade = -1;
  int bestCount = 0;
  for (int y = 0; y < part.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(part.constScanLine(y));
    for (int x = 0; x < part.width(); ++x) {
      if (qAlpha(line[x]) < 200 || rgbDistance(line[x], ink) <= 90) continue;
      ++colours[line[x] | 0xff000000u];
      const int count = ++shades[shadeOf(line[x])];
      if (count > bestCount) {
        bestCount = count;
        bestShade = shadeOf(line[x]);
      }
    }
  }
  if (bestShade < 0) return {};
  QRgb best = 0;
  int most = 0;
  for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
    // Of colours met as often, the lower one, whichever order the hash keeps them in.
    if (shadeOf(it.key()) != bestShade || it.value() < most || (it.value() == most && it.key() > best)) continue;
    most = it.value();
    best = it.key();
  }
  return QColor::fromRgb(best);
}

// Whether some pixel lies at least half way from the ground to the ink: the run shows in that colour.
bool inkShows(const QImage& part, const QColor& ink, const QColor& ground) {
  const double dr = ink.red() - ground.red();
  const double dg = ink.green() - ground.green();
  const double db = ink.blue() - ground.blue();
  const double length = dr * dr + dg * dg + db * db;
  for (int y = 0; y < part.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(part.constScanLine(y));
    for (int x = 0; x < part.width(); ++x) {
      if (rgbDistance(line[x], ink) <= 60) return true;
      if (length < 60.0 * 60.0) continue;
      const double pr = qRed(line[x]) - ground.red();
      const double pg = qGreen(line[x]) - ground.green();
      const double pb = qBlue(line[x]) - ground.blue();
      const double along = (pr * dr + pg * dg + pb * db) / length;
      if (along < 0.5 || along > 1.05) continue;
      if (std::abs(pr - along * dr) + std::abs(pg - along * dg) + std::abs(pb - along * db) <= 24) return true;
    }
  }
  return false;
}

// Texts the label and button check reads from their own palettes.
bool readByLabelCheck(const QWidget* widget) {
  return qobject_cast<const QLabel*>(widget) != nullptr || qobject_cast<const QAbstractButton*>(widget) != nullptr;
}

}  // namespace

QList<PaintedText> paintedTexts(QWidget& root) {
  QList<Recorded> recorded;
  PaintWatcher watcher;
  RecordingEngine engine(root, watcher, recorded);
  RecordingDevice device(root, root.size(), engine);
  qApp->installEventFilter(&watcher);
  // As a grab paints: each widget begins its own painter, which takes the widget's direction and
  // font. The public render() would hand every widget one shared painter, which draws some texts
  // (a drop-down's right to left) otherwise than the screen shows them.
  QWidgetPrivate::get(&root)->render(&device, QPoint(), QRegion(root.rect()), QWidget::DrawChildren | QWidget::IgnoreMask);
  qApp->removeEventFilter(&watcher);
  QList<PaintedText> texts;
  texts.reserve(recorded.size());
  for (Recorded& run : recorded) {
    // Only what `root` holds is measured against it.
    if (run.text.widget && run.text.widget != &root && !root.isAncestorOf(run.text.widget)) run.text.widget = nullptr;
    QRectF shown = run.text.rect;
    if (run.text.widget) {
      const QRectF visible = visiblePart(run.text.widget, root);
      if (!run.clip.isEmpty()) shown &= codeClip(run.clip, visible);
      run.text.visible = shown & visible;
      shown &= heldPart(run.text.widget, root);
      // Under a part drawn over it (a panel, a popup's card), a run is read where nothing covers it.
      const QPoint centre = run.text.rect.center().toPoint();
      QWidget* top = root.childAt(centre);
      run.text.covered = top != nullptr && top != run.text.widget && !run.text.widget->isAncestorOf(top) && !top->isAncestorOf(run.text.widget);
    }
    run.text.shown = shown;
    texts.append(run.text);
  }
  return texts;
}

QStringList cutPaintedTexts(const QList<PaintedText>& texts) {
  QStringList found;
  for (const PaintedText& text : texts) {
    if (text.text.trimmed().isEmpty() || !text.widget || scrollsItsText(text.widget)) continue;
    if (text.shown.isEmpty()) continue;  // scrolled out of view, or hidden wholly: read where it shows
    // Two pixels of a run's advance hold its last letter's bearing, no ink.
    const double left = text.shown.left() - text.rect.left();
    const double right = text.rect.right() - text.shown.right();
    const double top = text.shown.top() - text.rect.top();
    const double bottom = text.rect.bottom() - text.shown.bottom();
    // A line's descent may run into the next one's room; only a third of the height hidden counts.
    const double third = text.rect.height() / 3;
    if (left <= 2.5 && right <= 2.5 && top <= third && bottom <= third) continue;
    found.append(QStringLiteral("painted text %1 cut without \"…\": %2x%3 of %4x%5 px shown")
                     .arg(quotedText(text.text))
                     .arg(int(std::lround(text.shown.width())))
                     .arg(int(std::lround(text.shown.height())))
                     .arg(int(std::lround(text.rect.width())))
                     .arg(int(std::lround(text.rect.height()))) + where(text));
  }
  return found;
}

QStringList overlappingPaintedTexts(const QList<PaintedText>& texts) {
  QStringList found;
  for (qsizetype i = 0; i < texts.size(); ++i) {
    const PaintedText& a = texts.at(i);
    if (a.text.trimmed().isEmpty() || a.visible.isEmpty() || a.covered) continue;
    for (qsizetype j = i + 1; j < texts.size(); ++j) {
      const PaintedText& b = texts.at(j);
      if (b.text.trimmed().isEmpty() || b.visible.isEmpty() || b.covered) continue;
      // The same run drawn again (a shadow, a selection's repaint) is no second text.
      if (a.text == b.text && std::abs(a.rect.left() - b.rect.left()) < 3 && std::abs(a.rect.top() - b.rect.top()) < 3) continue;
      const QRectF both = a.visible & b.visible;
      const double lower = std::min(a.rect.height(), b.rect.height());
      if (both.width() < 3 || both.height() < lower * 0.4) continue;
      found.append(QStringLiteral("painted texts %1 and %2 drawn over each other (%3x%4 px)")
                       .arg(quotedText(a.text), quotedText(b.text))
                       .arg(int(both.width()))
                       .arg(int(both.height())) + where(b));
    }
  }
  return found;
}

// The document of the text box whose viewport is `widget`, if it is one.
const QTextDocument* textBoxDocument(const QWidget* widget) {
  const QWidget* box = widget != nullptr ? widget->parentWidget() : nullptr;
  if (box == nullptr) return nullptr;
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(box); plain != nullptr && plain->viewport() == widget) return plain->document();
  if (const auto* rich = qobject_cast<const QTextEdit*>(box); rich != nullptr && rich->viewport() == widget) return rich->document();
  return nullptr;
}

QStringList misdirectedPaintedLines(const QList<PaintedText>& texts) {
  QStringList found;
  // A line: the runs one widget draws on one baseline, next to each other.
  QList<bool> used(texts.size(), false);
  for (qsizetype i = 0; i < texts.size(); ++i) {
    if (used.at(i) || !texts.at(i).widget) continue;
    QList<qsizetype> line{i};
    used[i] = true;
    QRectF span = texts.at(i).rect;
    for (qsizetype j = i + 1; j < texts.size(); ++j) {
      const PaintedText& other = texts.at(j);
      if (used.at(j) || other.widget != texts.at(i).widget) continue;
      if (std::abs(other.baseline - texts.at(i).baseline) > 1.5) continue;
      const double gap = std::max(other.rect.left() - span.right(), span.left() - other.rect.right());
      if (gap > texts.at(i).rect.height()) continue;
      line.append(j);
      used[j] = true;
      span |= other.rect;
    }
    // The same run drawn twice in one place (a shadow under a name) is one.
    for (qsizetype k = line.size() - 1; k > 0; --k) {
      const PaintedText& later = texts.at(line.at(k));
      for (qsizetype m = 0; m < k; ++m) {
        const PaintedText& earlier = texts.at(line.at(m));
        if (earlier.text == later.text && std::abs(earlier.rect.left() - later.rect.left()) < 3) {
          line.removeAt(k);
          break;
        }
      }
    }
    if (line.size() < 2) continue;
    QString letters;
    for (const qsizetype at : line) letters += texts.at(at).text;
    // A label is one paragraph, whose own direction its whole text gives; a line of it wrapped
    // from a paragraph of both directions may read either way.
    if (const auto* label = qobject_cast<const QLabel*>(texts.at(i).widget.data())) letters = label->text();
    // So is a block of a text box, whose viewport paints its runs.
    if (const QTextDocument* document = textBoxDocument(texts.at(i).widget.data())) {
      for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString paragraph = block.text();
        if (std::all_of(line.cbegin(), line.cend(), [&](qsizetype at) { return paragraph.contains(texts.at(at).text.trimmed()); })) {
          letters = paragraph;
          break;
        }
      }
    }
    // A line that sets the direction of its parts itself (an isolated chevron, a figure kept left to
    // right) places them as meant.
    if (std::any_of(letters.cbegin(), letters.cend(), [](QChar c) {
          const char16_t u = c.unicode();
          return u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        }))
      continue;
    QChar::Direction own = QChar::DirON;
    if (!hasStrongLetters(letters, own) || own == QChar::DirON) continue;
    const bool rightToLeft = own == QChar::DirR;
    for (const qsizetype at : line) {
      const PaintedText& run = texts.at(at);
      if (!neutralOnly(run.text) || run.rightToLeft == rightToLeft) continue;
      QStringList parts;
      for (const qsizetype part : line) parts.append(texts.at(part).text);
      found.append(QStringLiteral("line %1 reads %2 but is laid out %3: its %4 stands at the wrong end")
                       .arg(quotedText(parts.join(QString())), rightToLeft ? QStringLiteral("right to left") : QStringLiteral("left to right"),
                            rightToLeft ? QStringLiteral("left to right") : QStringLiteral("right to left"), quotedText(run.text.trimmed())) +
                   where(run));
      break;
    }
  }
  return found;
}

// What a field shows while it is empty: its placeholder, of which `run` is a part.
bool isPlaceholder(const QWidget* widget, const QString& shown) {
  // An elided placeholder ends in "…".
  QString run = shown.trimmed();
  if (run.endsWith(QChar(0x2026))) run.chop(1);
  // Qt keeps an Arabic letter joined to the "…" with a zero-width joiner.
  run.remove(QChar(0x200D));
  const QWidget* field = widget;
  if (field != nullptr && qobject_cast<const QAbstractScrollArea*>(field->parentWidget()) != nullptr) field = field->parentWidget();
  if (const auto* line = qobject_cast<const QLineEdit*>(field)) return line->text().isEmpty() && line->placeholderText().contains(run.trimmed());
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(field))
    return plain->document()->isEmpty() && plain->placeholderText().contains(run.trimmed());
  if (const auto* rich = qobject_cast<const QTextEdit*>(field)) return rich->document()->isEmpty() && rich->placeholderText().contains(run.trimmed());
  return false;
}

QStringList lowContrastPaintedTexts(const QList<PaintedText>& texts, QWidget& root, const QImage& shot) {
  QStringList found;
  const qreal ratio = shot.devicePixelRatio() > 0 ? shot.devicePixelRatio() : 1.0;
  for (qsizetype i = 0; i < texts.size(); ++i) {
    const PaintedText& text = texts.at(i);
    // A text drawn again in nearly the same place (over its shadow) is read where it shows last.
    const auto drawnAgain = std::find_if(texts.cbegin() + i + 1, texts.cend(), [&text](const PaintedText& later) {
      return later.widget == text.widget && later.text == text.text && std::abs(later.rect.left() - text.rect.left()) < 3 &&
             std::abs(later.rect.top() - text.rect.top()) < 3;
    });
    if (drawnAgain != texts.cend()) continue;
    if (!text.widget || text.covered || readByLabelCheck(text.widget) || !text.widget->isEnabled()) continue;
    // Punctuation alone (a colon between a name and its comment) is read with its words; a thin mark
    // never reaches its colour on the picture.
    if (std::none_of(text.text.cbegin(), text.text.cend(), [](QChar c) { return c.isLetterOrNumber(); })) continue;
    const QRectF area = text.visible & QRectF(root.rect());
    if (area.width() < 2 || area.height() < 2) continue;
    const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect();
    const QImage part = shot.copy(pixels).convertToFormat(QImage::Format_ARGB32);
    const QColor ground = groundOf(part, text.colour);
    if (!ground.isValid()) {
      found.append(QStringLiteral("cannot measure the contrast of painted text %1: nothing beside its colour %2 on the picture")
                       .arg(quotedText(text.text), text.colour.name()) + where(text));
      continue;
    }
    const QColor ink = blendOver(text.colour, ground);
    if (!inkShows(part, ink, ground)) {
      // Partly scrolled out, the strip that shows may hold none of its glyphs: it is read where its
      // view shows it whole.
      if (area.width() < text.rect.width() - 2 || area.height() < text.rect.height() - 2) continue;
      found.append(QStringLiteral("cannot measure the contrast of painted text %1: its colour %2 is drawn nowhere on %3")
                       .arg(quotedText(text.text), ink.name(), ground.name()) + where(text));
      continue;
    }
    const QFontInfo info(text.font);
    const bool large = info.pixelSize() >= 24 || (info.bold() && info.pixelSize() * 3 >= 56);
    const double ratioFound = contrastRatio(ink, ground);
    if (ratioFound >= (large ? kLargePaintedTextRatio : kSmallPaintedTextRatio)) continue;
    const QString what = isPlaceholder(text.widget, text.text) ? QStringLiteral("field placeholder") : QStringLiteral("painted text");
    found.append(QStringLiteral("%1 %2 hard to read: %3 on %4, %5:1")
                     .arg(what, quotedText(text.text), ink.name(), ground.name(), QString::number(ratioFound, 'f', 2)) + where(text));
  }
  return found;
}

}  // namespace pellumo::desktop::test
