// The window in which the user writes one note. Changes are stored one second after the last one
// and when the window closes; dialogs, uploads and file paths come from the owner's hooks.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QWidget>

#include "desktop/notes/note_document.h"
#include "desktop/notes/note_editor_hooks.h"

class QAbstractButton;
class QLabel;
class QTimer;
class QToolButton;

namespace pellumo::desktop {

class I18n;
class NoteTextEdit;
struct NoteStore;

class NoteEditorWindow : public QWidget {
  Q_OBJECT
 public:
  NoteEditorWindow(const NoteStore& store, const I18n& i18n, NoteEditorHooks hooks, qlonglong localId,
                   QWidget* parent = nullptr);

  [[nodiscard]] qint64 localId() const { return localId_; }
  [[nodiscard]] int version() const { return version_; }
  [[nodiscard]] bool isDirty() const { return dirty_; }
  [[nodiscard]] QStringList tags() const { return tags_; }
  [[nodiscard]] NoteTextEdit* textEdit() const { return edit_; }
  [[nodiscard]] int pendingUploads() const { return pendingUploads_; }

  [[nodiscard]] bool save();
  void saveIfDirty();
  void reloadIfChanged();
  // Renders again the cards of one file (all cards when empty); the note stays unchanged.
  void refreshMedia(const QString& fileId = QString());
  void insertFiles(NoteInsertKind kind);
  void showStatus(const QString& text);
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QJsonArray blocks() const;
  [[nodiscard]] QAbstractButton* toolButton(const QString& key) const { return tools_.value(key); }

  void requestSend();
  void saveAsImage();
  void editTags();
  void removeNote();
  [[nodiscard]] QImage renderImage(int width) const;
  // Closing because the account leaves: nothing is asked, and what cannot be saved is kept apart.
  void closeForTeardown();
  // The note became a copy elsewhere (a conflict of the synchronisation): go on editing the copy.
  void moveToNote(qint64 localId, int version);

  [[nodiscard]] NoteDocStyle docStyle() const;
  [[nodiscard]] int objectWidth() const;
  [[nodiscard]] QImage renderObject(const QJsonObject& block, int width) const;
  [[nodiscard]] NoteObjectRenderer renderer() const;

 signals:
  void written();
  void sendRequested(qlonglong localId);
  void objectOpenRequested(const QJsonObject& block);
  void localIdAssigned(qlonglong localId);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildToolRow(QWidget* row);
  QToolButton* addTool(QWidget* row, const QString& key, const QString& tooltipKey);
  void updateToolStates();
  void makeRedoIcon();
  void loadFromStore();
  void onContentsChange(int from, int removed, int added);
  void onDocumentChanged();
  void updateTitle();
  [[nodiscard]] int storeNow();
  void applyList(NoteListKind kind);
  void applyCharStyle(int style);
  void applyBlockStyle(int style);
  void insertDividerHere();
  void insertTimeHere();
  void onUploadDone(const QString& path, const QString& type, const NoteUploadResult& result);
  // Hooks run nested dialogs: while one runs, reloads wait and the window is not closed under it.
  void beginHook() { ++busy_; }
  void endHook();
  // A write of this window went to a store that writes in the background.
  void noteWritten();

  const NoteStore& store_;
  const I18n& i18n_;
  NoteEditorHooks hooks_;
  qint64 localId_ = 0;
  int version_ = 0;
  QStringList tags_;
  bool dirty_ = false;
  bool applying_ = false;
  bool teardown_ = false;
  // Written in the background and not yet known to be in the file.
  bool awaitingDisk_ = false;
  int pendingUploads_ = 0;
  int busy_ = 0;
  bool reloadPending_ = false;
  int lastCode_ = 0;
  int changeFrom_ = -1;
  int changeTo_ = -1;
  int renderedWidth_ = -1;
  NoteTextEdit* edit_ = nullptr;
  QTimer* autosaveTimer_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QTimer* statusTimer_ = nullptr;
  QTimer* resizeTimer_ = nullptr;
  QHash<QString, QAbstractButton*> tools_;
};

}  // namespace pellumo::desktop
