/*
 * Renders the grid icons to pixmaps for a given size, colour, pixel ratio and reading direction,
 * and keeps them current on buttons and labels. The two setter functions find or create an updater
 * object under the widget, which watches events and redraws when its remembered inputs no longer
 * match. Drawing goes through renderLineIconFor, which settles the direction, to renderLineIcon,
 * which paints. The search field's icon has no updater and is redrawn when installSearchLeadIcon
 * is called again. Other helpers place icons at the end of list rows and compose video posters.
 */
#include "desktop/ui/line_icons.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>

#include <climits>
#include <algorithm>
#include <cmath>

#include "desktop/ui/line_icon_set.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

// Both updater classes use this name, so a lookup by name must still check the type.
const QString kUpdaterName = QStringLiteral("lineIconUpdater");
// These ids refer to drawings by number, so renumbering an icon in the set has to be matched here.
constexpr int kCompassId = 11;
constexpr int kBackId = 65;
constexpr int kBackMirroredId = 66;
constexpr int kChevronRightId = 52;
constexpr int kForwardId = 60;
constexpr int kForwardMergedId = 72;
constexpr int kMagnifierId = 61;
constexpr int kPlayId = 32;

// Zero, negative, infinite and NaN ratios all become 1; NaN fails the first comparison.
qreal sanitizedDpr(qreal dpr) { return (dpr > 0 && std::isfinite(dpr)) ? dpr : 1.0; }

// Events after which an icon may need another colour, resolution or direction. Qt 6.4 has no
// DevicePixelRatioChange: a move to another screen arrives as ScreenChangeInternal.
bool refreshesIcon(QEvent::Type type) {
  switch (type) {
    case QEvent::Show:
    case QEvent::PaletteChange:
    case QEvent::Polish:
    case QEvent::LayoutDirectionChange:
    case QEvent::StyleChange:
    case QEvent::ScreenChangeInternal:
      return true;
    default:
      return false;
  }
}

// The search stops at direct children, so the updater of a label nested inside a button is not
// mistaken for the button's own.
QObject* directUpdaterChild(QObject* widget) {
  return widget->findChild<QObject*>(kUpdaterName, Qt::FindDirectChildrenOnly);
}

// Keeps a button's icon in step with its palette, screen and direction. It is a child of the
// button and is deleted with it. The icon carries two pixmaps, one for the unchecked and one for
// the checked state.
class LineIconUpdater : public QObject {
 public:
  LineIconUpdater(QAbstractButton* button, int id, int size, const QColor& checkedColor)
      : QObject(button), button_(button), id_(id), size_(size), checkedColor_(checkedColor) {
    setObjectName(kUpdaterName);
    button->installEventFilter(this);
  }
  ~LineIconUpdater() override = default;

  // Forgets the last colour and ratio so that the next refresh() draws. This is needed because
  // size and checked colour are not among the values refresh() compares. Nothing is drawn here.
  void configure(int id, int size, const QColor& checkedColor) {
    id_ = id;
    size_ = size;
    checkedColor_ = checkedColor;
    lastColor_ = QColor();
    lastDpr_ = 0;
  }

  void refresh() {
    const QColor color = button_->palette().color(QPalette::ButtonText);
    const Qt::LayoutDirection direction = button_->layoutDirection();
    const qreal dpr = button_->devicePixelRatioF();
    // Skips the work when nothing compared has changed, but still draws if the button has lost its
    // icon. The lineIconFilledOn property is not compared, so set it before calling
    // setButtonLineIcon.
    if (color == lastColor_ && dpr == lastDpr_ && id_ == lastId_ && direction == lastDirection_ && !button_->icon().isNull())
      return;
    lastColor_ = color;
    lastId_ = id_;
    lastDirection_ = direction;
    lastDpr_ = dpr;
    const bool filled = button_->property("lineIconFilledOn").toBool();
    QIcon icon;
    icon.addPixmap(renderLineIconFor(id_, size_, color, dpr, false, direction), QIcon::Normal, QIcon::Off);
    // The checked state uses its own colour if a valid one was given, otherwise the text colour.
    // It is filled only when the button's property asks for it.
    icon.addPixmap(renderLineIconFor(id_, size_, checkedColor_.isValid() ? checkedColor_ : color, dpr, filled, direction),
                   QIcon::Normal, QIcon::On);
    button_->setIcon(icon);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == button_ && refreshesIcon(event->type())) refresh();
    return QObject::eventFilter(watched, event);
  }

 private:
  QAbstractButton* button_;
  int id_;
  int size_;
  QColor checkedColor_;
  QColor lastColor_;
  int lastId_ = 1;
  Qt::LayoutDirection lastDirection_ = Qt::LeftToRight;
  // Zero never equals a real pixel ratio, so the first refresh() draws whatever the other starting
  // values are.
  qreal lastDpr_ = 0;
};

// Keeps a label's icon in the text colour of another widget, the colour source. That widget may be
// deleted before the label, hence the guarded pointer.
class LabelIconUpdater : public QObject {
 public:
  explicit LabelIconUpdater(QLabel* label) : QObject(label), label_(label) {
    setObjectName(kUpdaterName);
    label->installEventFilter(this);
  }
  ~LabelIconUpdater() override = default;

  void setColorSource(QWidget* source) {
    if (source == colorSource_) return;
    // The label's own filter, installed by the constructor, must stay in place because it reports
    // direction changes. So it is neither removed here nor installed a second time below.
    if (colorSource_ && colorSource_ != label_) colorSource_->removeEventFilter(this);
    colorSource_ = source;
    if (source != label_) source->installEventFilter(this);
    key_.clear();
  }

  void configure(int id, int size) {
    id_ = id;
    size_ = size;
    key_.clear();
  }

  void render() {
    // Nothing is drawn before configure() has set a size, or once the colour source is gone; in
    // that case the last pixmap stays.
    if (size_ <= 0 || !colorSource_) return;
    const QColor color = colorSource_->palette().color(QPalette::WindowText);
    const qreal dpr = label_->devicePixelRatioF();
    const Qt::LayoutDirection direction = label_->layoutDirection();
    const bool mirrored = direction == Qt::RightToLeft && lineIconPointsAlongReading(id_);
    // Holds the inputs of the last drawing, for example 52|#000000|16|2|0. It stores whether the
    // icon is mirrored rather than the direction, so turning the page does not redraw an icon that
    // looks the same both ways.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(id_)
                            .arg(color.name())
                            .arg(size_)
                            .arg(dpr, 0, 'g', -1)
                            .arg(mirrored ? 1 : 0);
    if (key == key_) return;
    key_ = key;
    label_->setFixedSize(size_, size_);
    label_->setPixmap(renderLineIconFor(id_, size_, color, dpr, false, direction));
  }

  [[nodiscard]] const QString& key() const { return key_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The source reports colour, style and screen changes. The label itself counts only for a
    // change of direction, unless it is its own source.
    const bool fromSource = colorSource_ && watched == colorSource_.data() && refreshesIcon(event->type());
    const bool turned = watched == label_ && event->type() == QEvent::LayoutDirectionChange;
    if (fromSource || turned) render();
    return QObject::eventFilter(watched, event);
  }

 private:
  QLabel* label_;
  QPointer<QWidget> colorSource_;
  int id_ = 1;
  int size_ = 0;
  QString key_;
};

}  // namespace

// Rounds to the nearest device pixel, halves away from zero: 15 at ratio 1.5 is 22.5 and gives 23.
// A result that is not finite gives 0, and the limits keep the cast to int defined for huge
// values.
int lineIconDeviceSize(qreal logical, qreal dpr) {
  const double device = std::round(static_cast<double>(logical) * static_cast<double>(dpr));
  if (!std::isfinite(device)) return 0;
  if (device >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (device <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(device);
}

QPixmap renderLineIcon(int id, int size, const QColor& color, qreal dpr, bool filled) {
  if (size <= 0) return QPixmap();
  dpr = sanitizedDpr(dpr);
  const int device = lineIconDeviceSize(size, dpr);
  if (device <= 0) return QPixmap();
  QPixmap pixmap(device, device);
  pixmap.setDevicePixelRatio(dpr);
  // A new pixmap has undefined content. The transparent fill also provides the alpha channel that
  // the cut-out edges of the filled cubes need.
  pixmap.fill(Qt::transparent);

  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Maps the 24-unit grid to the logical size. At size 16 the factor is two thirds, so the 1.8 pen
  // comes out 1.2 wide.
  painter.scale(size / 24.0, size / 24.0);
  QColor opaque = color;
  opaque.setAlpha(255);
  painter.setPen(QPen(QBrush(opaque), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The compass keeps an open ring, because its needle has the pen's colour and would vanish on a
  // filled disc.
  painter.setBrush(filled && id != kCompassId ? QBrush(opaque, Qt::SolidPattern) : QBrush(Qt::NoBrush));
  paintLineIcon(painter, id);
  if (color.alpha() <= 254) {
    // One alpha pass over the whole icon, so crossing strokes do not darken.
    painter.resetTransform();
    // This mode multiplies the alpha already drawn by the alpha of the fill, so only the colour's
    // transparency matters here. The transform is reset first because under the grid scale a
    // 16-unit rectangle would cover only about 10.7 units.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(QRectF(0, 0, size, size), color);
  }
  painter.end();
  return pixmap;
}

// Icon 66 is left out because it is already the mirrored back arrow; asked for directly, it looks
// the same in both directions.
bool lineIconPointsAlongReading(int id) {
  return id == kChevronRightId || id == kBackId || id == kForwardId || id == kForwardMergedId;
}

QPixmap renderLineIconFor(int id, int size, const QColor& color, qreal dpr, bool filled, Qt::LayoutDirection direction) {
  if (direction != Qt::RightToLeft || !lineIconPointsAlongReading(id)) return renderLineIcon(id, size, color, dpr, filled);
  // The back arrow has a drawing of its own for right to left.
  if (id == kBackId) return renderLineIcon(kBackMirroredId, size, color, dpr, filled);
  const QPixmap pixmap = renderLineIcon(id, size, color, dpr, filled);
  if (pixmap.isNull()) return pixmap;
  QImage image = pixmap.toImage().mirrored(true, false);
  // Without the ratio, a 32-pixel image meant for a 16-unit icon would show at twice its size.
  image.setDevicePixelRatio(pixmap.devicePixelRatio());
  return QPixmap::fromImage(image);
}

void setButtonLineIcon(QAbstractButton* button, int id, int size, const QColor& checkedColor) {
  if (button == nullptr) return;
  button->setText(QString());
  button->setIconSize(QSize(size, size));
  // Which drawing it shows, for checks that read a direction-bound icon (a chevron) back.
  button->setProperty("lineIcon", id);
  // The updater classes have no Q_OBJECT macro, so qobject_cast cannot be used. Reusing the one
  // found keeps repeated calls from stacking event filters.
  auto* updater = dynamic_cast<LineIconUpdater*>(directUpdaterChild(button));
  if (updater != nullptr) {
    updater->configure(id, size, checkedColor);
  } else {
    updater = new LineIconUpdater(button, id, size, checkedColor);
  }
  // Polishing may change the palette, so it comes before the colour is read. If the filter has
  // already redrawn during the polish, the call below finds nothing to do.
  button->ensurePolished();
  updater->refresh();
}

void setLabelLineIcon(QLabel* label, int id, int size, QWidget* colorSource) {
  if (label == nullptr || colorSource == nullptr) return;
  label->setProperty("lineIcon", id);
  auto* updater = dynamic_cast<LabelIconUpdater*>(directUpdaterChild(label));
  if (updater == nullptr) updater = new LabelIconUpdater(label);
  updater->setColorSource(colorSource);
  // A new updater still has size 0 here, so a polish event that reaches it draws nothing; the
  // first drawing comes from render() below, with the final palette.
  colorSource->ensurePolished();
  updater->configure(id, size);
  updater->render();
}

// Makes a 16-unit icon, either a finer magnifier drawn here with a 1.0 pen or icon 61 at 15 units.
// Right to left shifts the glyph and does not mirror it.
QIcon searchLeadIcon(const QColor& color, qreal dpr, Qt::LayoutDirection direction, bool drawn) {
  dpr = sanitizedDpr(dpr);
  const int device = lineIconDeviceSize(16, dpr);
  QPixmap pixmap(device, device);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  const bool rtl = direction == Qt::RightToLeft;
  QPainter painter(&pixmap);
  if (drawn) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(rtl ? 1.5 : -0.5, 1.5);
    painter.setPen(QPen(QBrush(color), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawEllipse(QRectF(2.5, 2.5, 9, 9));
    painter.drawLine(QPointF(10.2, 10.2), QPointF(13.1, 13.1));
  } else {
    // Left to right, the shift of -1.5 cuts off empty margin only: the ring's outer edge is about
    // 1.6 units into the 15-unit drawing.
    painter.drawPixmap(QPointF(rtl ? 2.5 : -1.5, 1.0), renderLineIcon(kMagnifierId, 15, color, dpr, false));
  }
  painter.end();
  QIcon icon(pixmap);
  // The action is disabled; its icon must not look greyed.
  icon.addPixmap(pixmap, QIcon::Disabled, QIcon::Off);
  return icon;
}

void installSearchLeadIcon(QLineEdit* edit, bool drawn) {
  if (edit == nullptr) return;
  // The object name marks the action made by an earlier call, so calling again updates the icon
  // and margins without adding another.
  auto* action = edit->findChild<QAction*>(QStringLiteral("searchLeadIcon"));
  if (action == nullptr) {
    action = new QAction(edit);
    action->setObjectName(QStringLiteral("searchLeadIcon"));
    action->setEnabled(false);
    edit->addAction(action, QLineEdit::LeadingPosition);
    edit->setProperty("searchLead", true);
  }
  const bool rtl = edit->layoutDirection() == Qt::RightToLeft;
  // The negative margin on the leading side draws the text 8 pixels closer to the icon: left in a
  // left-to-right field, right otherwise.
  edit->setTextMargins(rtl ? 0 : -8, 0, rtl ? -8 : 0, 0);
  const QPalette& pal = edit->palette();
  // The theme counts as dark when the window colour is darker than the text on it.
  const bool dark = pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
  action->setIcon(searchLeadIcon(themeColor(dark).leadIcon, edit->devicePixelRatioF(), edit->layoutDirection(), drawn));
}

// A null pixmap takes the row's widget away. Otherwise a new container replaces the one before,
// and the list takes ownership of it along with its label and layout.
void setTrailingIcon(QListWidget* list, QListWidgetItem* item, const QPixmap& pixmap) {
  if (list == nullptr || item == nullptr) return;
  if (pixmap.isNull()) {
    list->removeItemWidget(item);
    return;
  }
  auto* container = new QWidget;
  // Clicks and hovering pass through to the row beneath.
  container->setAttribute(Qt::WA_TransparentForMouseEvents);
  container->setAttribute(Qt::WA_TranslucentBackground);
  auto* label = new QLabel(container);
  label->setObjectName(QStringLiteral("trailingIcon"));
  label->setPixmap(pixmap);
  auto* layout = new QHBoxLayout(container);
  layout->setContentsMargins(0, 0, 12, 0);
  layout->addStretch(1);
  layout->addWidget(label, 0, Qt::AlignVCenter);
  list->setItemWidget(item, container);
}

// Finds the label by the name setTrailingIcon gives it; a row without such a widget yields a null
// pixmap.
QPixmap trailingIconPixmap(QListWidget* list, QListWidgetItem* item) {
  if (list == nullptr || item == nullptr) return QPixmap();
  QWidget* widget = list->itemWidget(item);
  if (widget == nullptr) return QPixmap();
  auto* label = widget->findChild<QLabel*>(QStringLiteral("trailingIcon"));
  return label != nullptr ? label->pixmap() : QPixmap();
}

QPixmap videoThumbnailPixmap(const QImage& frame, QSize size, qreal dpr, const QString& duration) {
  if (size.isEmpty()) return QPixmap();
  dpr = sanitizedDpr(dpr);
  const QSize device(lineIconDeviceSize(size.width(), dpr), lineIconDeviceSize(size.height(), dpr));
  if (device.isEmpty()) return QPixmap();
  QImage poster;
  if (frame.isNull()) {
    poster = QImage(device, QImage::Format_ARGB32_Premultiplied);
    poster.fill(Qt::black);
  } else {
    // Scales until the frame covers the whole area, then cuts equally from both sides. A 400 x 200
    // frame for 100 x 100 becomes 200 x 100, so dx is 50 and the middle 100 columns are kept.
    const QImage scaled = frame.scaled(device, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const int dx = (scaled.width() - device.width()) / 2;
    const int dy = (scaled.height() - device.height()) / 2;
    poster = scaled.copy(dx, dy, device.width(), device.height());
  }
  QPixmap pixmap = QPixmap::fromImage(poster);
  pixmap.setDevicePixelRatio(dpr);

  // The painter works in logical units once the ratio is set, so the pixel size is divided back.
  const qreal w = pixmap.width() / dpr;
  const qreal h = pixmap.height() / dpr;
  const QPointF centre(w / 2, h / 2);
  // The disc is 40 percent of the shorter side but at least 20: a side of 100 gives 40, a side of
  // 30 gives 20 rather than 12.
  const qreal d = std::max(std::min(w, h) * 0.4, 20.0);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(QBrush(QColor(255, 255, 255, 230)), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter.setBrush(QColor(0, 0, 0, 110));
  painter.drawEllipse(centre, d / 2, d / 2);
  const int s = static_cast<int>(std::floor(0.6 * d + 0.5));
  // The triangle's centre of mass lies slightly left of the grid's middle, so it is moved right by
  // 0.04 of the disc, 1.6 units for a disc of 40.
  painter.drawPixmap(QPointF(centre.x() - s / 2.0 + 0.04 * d, centre.y() - s / 2.0),
                     renderLineIcon(kPlayId, s, Qt::white, dpr, false));
  if (!duration.isEmpty()) {
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    // The top corner: the bottom one carries the message's time, as on a picture.
    const int flags = Qt::AlignLeft | Qt::AlignTop;
    // The width and height stop at zero, so a very small thumbnail does not produce a negative
    // box.
    const QRectF box(8, 4, std::max(0.0, w - 16), std::max(0.0, h - 8));
    // The dark copy goes first, one unit down and right, as a shadow that keeps the white text
    // readable on a bright frame.
    painter.setPen(QColor(0, 0, 0, 140));
    painter.drawText(box.translated(1, 1), flags, duration);
    painter.setPen(Qt::white);
    painter.drawText(box, flags, duration);
  }
  painter.end();
  return pixmap;
}

}  // namespace pellumo::desktop
