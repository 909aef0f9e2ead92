#include "desktop/ui/readable_placeholders.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

QPointer<ReadablePlaceholders>& installedPlaceholderFilter() {
  static QPointer<ReadablePlaceholders> filter;
  return filter;
}

bool hasPlaceholder(const QObject* object) {
  return qobject_cast<const QLineEdit*>(object) != nullptr || qobject_cast<const QTextEdit*>(object) != nullptr ||
         qobject_cast<const QPlainTextEdit*>(object) != nullptr;
}

// What may show behind the field's text: its own base, and the ground of what holds it, which shows
// where the field or its viewport is drawn see-through (a style sheet's transparent background).
QList<QColor> groundsOf(const QWidget* field) {
  QList<QColor> grounds;
  const QWidget* paper = field;
  if (const auto* editor = qobject_cast<const QAbstractScrollArea*>(field)) paper = editor->viewport();
  const QColor base = paper->palette().color(QPalette::Base);
  if (base.alpha() == 255) grounds.append(base);
  for (const QWidget* up = field->parentWidget(); up != nullptr; up = up->parentWidget()) {
    const QColor behind = up->palette().color(up->backgroundRole());
    if (behind.alpha() < 255) continue;
    if (!grounds.contains(behind)) grounds.append(behind);
    break;
  }
  if (grounds.isEmpty()) grounds.append(field->palette().color(QPalette::Window));
  return grounds;
}

// The field's text colour half way to its ground, as a placeholder looks, then as much stronger as
// reading it on every ground it may have needs, with a margin for the rounding of antialiased letters.
QColor placeholderFor(const QWidget* field) {
  const QList<QColor> grounds = groundsOf(field);
  const QColor ground = grounds.constFirst();
  const QColor text = field->palette().color(QPalette::Text);
  const QColor faint = QColor::fromRgbF(float((text.redF() + ground.redF()) / 2), float((text.greenF() + ground.greenF()) / 2),
                                        float((text.blueF() + ground.blueF()) / 2));
  constexpr double kReadable = 4.7;
  return readableInk(faint, grounds, kReadable);
}

// What the filter remembers of a field whose placeholder it shortened.
constexpr const char* kWholeProperty = "pellumoWholePlaceholder";
constexpr const char* kShownProperty = "pellumoShownPlaceholder";
constexpr const char* kTipProperty = "pellumoPlaceholderTip";

// The width the field draws its text in, as QLineEdit lays it out: its contents less its text
// margins, the two pixels it keeps on each side and the buttons of its shown actions.
int textRoom(const QLineEdit* field) {
  QStyleOptionFrame option;
  option.initFrom(field);
  option.rect = field->rect();
  option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
  const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
  const QMargins margins = field->textMargins();
  constexpr int kInnerMargin = 2;
  int room = contents.width() - margins.left() - margins.right() - 2 * kInnerMargin;
  for (QAction* action : field->actions()) {
    if (!action->isVisible()) continue;
    for (QObject* user : action->associatedObjects()) {
      auto* button = qobject_cast<QWidget*>(user);
      if (button != nullptr && button->parentWidget() == field && button->isVisible()) room -= button->width();
    }
  }
  return room;
}

// The longest run of whole words that fits with "…" after it, without the punctuation it ended on;
// a first word too long for the room is cut within it. Measured by fractional advances, as the
// field measures what it paints.
QString shortenedToFit(const QString& whole, const QFont& font, int room) {
  const QFontMetricsF metrics(font);
  if (metrics.horizontalAdvance(whole) <= room) return whole;
  const QString ellipsis(QChar(0x2026));
  QString best;
  for (qsizetype space = whole.indexOf(u' '); space > 0; space = whole.indexOf(u' ', space + 1)) {
    QString head = whole.left(space).trimmed();
    while (!head.isEmpty() && (head.back().isPunct() || head.back().isSpace())) head.chop(1);
    if (head.isEmpty()) continue;
    if (metrics.horizontalAdvance(head + ellipsis) > room) break;
    best = head + ellipsis;
  }
  if (!best.isEmpty()) return best;
  return metrics.elidedText(whole, Qt::ElideRight, std::max(0, room));
}

}  // namespace

ReadablePlaceholders::ReadablePlaceholders(QObject* parent) : QObject(parent) {}

void ReadablePlaceholders::install() {
  QCoreApplication* app = QCoreApplication::instance();
  if (installedPlaceholderFilter() || app == nullptr) return;
  auto* filter = new ReadablePlaceholders(app);
  installedPlaceholderFilter() = filter;
  app->installEventFilter(filter);
}

void ReadablePlaceholders::apply(QWidget* field) {
  if (field == nullptr || !hasPlaceholder(field)) return;
  const QColor wanted = placeholderFor(field);
  // Setting it changes the palette again: the second pass finds it as wanted and stops.
  if (field->palette().color(QPalette::PlaceholderText) == wanted) return;
  QPalette palette = field->palette();
  palette.setColor(QPalette::PlaceholderText, wanted);
  field->setPalette(palette);
}

QString ReadablePlaceholders::wholePlaceholder(const QLineEdit* field) {
  if (field == nullptr) return {};
  const QString shown = field->placeholderText();
  // A placeholder other than the one shortened here was set since: it is the whole one.
  if (shown != field->property(kShownProperty).toString()) return shown;
  return field->property(kWholeProperty).toString();
}

void ReadablePlaceholders::fit(QLineEdit* field) {
  if (field == nullptr) return;
  const QString whole = wholePlaceholder(field);
  const QString current = field->placeholderText();
  if (whole.isEmpty() && current.isEmpty()) return;
  const QString shown = shortenedToFit(whole, field->font(), textRoom(field));
  field->setProperty(kWholeProperty, whole);
  field->setProperty(kShownProperty, shown);
  if (shown != current) field->setPlaceholderText(shown);
  // The tool tip tells the whole placeholder while it is shortened; a tip of the field's own stays.
  const QString tip = shown == whole ? QString() : plainToRichText(whole);
  const QString ownTip = field->property(kTipProperty).toString();
  if (!field->toolTip().isEmpty() && field->toolTip() != ownTip) return;
  field->setProperty(kTipProperty, tip);
  if (field->toolTip() != tip) field->setToolTip(tip);
}

bool ReadablePlaceholders::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Polish:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
      if (hasPlaceholder(watched)) apply(static_cast<QWidget*>(watched));
      if (auto* line = qobject_cast<QLineEdit*>(watched)) fit(line);
      break;
    // Before it paints: a placeholder set since the last fit is fitted too.
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::Paint:
      if (auto* line = qobject_cast<QLineEdit*>(watched)) fit(line);
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace pellumo::desktop
