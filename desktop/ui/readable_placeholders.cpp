#include "desktop/ui/readable_placeholders.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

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

bool ReadablePlaceholders::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Polish:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
      if (hasPlaceholder(watched)) apply(static_cast<QWidget*>(watched));
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace pellumo::desktop
