// Composing an abuse report: a reason, an optional description and evidence images. It validates
// locally and hands the report on; the report flow talks to the server.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

#include "desktop/chat/dialogs/report_rules.h"

// Holds the draft of a report and presents it as a sequence of pages. A draft leaves through
// submitRequested, and the owner steers what follows with showBusy(), then showError() for another
// try or showDone() for the end. The rules can be replaced at any time while the dialog is open.
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace pellumo::desktop {

class I18n;

class ReportDialog : public QDialog {
  Q_OBJECT
 public:
  // Keeps a reference to `i18n`, which must outlive the dialog, and its own copy of the rules.
  ReportDialog(const I18n& i18n, const ReportRules& rules, QWidget* parent = nullptr);
  ~ReportDialog() override;

  void setRules(const ReportRules& rules);
  void showBusy(const QString& text);
  void showError(const QString& text);
  void showDone(const QString& text);

  // Called by the add button instead of the file dialog when set.
  std::function<QStringList()> imagePicker;

  [[nodiscard]] int currentPage() const;
  [[nodiscard]] QString description() const;
  void setDescription(const QString& text);
  [[nodiscard]] QString errorText() const;
  [[nodiscard]] QString doneText() const;
  [[nodiscard]] QString counterText() const;
  [[nodiscard]] QStringList reasonTexts() const;
  [[nodiscard]] QStringList imagePaths() const { return paths_; }

  // Takes a key from the rules, not the translated text that reasonTexts() returns.
  void chooseReason(const QString& key);
  void back();
  void submit();
  void addImages(const QStringList& paths);
  void removeImage(int index);

 signals:
  // Emitted after the local checks have passed; the description is trimmed and may be empty.
  void submitRequested(QString reason, QString description, QStringList paths);

 private:
  void updateCounter();
  void pickImages();
  void rebuildReasons();
  void rebuildEvidence();
  void applyBusyState();
  void showStatusLine(const QString& text, bool error);
  QWidget* reasonRow(const QString& key);

  const I18n& i18n_;
  ReportRules rules_;
  // The key of the chosen reason, empty until one is picked; back() does not clear it.
  QString reason_;
  // In the order of adding, without duplicates; a thumbnail's position in the grid is its index
  // here.
  QStringList paths_;
  // True from showBusy() until showError() or showDone().
  bool busy_ = false;
  QStackedWidget* stack_ = nullptr;
  QVBoxLayout* reasonList_ = nullptr;
  QLabel* reasonLabel_ = nullptr;
  QPlainTextEdit* editor_ = nullptr;
  QLabel* counter_ = nullptr;
  QLabel* evidenceLabel_ = nullptr;
  QWidget* evidenceArea_ = nullptr;
  QGridLayout* evidenceGrid_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* backButton_ = nullptr;
  QPushButton* submitButton_ = nullptr;
  QLabel* done_ = nullptr;
};

}  // namespace pellumo::desktop
