#include "desktop/ui/leading_fields.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>

#include "desktop/ui/reading_direction.h"

namespace pellumo::desktop {
namespace {

QPointer<LeadingFields>& installedFilter() {
  static QPointer<LeadingFields> filter;
  return filter;
}

}  // namespace

LeadingFields::LeadingFields(QObject* parent) : QObject(parent) {}

void LeadingFields::install() {
  QCoreApplication* app = QCoreApplication::instance();
  if (installedFilter() || app == nullptr) return;
  auto* filter = new LeadingFields(app);
  installedFilter() = filter;
  app->installEventFilter(filter);
}

void LeadingFields::align(QLineEdit* field) {
  if (field == nullptr || field->layoutDirection() != Qt::RightToLeft) return;
  // A spin box or a drop-down aligns its own field.
  QWidget* owner = field->parentWidget();
  if (qobject_cast<QAbstractSpinBox*>(owner) != nullptr || qobject_cast<QComboBox*>(owner) != nullptr) return;
  // Only the default, which means "the leading edge": a field its code centred or aligned stays.
  const Qt::Alignment alignment = field->alignment();
  if ((alignment & Qt::AlignAbsolute) || (alignment & Qt::AlignHorizontal_Mask) != Qt::AlignLeft) return;
  field->setAlignment(leadingAlignment(field, alignment));
}

bool LeadingFields::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Polish) {
    if (auto* field = qobject_cast<QLineEdit*>(watched)) align(field);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace pellumo::desktop
