#include "desktop/ui/field_fit.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

#include "desktop/ui/readable_placeholders.h"

namespace pellumo::desktop {
namespace {

// QLineEdit's size hint is 17 "x" wide plus its frame, margins and side actions.
constexpr int kHintCharacters = 17;

class TextWholeFit : public QObject {
 public:
  TextWholeFit(QLineEdit* field, QString text, int limit) : QObject(field), field_(field), text_(std::move(text)), limit_(limit) {
    setObjectName(QStringLiteral("textWholeFit"));
    field->installEventFilter(this);
    apply();
  }

  void reset(QString text, int limit) {
    text_ = std::move(text);
    limit_ = limit;
    apply();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == field_ && (type == QEvent::Polish || type == QEvent::FontChange || type == QEvent::StyleChange ||
                              type == QEvent::Show))
      apply();
    return QObject::eventFilter(watched, event);
  }

 private:
  void apply() {
    const QString text = text_.isEmpty() ? ReadablePlaceholders::wholePlaceholder(field_) : text_;
    const QFontMetrics metrics(field_->font());
    const int frame = field_->sizeHint().width() - kHintCharacters * metrics.horizontalAdvance(QLatin1Char('x'));
    // The field elides its text by fractional advances: a pixel more than their sum, rounded up.
    int width = int(std::ceil(QFontMetricsF(field_->font()).horizontalAdvance(text))) + 1 + frame;
    if (limit_ > 0) width = std::min(width, limit_);
    if (field_->minimumWidth() != width) field_->setMinimumWidth(width);
  }

  QLineEdit* field_;
  QString text_;
  int limit_;
};

}  // namespace

void keepTextWhole(QLineEdit* field, const QString& text, int limit) {
  if (field == nullptr) return;
  // Only this file names a child so.
  if (QObject* fit = field->findChild<QObject*>(QStringLiteral("textWholeFit"), Qt::FindDirectChildrenOnly)) {
    static_cast<TextWholeFit*>(fit)->reset(text, limit);
    return;
  }
  new TextWholeFit(field, text, limit);
}

}  // namespace pellumo::desktop
