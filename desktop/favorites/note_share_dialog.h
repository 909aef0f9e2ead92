// A note someone shared into a chat, shown read-only (its blocks, or its plain parts), with a
// button to save it. The dialog asks for the save and shows the outcome its owner reports back.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

#include "desktop/notes/note_share.h"
#include "desktop/notes/note_share_view.h"

class QLabel;
class QPushButton;
class QTextEdit;

namespace pellumo::desktop {

class I18n;

class NoteShareDialog : public QDialog, public NoteShareView {
  Q_OBJECT

 public:
  NoteShareDialog(const NoteShare& share, const I18n& i18n, QWidget* parent);
  ~NoteShareDialog() override;

  QWidget* widget() override { return this; }
  void setMediaResolver(std::function<QString(const QString& fileId)> resolver) override;
  void refreshMedia() override;
  void showSaved() override;
  void showError(const QString& text) override;

  [[nodiscard]] QString displayedText() const;
  [[nodiscard]] QStringList taskLineTexts() const { return taskLines_; }
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] bool blockMode() const { return blocksView_ != nullptr; }
  [[nodiscard]] QPushButton* saveButton() const { return saveButton_; }
  [[nodiscard]] QTextEdit* blocksView() const { return blocksView_; }

 signals:
  void saveClicked(const pellumo::desktop::NoteContent& content);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void requestSave();

  NoteShare share_;
  const I18n& i18n_;
  QLabel* bodyLabel_ = nullptr;
  QTextEdit* blocksView_ = nullptr;
  std::function<QString(const QString& fileId)> mediaResolver_;
  QStringList taskLines_;
  QLabel* statusLabel_ = nullptr;
  QPushButton* saveButton_ = nullptr;
};

}  // namespace pellumo::desktop
