// Asks when to be reminded of a message: four presets or a custom date and time.
#pragma once

#include <QDateTime>
#include <QDialog>

class QDateTimeEdit;
class QLabel;
class QPushButton;

namespace pellumo::desktop {

class I18n;

// The due time of preset `index`: 0 → +20 min, 1 → +1 h, 2 → +3 h, anything else → tomorrow at 09:00.
[[nodiscard]] QDateTime remindPresetTime(int index, const QDateTime& now);

class RemindDialog : public QDialog {
  Q_OBJECT
 public:
  RemindDialog(const I18n& i18n, const QDateTime& now, QWidget* parent = nullptr);

  // > 0 once a time was chosen; the caller reads it after exec() whatever the result code.
  [[nodiscard]] qint64 chosenMs() const { return chosenMs_; }
  void choosePreset(int index);
  [[nodiscard]] bool customTimeValid() const;
  [[nodiscard]] QDateTimeEdit* customEditor() const { return editor_; }

 private:
  void validate();
  void acceptCustom();

  const I18n& i18n_;
  QDateTime now_;
  QDateTimeEdit* editor_ = nullptr;
  QPushButton* ok_ = nullptr;
  QLabel* hint_ = nullptr;
  qint64 chosenMs_ = 0;
};

}  // namespace pellumo::desktop
