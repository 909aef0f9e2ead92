// Fields of a right-to-left page that keep their text, placeholder and caret at one edge.
#pragma once

#include <QObject>

class QLineEdit;

namespace pellumo::desktop {

// An empty field lays its caret out left to right (the keyboard's direction) while its placeholder
// follows the page: in a right-to-left page they sat at opposite ends. Every field left at its
// default alignment is aligned to its leading edge instead, where the placeholder, the caret and
// whatever is typed then start. One instance per process, owned by the application object.
class LeadingFields : public QObject {
  Q_OBJECT

 public:
  static void install();
  // What the filter does to a field as it is polished; fields made before install() can be given it.
  static void align(QLineEdit* field);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit LeadingFields(QObject* parent);
};

}  // namespace pellumo::desktop
