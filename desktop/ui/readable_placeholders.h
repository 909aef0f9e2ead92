// Placeholders of fields that read on their field's ground. The style sheet draws a field's
// placeholder in its text colour at half strength, which reads at about 3:1 in the light theme;
// every field's placeholder is instead the faintest shade of that colour that still reads at 4.5:1
// on the field's own ground, in both themes and after every theme change.
// A one-line field too narrow for its whole placeholder shows it shortened at a word's end with
// "…", the whole placeholder in its tool tip, rather than cut at the field's edge.
#pragma once

#include <QObject>
#include <QString>

class QLineEdit;
class QWidget;

namespace pellumo::desktop {

// One instance per process, owned by the application object.
class ReadablePlaceholders : public QObject {
  Q_OBJECT

 public:
  static void install();
  // What the filter does to a field (a line edit or a text editor) as it is polished or its
  // colours change; fields made before install() can be given it.
  static void apply(QWidget* field);
  // The placeholder the field was given, where it shows a shortened one.
  [[nodiscard]] static QString wholePlaceholder(const QLineEdit* field);
  // The placeholder shortened to what the field's text room holds, or whole where it fits.
  static void fit(QLineEdit* field);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit ReadablePlaceholders(QObject* parent);
};

}  // namespace pellumo::desktop
