// Texts that do not fit where they are shown. A cut word reads as a fault even when the rest of a
// window is fine, so every visible button, label, field, drop-down and tab under a widget is measured
// with its own font against the room its widget gives it, and every layout against its minimum. A
// page or card that scrolls sideways, and a list held at a fixed height below what its rows need,
// cut what they hold too.
#pragma once

#include <QString>
#include <QStringList>

class QLineEdit;
class QWidget;

namespace pellumo::desktop::test {

struct FitContext {
  // Whole texts an elided label may stand for besides its own tool tip (the names of a fixture): a
  // label that shows "Ada Lovel…" where "Ada Lovelace" would fit beside it is elided without need.
  QStringList fullTexts;
  // What a user typed into an account (a bio, a region): a field may show it scrolled, as it does
  // while the user types it. Texts the program puts into a field are measured whole.
  QStringList userTexts;
  // Object names of labels and drop-downs whose design elides them at a bounded width (a call tile's name).
  QStringList elidedByDesign;
  // What a label must show whole wherever it shows it (an account's ID): elided, it reads as another.
  QStringList wholeTexts;
  // Class names of item delegates that lay out and draw a row's text as QStyledItemDelegate does
  // (painting only around it): their rows are measured like its. A list whose rows another delegate
  // paints is reported as not measured.
  QStringList plainDelegates;
};

// One line per problem under `root` (the root included): what is cut, its text, the room it has,
// the room it needs and where it sits. Empty when everything fits.
[[nodiscard]] QStringList unfitTexts(QWidget& root, const FitContext& context = {});

// Where the text of a field can show: its contents less the frame, the field's own margins and the
// buttons of its shown actions (a search icon, the clear button).
[[nodiscard]] int fieldTextRoom(const QLineEdit& field);

// A shown text in quotes, its line breaks written as "\n", for problem lines.
[[nodiscard]] QString quotedText(const QString& text);

// Where a widget sits, as the chain of class and object names from its window.
[[nodiscard]] QString widgetPath(const QWidget* widget);

}  // namespace pellumo::desktop::test
