// The note editor window offscreen: storing, closing, reloading, the text area, cards, the tool
// row, attachments and the menu actions, with stand-in hooks; and its gallery pictures.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/notes/note_blocks.h"
#include "desktop/notes/note_document.h"
#include "desktop/notes/note_document_layout.h"
#include "desktop/notes/note_editor_window.h"
#include "desktop/notes/note_object_card.h"
#include "desktop/notes/note_operations.h"
#include "desktop/notes/note_pictures.h"
#include "desktop/notes/note_store.h"
#include "desktop/notes/note_text_edit.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/picture_loader.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"
#include "tests/desktop/notes/notes_test_support.h"
#include "tests/support/gallery.h"
#include "tests/support/hostile_pictures.h"

namespace pellumo::desktop::test {
namespace {

// Opens note editor windows on a store in a temporary folder and drives them with key events, tool
// clicks and direct calls. Hooks made of lambdas answer in place of dialogs, file pickers and
// uploads, often keeping a counter or a callback the test uses later. Results are checked twice
// over: in the window's text, status and buttons, and in the notes read back from the store. A
// window that closes deletes itself later, so tests hold it in a QPointer and send the deferred
// deletions before checking that it is gone.
class NoteEditor : public ::testing::Test {
 protected:
  // The store gets its path in SetUp, where a folder that could not be made can stop the test;
  // gtest's ASSERT macros cannot be used in a constructor.
  NoteEditor() : store(QString()) { qtApp(); }

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    store.path = dir.filePath(QStringLiteral("notes.json"));
    ASSERT_TRUE(i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
    PlainTextLabels::install();
  }
  // Deletes the windows before the store and translations they were built with are destroyed. A
  // window that has already gone left a null pointer here, and deleting null does nothing.
  void TearDown() override {
    for (const QPointer<NoteEditorWindow>& w : windows) delete w.data();
  }

  // A local id of 0 opens a new note, any other the stored one. The window is recorded for
  // TearDown, and pending events run before the test starts typing.
  NoteEditorWindow* open(qint64 localId, NoteEditorHooks hooks = {}) {
    auto* window = new NoteEditorWindow(store, i18n, std::move(hooks), localId);
    windows.append(window);
    window->show();
    QCoreApplication::processEvents();
    return window;
  }

  // Stores a new note and returns its local id. It uses EXPECT because ASSERT needs a function
  // that returns nothing.
  qint64 storeText(const QString& text) {
    NoteKey key;
    EXPECT_EQ(saveNote(store, blockContent(text), std::nullopt, &key), kNoteSaved);
    return key.localId;
  }

  // Reads the store again on each call, so a test sees what was stored and not what the window
  // holds.
  QList<Note> notes() const { return loadNotesSorted(store); }

  static void type(NoteEditorWindow* window, const QString& text) {
    QTest::keyClicks(window->textEdit(), text);
  }

  // Declared first and so destroyed last: the folder is removed only after the store that uses it
  // is gone.
  QTemporaryDir dir;
  NoteStore store;
  I18n i18n;
  // QPointer turns null when a window deletes itself, which keeps TearDown from deleting it a
  // second time.
  QList<QPointer<NoteEditorWindow>> windows;
};

// A new note that stays empty leaves no trace and emits nothing. One with text is stored by the
// close, with exactly one id assigned and one written signal.
TEST_F(NoteEditor, NewNoteStoresOnceOnCloseAndNothingWhenEmpty) {
  NoteEditorWindow* empty = open(0);
  int emptySignals = 0;
  QObject::connect(empty, &NoteEditorWindow::written, [&] { ++emptySignals; });
  empty->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(emptySignals, 0);
  EXPECT_TRUE(notes().isEmpty());

  NoteEditorWindow* window = open(0);
  QList<qlonglong> assigned;
  int written = 0;
  QObject::connect(window, &NoteEditorWindow::localIdAssigned, [&](qlonglong id) { assigned << id; });
  QObject::connect(window, &NoteEditorWindow::written, [&] { ++written; });
  type(window, QStringLiteral("Shopping"));
  // The title follows the typing at once, before anything has been stored.
  EXPECT_TRUE(window->isDirty());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Shopping"));
  window->close();
  ASSERT_EQ(notes().size(), 1);
  EXPECT_EQ(blocksTitle(notes().first().blocks), QStringLiteral("Shopping"));
  // Comparing the whole list also proves that the id was announced only once.
  EXPECT_EQ(assigned, QList<qlonglong>{notes().first().id});
  EXPECT_EQ(written, 1);
}

TEST_F(NoteEditor, EmptiedStoredNoteIsDeletedOnClose) {
  const qint64 id = storeText(QStringLiteral("gone soon"));
  NoteEditorWindow* window = open(id);
  int written = 0;
  QObject::connect(window, &NoteEditorWindow::written, [&] { ++written; });
  window->textEdit()->selectAll();
  QTest::keyClick(window->textEdit(), Qt::Key_Delete);
  // Saving an emptied note succeeds but keeps the stored one, so clearing the text for a moment
  // loses nothing. Only the close deletes it, and written is emitted once over both steps.
  EXPECT_TRUE(window->save());
  EXPECT_EQ(notes().size(), 1);
  window->close();
  EXPECT_TRUE(notes().isEmpty());
  EXPECT_EQ(written, 1);
}

TEST_F(NoteEditor, StoredVersionMovedOnMakesAConflictCopy) {
  const qint64 id = storeText(QStringLiteral("base"));
  NoteEditorWindow* window = open(id);
  // Stands for a change arriving from another device: the stored note moves on while the window
  // still shows the version it loaded.
  ASSERT_TRUE(upsertNote(store, id, blockContent(QStringLiteral("from the phone")), 5));
  QTextCursor cursor = window->textEdit()->textCursor();
  // The cursor starts at the beginning of a loaded note, so it is moved to the end to make the
  // text "base mine".
  cursor.movePosition(QTextCursor::End);
  window->textEdit()->setTextCursor(cursor);
  type(window, QStringLiteral(" mine"));
  ASSERT_TRUE(window->save());
  // The window goes on with the copy under a new id, so later saves leave the other device's text
  // alone. Both notes are in the store.
  EXPECT_NE(window->localId(), id);
  EXPECT_EQ(window->statusText(), QStringLiteral("Conflict copy"));
  const QList<Note> all = notes();
  ASSERT_EQ(all.size(), 2);
  QStringList titles;
  for (const Note& note : all) titles << note.title;
  EXPECT_TRUE(titles.contains(QStringLiteral("base mine (copy on this device)"))) << titles.join('|').toStdString();
}

TEST_F(NoteEditor, ReloadKeepsUnsavedEditsAndOtherwiseFollowsTheStore) {
  const qint64 id = storeText(QStringLiteral("a long first text"));
  NoteEditorWindow* window = open(id);
  QTextCursor cursor = window->textEdit()->textCursor();
  cursor.movePosition(QTextCursor::End);
  window->textEdit()->setTextCursor(cursor);
  ASSERT_TRUE(upsertNote(store, id, blockContent(QStringLiteral("short")), 5));
  window->reloadIfChanged();
  EXPECT_EQ(window->textEdit()->toPlainText(), QStringLiteral("short"));
  // The cursor stood at 17, behind the last letter of the old text. The new text has only 5
  // characters, so the position is pulled back to its end.
  EXPECT_EQ(window->textEdit()->textCursor().position(), 5);

  // Typed at position 5, which gives "short!" and makes the window dirty; from here a reload must
  // leave the text as it is.
  type(window, QStringLiteral("!"));
  ASSERT_TRUE(upsertNote(store, id, blockContent(QStringLiteral("newer")), 6));
  window->reloadIfChanged();
  EXPECT_EQ(window->textEdit()->toPlainText(), QStringLiteral("short!"));

  // The stored note goes while the window has unsaved edits. Saving and reloading in that state
  // have to run through; no result is checked after them.
  EXPECT_TRUE(removeNote(store, id));
  window->saveIfDirty();
  window->reloadIfChanged();
}

TEST_F(NoteEditor, NoteDeletedElsewhereClosesTheWindow) {
  const qint64 id = storeText(QStringLiteral("x"));
  QPointer<NoteEditorWindow> window = open(id);
  ASSERT_TRUE(removeNote(store, id));
  window->reloadIfChanged();
  // Qt runs deferred deletions when control returns to the event loop, which a test body never
  // does, so they are sent by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

TEST_F(NoteEditor, FailedStoreRefusesAUserCloseAndKeepsTheTextOnTeardown) {
  const qint64 id = storeText(QStringLiteral("start"));
  int asked = 0;
  NoteEditorHooks hooks;
  // Answers no to every question and counts them, so a close that asks must leave the window open.
  hooks.confirm = [&](const QString&) {
    ++asked;
    return false;
  };
  QPointer<NoteEditorWindow> window = open(id, hooks);
  // Past the limit of one block: the store refuses it.
  window->textEdit()->insertPlainText(QString(kNoteMaxBlockText + 10, QLatin1Char('x')));
  EXPECT_FALSE(window->save());
  EXPECT_EQ(window->statusText(), i18n.tr(QStringLiteral("notes.cloud_saveFailed")));
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(window.isNull());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(window->isVisible());

  // The hook would still say no, but a teardown closes the window anyway. The refused text is kept
  // in a second note, so the store then holds two.
  window->closeForTeardown();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  const QList<Note> all = notes();
  ASSERT_EQ(all.size(), 2);
  bool kept = false;
  // Looks for a run of x as long as one block may hold, ten fewer than were inserted, so text cut
  // or split at the limit still counts as kept.
  for (const Note& note : all) kept |= blocksPlainText(note.blocks).contains(QString(kNoteMaxBlockText, QLatin1Char('x')));
  EXPECT_TRUE(kept);
}

// Written in the background: closing waits for the file, and a write it did not take is asked
// about like a save that failed.
TEST_F(NoteEditor, ClosingWaitsForABackgroundWriteAndAsksWhenItFailed) {
  // A plain file stands where the store's path needs a folder, so every write below it fails until
  // the file is removed.
  const QString blocker = dir.filePath(QStringLiteral("blocked"));
  writeFile(blocker, "a file, not a folder");
  NoteStore background(dir.filePath(QStringLiteral("blocked/notes.json")), NoteWrites::inBackground);
  QStringList asked;
  NoteEditorHooks hooks;
  hooks.confirm = [&](const QString& question) {
    asked.append(question);
    return false;
  };
  // Built by hand because it uses its own store. It is not in the fixture's list, so TearDown does
  // not delete it.
  QPointer<NoteEditorWindow> window = new NoteEditorWindow(background, i18n, hooks, 0);
  window->show();
  type(window, QStringLiteral("typed text"));
  // With background writes, a successful save means that the store took the note, not that the
  // file has it: the window is clean and the note can be read although nothing could be written.
  ASSERT_TRUE(window->save());
  EXPECT_FALSE(window->isDirty());
  ASSERT_EQ(loadNotesSorted(background).size(), 1);
  // The failure is only known once the worker has tried, so the test waits for the status line to
  // tell it.
  ASSERT_TRUE(testing::TestPeer::waitFor(
      [&] { return window->statusText() == i18n.tr(QStringLiteral("note.saveFailed")); }, 3000));

  // This close finds the failed write, asks once, gets no for an answer and leaves the window
  // open.
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(window.isNull());
  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(asked.size(), 1);

  // With the file out of the way the next close can write, so it succeeds without another question
  // and the count stays at one.
  ASSERT_TRUE(QFile::remove(blocker));
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(asked.size(), 1);
  // A second store on the same path has to read the file, which shows that the text reached the
  // disk and not only the first store's memory.
  NoteStore reader(background.path);
  const QList<Note> read = loadNotesSorted(reader);
  ASSERT_EQ(read.size(), 1);
  EXPECT_EQ(read[0].body, QStringLiteral("typed text"));
}

TEST_F(NoteEditor, NoteDeletedWhileTheDeleteQuestionIsOpen) {
  const qint64 id = storeText(QStringLiteral("x"));
  QPointer<NoteEditorWindow> window;
  NoteEditorHooks hooks;
  // Runs while removeNote is still waiting for the answer, so code of the window is on the call
  // stack.
  hooks.confirm = [&](const QString&) {
    // Meanwhile the synchronisation removes the note and tells every editor.
    EXPECT_TRUE(removeNote(store, id));
    window->reloadIfChanged();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The reload would normally close and delete the window here. It has to live until the
    // question returns, or removeNote would go on in a deleted object.
    EXPECT_FALSE(window.isNull());
    return true;
  };
  window = open(id, hooks);
  window->removeNote();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(notes().isEmpty());
}

TEST_F(NoteEditor, DeleteUsesTheShownVersionAndAsksAgainAfterAChange) {
  const qint64 id = storeText(QStringLiteral("mine"));
  QStringList questions;
  QPointer<NoteEditorWindow> window;
  NoteEditorHooks hooks;
  // The note changes while the first question is open. The delete then no longer matches the
  // stored version, so a second question must come, showing the new text.
  hooks.confirm = [&](const QString& question) {
    questions << question;
    if (questions.size() == 1) {
      EXPECT_TRUE(upsertNote(store, id, blockContent(QStringLiteral("theirs")), 9).has_value());
    }
    // Says yes to the first two questions and no to a third, so a window that kept asking would
    // end in a failed check instead of a loop.
    return questions.size() < 3;
  };
  window = open(id, hooks);
  window->removeNote();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(questions.size(), 2);
  EXPECT_TRUE(questions.at(1).contains(QStringLiteral("theirs")));
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(notes().isEmpty());
}

TEST_F(NoteEditor, RefreshingCardsLeavesTheNoteAlone) {
  NoteContent content;
  content.blocks = QJsonArray{textBlock(QStringLiteral("t")),
                              QJsonObject{{"id", "i"}, {"type", "image"}, {"file_id", "f1"}}};
  NoteKey key;
  ASSERT_EQ(saveNote(store, content, std::nullopt, &key), kNoteSaved);
  int asked = 0;
  NoteEditorHooks hooks;
  hooks.mediaPath = [&](const QString&) {
    ++asked;
    return QString();
  };
  NoteEditorWindow* window = open(key.localId, hooks);
  // Opening the note already draws the card and asks for its file, so the counter is read after
  // that.
  const int before = asked;
  // The three calls cover the file the note uses, one it does not use, and all files at once. None
  // of them may count as an edit.
  window->refreshMedia(QStringLiteral("f1"));
  window->refreshMedia(QStringLiteral("other"));
  window->refreshMedia();
  EXPECT_FALSE(window->isDirty());
  EXPECT_FALSE(window->textEdit()->document()->isUndoAvailable());
  EXPECT_GT(asked, before);
  // Gives any delayed save time to run; the version must still be the one from the first save.
  QTest::qWait(1100);
  EXPECT_EQ(notes().first().version, key.version);
}

TEST_F(NoteEditor, PasteTakesPlainTextOnly) {
  NoteEditorWindow* window = open(0);
  QMimeData markdown;
  // The clipboard offers the same words as Markdown and as plain text. Read as Markdown they would
  // become a picture and a link; the plain text has to go in letter for letter.
  markdown.setData(QStringLiteral("text/markdown"), QByteArray("<img src=\"file:///etc/hostname\"> [x](file:///)"));
  markdown.setText(QStringLiteral("<img src=\"file:///etc/hostname\"> [x](file:///)"));
  window->textEdit()->insertFromMimeData(&markdown);
  QMimeData html;
  html.setHtml(QStringLiteral("<b>bold</b><a href=\"file:///\">link</a>"));
  html.setText(QStringLiteral("boldlink"));
  window->textEdit()->insertFromMimeData(&html);
  EXPECT_EQ(window->textEdit()->toPlainText(),
            QStringLiteral("<img src=\"file:///etc/hostname\"> [x](file:///)boldlink"));
  // In toHtml typed angle brackets are escaped, so these tags would appear only for a real picture
  // or link.
  const QString out = window->textEdit()->document()->toHtml();
  EXPECT_FALSE(out.contains(QStringLiteral("<img")));
  EXPECT_FALSE(out.contains(QStringLiteral("<a ")));
}

// One typed letter must be laid out in place rather than by laying out all 400 blocks. The
// layout's own counter shows it, and the unmoved last block shows that the positions stayed right.
TEST_F(NoteEditor, AKeystrokeInALongNoteIsLaidOutInPlaceAndStored) {
  NoteContent content;
  for (int i = 0; i < 400; ++i) content.blocks.append(textBlock(QStringLiteral("line %1").arg(i)));
  NoteKey key;
  ASSERT_EQ(saveNote(store, content, std::nullopt, &key), kNoteSaved);
  NoteEditorWindow* window = open(key.localId);
  NoteTextEdit* edit = window->textEdit();
  (void)edit->document()->documentLayout()->documentSize();
  const qreal lastTop = edit->document()->documentLayout()->blockBoundingRect(edit->document()->lastBlock()).top();
  QTextCursor cursor(edit->document()->findBlockByNumber(200));
  cursor.movePosition(QTextCursor::EndOfBlock);
  edit->setTextCursor(cursor);
  const int before = noteLayoutInPlaceEdits(edit->document());
  type(window, QStringLiteral("!"));
  EXPECT_EQ(noteLayoutInPlaceEdits(edit->document()), before + 1);
  // The letter does not make its line wrap or grow, so nothing below it may move.
  EXPECT_EQ(edit->document()->documentLayout()->blockBoundingRect(edit->document()->lastBlock()).top(), lastTop);
  window->close();
  ASSERT_EQ(notes().size(), 1);
  EXPECT_EQ(noteBlocks(notes().at(0)).at(200).toObject().value("runs").toArray().at(0).toObject().value("text").toString(),
            QStringLiteral("line 200!"));
}

TEST_F(NoteEditor, ReturnEndsListsAndLeavesHeadings) {
  NoteContent content;
  content.blocks = QJsonArray{QJsonObject{{"id", "h"}, {"type", "heading"}, {"level", 1}, {"text", "Title"}},
                              QJsonObject{{"id", "t"}, {"type", "todo"}, {"text", ""}, {"checked", false}}};
  NoteKey key;
  ASSERT_EQ(saveNote(store, content, std::nullopt, &key), kNoteSaved);
  NoteEditorWindow* window = open(key.localId);
  NoteTextEdit* edit = window->textEdit();
  QTextCursor cursor(edit->document()->lastBlock());
  edit->setTextCursor(cursor);
  // Return in an empty item ends the list instead of adding another item: the block count stays at
  // 2 and the block is a plain paragraph.
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(edit->document()->blockCount(), 2);
  EXPECT_EQ(edit->document()->lastBlock().textList(), nullptr);

  cursor = QTextCursor(edit->document()->begin());
  cursor.movePosition(QTextCursor::EndOfBlock);
  edit->setTextCursor(cursor);
  QTest::keyClick(edit, Qt::Key_Return);
  // A heading does not carry on to the next line. The new block has no heading level, and text
  // typed there starts at the body size of 16 pixels without bold.
  EXPECT_EQ(edit->textCursor().block().blockFormat().headingLevel(), 0);
  EXPECT_EQ(edit->textCursor().charFormat().property(QTextFormat::FontPixelSize).toInt(), 16);
  EXPECT_EQ(window->toolButton(QStringLiteral("bold"))->isChecked(), false);

  cursor = QTextCursor(edit->document()->begin());
  // Inside "Title". The heavier look belongs to the heading style, so the bold button must not
  // show as pressed.
  cursor.setPosition(2);
  edit->setTextCursor(cursor);
  EXPECT_FALSE(window->toolButton(QStringLiteral("bold"))->isChecked());
  EXPECT_TRUE(window->toolButton(QStringLiteral("undo"))->isEnabled());
  EXPECT_FALSE(window->toolButton(QStringLiteral("redo"))->isEnabled());
  // Redo becomes available only through an undo, so its button must change state here.
  edit->undo();
  EXPECT_TRUE(window->toolButton(QStringLiteral("redo"))->isEnabled());
}

TEST_F(NoteEditor, ListToolTogglesAndShowsItsState) {
  NoteEditorWindow* window = open(0);
  type(window, QStringLiteral("item"));
  auto* todo = window->toolButton(QStringLiteral("todo"));
  // The click acts on the paragraph with the cursor, without a selection. The second click takes
  // it back, and both times the button has to match the type of the block.
  todo->click();
  EXPECT_TRUE(todo->isChecked());
  EXPECT_EQ(window->blocks().at(0).toObject().value("type").toString(), "todo");
  todo->click();
  EXPECT_FALSE(todo->isChecked());
  EXPECT_EQ(window->blocks().at(0).toObject().value("type").toString(), "paragraph");
}

TEST_F(NoteEditor, UploadsInsertCardsAsTheyArrive) {
  const QString pdf = dir.filePath(QStringLiteral("paper.pdf"));
  writeFile(pdf, QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"));
  // A real picture of 30 x 20 pixels, so the width in the image block below can only have come
  // from the file.
  const QString png = dir.filePath(QStringLiteral("photo.png"));
  QImage(30, 20, QImage::Format_RGB32).save(png);
  QList<std::function<void(const NoteUploadResult&)>> callbacks;
  NoteEditorHooks hooks;
  hooks.pickFiles = [&](NoteInsertKind) { return QStringList{png, pdf, png}; };
  // Keeps the callbacks instead of answering, so the test decides when each upload ends and in
  // which order.
  hooks.upload = [&](const QString&, std::function<void(const NoteUploadResult&)> done) { callbacks << done; };
  NoteEditorWindow* window = open(0, hooks);
  window->insertFiles(NoteInsertKind::Photo);
  ASSERT_EQ(callbacks.size(), 3);
  EXPECT_EQ(window->statusText(), QStringLiteral("Uploading…"));
  NoteUploadResult ok;
  ok.fileId = QStringLiteral("f1");
  callbacks[0](ok);
  NoteUploadResult lost;
  lost.code = -1;
  // The third upload ends before the second and fails. Its error is shown, but the one still
  // running must go on and insert its card.
  callbacks[2](lost);
  EXPECT_EQ(window->statusText(), i18n.tr(QStringLiteral("common.network_error")));
  ok.fileId = QStringLiteral("f2");
  callbacks[1](ok);
  EXPECT_EQ(window->pendingUploads(), 0);
  const QJsonArray blocks = window->blocks();
  // Three uploads and one failure leave two cards, the picture first and then the document. The
  // failed upload leaves no block behind.
  ASSERT_EQ(blocks.size(), 2);
  EXPECT_EQ(blocks.at(0).toObject().value("type").toString(), "image");
  EXPECT_EQ(blocks.at(0).toObject().value("width").toInt(), 30);
  EXPECT_EQ(blocks.at(1).toObject().value("type").toString(), "file");
  EXPECT_EQ(blocks.at(1).toObject().value("name").toString(), "paper.pdf");
  EXPECT_GT(blocks.at(1).toObject().value("size").toDouble(), 0);

  NoteEditorWindow* closing = open(0, hooks);
  closing->insertFiles(NoteInsertKind::File);
  closing->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Called after the close and the deferred deletions, as a late answer from the network would be,
  // so the callback must not rely on its window.
  callbacks.last()(ok);
  NoteUploadResult unknown;
  // A code without a message of its own is told with the general text of error.1003.
  unknown.code = 4999;
  NoteEditorWindow* third = open(0, hooks);
  third->insertFiles(NoteInsertKind::File);
  callbacks.last()(unknown);
  EXPECT_EQ(third->statusText(), i18n.tr(QStringLiteral("error.1003")));
}

// A note saved as a picture while a file uploads is told, and the upload ending does not take that away.
TEST_F(NoteEditor, ASaveToldWhileUploadingOutlastsTheUpload) {
  const QString pdf = dir.filePath(QStringLiteral("paper.pdf"));
  writeFile(pdf, QByteArray("%PDF-1.4\n"));
  QList<std::function<void(const NoteUploadResult&)>> callbacks;
  NoteEditorHooks hooks;
  hooks.pickFiles = [&](NoteInsertKind) { return QStringList{pdf}; };
  // The upload stays open until the test calls the kept callback, which places the picture save
  // between its start and its end.
  hooks.upload = [&](const QString&, std::function<void(const NoteUploadResult&)> done) { callbacks << done; };
  hooks.askImagePath = [&](const QString&) { return dir.filePath(QStringLiteral("out.png")); };
  NoteEditorWindow* window = open(0, hooks);
  type(window, QStringLiteral("Shopping"));
  window->insertFiles(NoteInsertKind::File);
  ASSERT_EQ(callbacks.size(), 1);
  EXPECT_EQ(window->statusText(), i18n.tr(QStringLiteral("notes.uploading")));
  window->saveAsImage();
  ASSERT_EQ(window->statusText(), i18n.tr(QStringLiteral("files.saved")));
  NoteUploadResult ok;
  ok.fileId = QStringLiteral("f1");
  callbacks[0](ok);
  EXPECT_EQ(window->pendingUploads(), 0);
  EXPECT_EQ(window->statusText(), i18n.tr(QStringLiteral("files.saved")));
}

TEST_F(NoteEditor, MenuActions) {
  NoteEditorHooks hooks;
  QString suggested;
  const QString png = dir.filePath(QStringLiteral("out.png"));
  hooks.askImagePath = [&](const QString& name) {
    suggested = name;
    return png;
  };
  // The hook holds this variable by reference, so resetting it later changes the answer. The text
  // mixes a plain and a full-width comma and names one tag twice: both commas split, spaces are
  // trimmed, and the result is work and home.
  std::optional<QString> tagsAnswer = QStringLiteral("work, home，work");
  hooks.askTags = [&](const QString&, const QString&) { return tagsAnswer; };
  NoteEditorWindow* window = open(0, hooks);
  QList<qlonglong> sends;
  QObject::connect(window, &NoteEditorWindow::sendRequested, [&](qlonglong id) { sends << id; });
  // With nothing typed there is nothing to send: no signal, only a message in the status line.
  window->requestSend();
  EXPECT_TRUE(sends.isEmpty());
  EXPECT_EQ(window->statusText(), QStringLiteral("No notes yet"));

  window->saveAsImage();
  // A note without a title gets a fixed name.
  EXPECT_EQ(suggested, QStringLiteral("note.png"));
  type(window, QStringLiteral("A title that is much longer than thirty characters"));
  window->requestSend();
  ASSERT_EQ(sends.size(), 1);
  window->saveAsImage();
  // The suggested name takes the first 30 characters of the title, which end here in the middle of
  // "than".
  EXPECT_EQ(suggested, QStringLiteral("A title that is much longer th.png"));
  EXPECT_EQ(QImage(png).width(), 1500);

  window->editTags();
  EXPECT_EQ(notes().first().tags, (QStringList{"work", "home"}));
  // An empty answer means the question was cancelled. That keeps the tags, unlike an answer with
  // no tags in it.
  tagsAnswer.reset();
  window->editTags();
  EXPECT_EQ(window->tags(), (QStringList{"work", "home"}));

  QPointer<NoteEditorWindow> guard(window);
  // No confirm hook is set in this test, so the delete goes ahead without a question.
  window->removeNote();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_TRUE(notes().isEmpty());
}

TEST_F(NoteEditor, CardSizes) {
  QWidget host;
  struct Case {
    const char* name;
    QJsonObject block;
    int width;
    QSize size;
  };
  // A photo without sizes is 0.6 as high as it is wide: 300 gives 180, while 50 would give 30 and
  // is raised to 40. The video keeps its own ratio: 1000 x 1080 / 1920 is 562.5, cut to 562. File
  // and voice cards are 64 high, and the file card stops at 360 wide.
  const QList<Case> cases = {
      {"photo without sizes", {{"type", "image"}, {"file_id", "x"}}, 300, QSize(300, 180)},
      {"narrow photo keeps 40", {{"type", "image"}}, 50, QSize(50, 40)},
      {"video with sizes", {{"type", "video"}, {"width", 1920}, {"height", 1080}}, 1000, QSize(1000, 562)},
      {"file card caps at 360", {{"type", "file"}, {"name", "a.pdf"}, {"size", 2048}}, 1000, QSize(360, 64)},
      {"voice", {{"type", "voice"}, {"duration_ms", 75500}}, 200, QSize(200, 64)},
  };
  int asks = 0;
  const auto resolver = [&](const QString&) {
    ++asks;
    return QString();
  };
  for (const Case& c : cases) {
    const QImage image = renderNoteObject(c.block, c.width, &host, i18n, resolver);
    // Measured in device-independent pixels, so the result is the same on a screen with a scale
    // factor.
    EXPECT_EQ(image.deviceIndependentSize().toSize(), c.size) << c.name;
  }
  // Only the photo with a file asked for it; a video never does.
  EXPECT_EQ(asks, 1);
}

// A note's picture from outside that declares 11000 x 11000 pixels: the card is drawn without it
// at once, the picture is decoded on a worker at the card's width, and the card drawn again has it.
TEST_F(NoteEditor, AHugeNotePictureIsDecodedOnAWorkerAtTheCardsWidth) {
  QWidget host;
  // At four bytes a pixel this picture would take 484 MB when decoded whole, far too much for a
  // card 300 pixels wide.
  const QString path = test::writeBytes(dir.filePath(QStringLiteral("huge.png")), test::bandedPng({11000, 11000}));
  const QJsonObject block{{"type", "image"}, {"file_id", "huge"}, {"width", 11000}, {"height", 11000}};
  const auto resolver = [&](const QString&) { return path; };
  // Set up before the first drawing, which is what starts the decoding, so the signal cannot be
  // missed.
  QSignalSpy decoded(NotePictures::instance(), &NotePictures::decoded);
  const QImage first = renderNoteObject(block, 300, &host, i18n, resolver);
  EXPECT_EQ(first.deviceIndependentSize().toSize(), QSize(300, 300));
  EXPECT_EQ(NotePictures::instance()->pendingCount(), 1) << "not decoded while drawing";
  // The colour near the top of the card while the picture is missing, kept to compare with the
  // same point later.
  const QColor before = first.pixelColor(first.width() / 2, 4);
  // Waits up to 30 seconds for the worker, then expects exactly one signal, which carries the file
  // id.
  ASSERT_TRUE(PictureLoader::shared().waitForIdle(30'000));
  ASSERT_EQ(decoded.count(), 1);
  EXPECT_EQ(decoded.first().first().toString(), QStringLiteral("huge"));
  const QImage again = renderNoteObject(block, 300, &host, i18n, resolver);
  EXPECT_EQ(again.deviceIndependentSize().toSize(), QSize(300, 300));
  const QColor top = again.pixelColor(again.width() / 2, 4);
  EXPECT_NE(top, before) << "drawn again with the picture";
  // The point lies in the picture's first band. Only green is compared, with room for small shifts
  // from scaling.
  EXPECT_LE(std::abs(top.green() - test::bandColour(0).green()), 16) << top.name().toStdString();
  EXPECT_EQ(NotePictures::instance()->pendingCount(), 0);
}

// ---- pictures ----

class NoteEditorGallery : public NoteEditor, public ::testing::WithParamInterface<std::pair<bool, bool>> {};

// Saves pictures of the editor for people to look at, once for each pair of theme and language;
// the few checks guard only the setup. The first value of the pair means dark, the second Arabic.
TEST_P(NoteEditorGallery, Pictures) {
  const auto [dark, arabic] = GetParam();
  setThemeOverrides({}, {});
  QSettings().setValue(QStringLiteral("ui/theme"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
  saveThemePreference(dark ? ThemePreference::Dark : ThemePreference::Light);
  ThemeController theme;
  theme.apply();
  // Loaded before the window is opened, so the whole window is built with Arabic texts.
  if (arabic) {
    ASSERT_TRUE(i18n.load(QStringLiteral("ar"), QStringLiteral(":/i18n")));
  }

  const QString photo = dir.filePath(QStringLiteral("photo.png"));
  QImage picture(400, 240, QImage::Format_RGB32);
  {
    // The painter lives in its own block so that it has finished with the picture before the
    // picture is saved.
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 400, 240);
    gradient.setColorAt(0, QColor("#2F6BFF"));
    gradient.setColorAt(1, QColor("#F2A541"));
    painter.fillRect(picture.rect(), gradient);
  }
  picture.save(photo);
  NoteContent content;
  if (arabic) {
    content.blocks = QJsonArray{
        QJsonObject{{"id", "h"}, {"type", "heading"}, {"level", 1}, {"text", "قائمة التسوق"}},
        QJsonObject{{"id", "p"}, {"type", "paragraph"}, {"runs", QJsonArray{QJsonObject{{"text", "اشترِ الخبز والحليب قبل المساء."}}}}},
        QJsonObject{{"id", "t1"}, {"type", "todo"}, {"text", "خبز"}, {"checked", true}},
        QJsonObject{{"id", "t2"}, {"type", "todo"}, {"text", "حليب"}, {"checked", false}},
        QJsonObject{{"id", "b"}, {"type", "bullet"}, {"runs", QJsonArray{QJsonObject{{"text", "سوق المدينة"}}}}},
    };
  } else {
    // Has at least one block of each kind the editor draws, with a long file name to show how a
    // card shortens it. Later steps address blocks by number, so the first seven must keep their
    // places.
    content.blocks = QJsonArray{
        QJsonObject{{"id", "h1"}, {"type", "heading"}, {"level", 1}, {"text", "Trip to the coast"}},
        QJsonObject{{"id", "h2"}, {"type", "heading"}, {"level", 2}, {"text", "Packing"}},
        QJsonObject{{"id", "p"}, {"type", "paragraph"},
                    {"runs", QJsonArray{QJsonObject{{"text", "Leave "}}, QJsonObject{{"text", "early"}, {"bold", true}},
                                        QJsonObject{{"text", " to miss the traffic."}}}}},
        QJsonObject{{"id", "o1"}, {"type", "ordered"}, {"runs", QJsonArray{QJsonObject{{"text", "Book the hotel"}}}}},
        QJsonObject{{"id", "o2"}, {"type", "ordered"}, {"runs", QJsonArray{QJsonObject{{"text", "Rent a car"}}}}},
        QJsonObject{{"id", "b1"}, {"type", "bullet"}, {"runs", QJsonArray{QJsonObject{{"text", "Sunscreen"}}}}},
        QJsonObject{{"id", "t1"}, {"type", "todo"}, {"text", "Charge the camera"}, {"checked", true}},
        QJsonObject{{"id", "t2"}, {"type", "todo"}, {"text", "Print the tickets"}, {"checked", false}},
        QJsonObject{{"id", "d"}, {"type", "divider"}},
        QJsonObject{{"id", "tm"}, {"type", "time"}, {"time_ms", 1767000000000.0}},
        QJsonObject{{"id", "i"}, {"type", "image"}, {"file_id", "photo"}, {"width", 400}, {"height", 240}},
        QJsonObject{{"id", "v"}, {"type", "video"}, {"file_id", "video"}, {"width", 1280}, {"height", 720}},
        QJsonObject{{"id", "f"}, {"type", "file"}, {"file_id", "file"}, {"name", "itinerary-with-a-rather-long-name-2026.pdf"}, {"size", 482133}},
        QJsonObject{{"id", "vc"}, {"type", "voice"}, {"file_id", "voice"}, {"duration_ms", 75500}},
        QJsonObject{{"id", "l"}, {"type", "location"}, {"name", "Harbour"}, {"address", "1 Harbour Road, Seaside"}},
    };
  }
  NoteKey key;
  ASSERT_EQ(saveNote(store, content, std::nullopt, &key), kNoteSaved);
  NoteEditorHooks hooks;
  // Only the photo has a file. The video, file and voice cards get an empty path and are drawn
  // without one.
  hooks.mediaPath = [photo](const QString& id) { return id == QLatin1String("photo") ? photo : QString(); };
  NoteEditorWindow* window = open(key.localId, hooks);
  QCoreApplication::processEvents();
  QTextCursor cursor(window->textEdit()->document()->findBlockByNumber(2));
  // In the English note block 2 is the paragraph and "Leave " takes 6 characters, so the cursor
  // stands inside the bold word and the bold button shows as pressed.
  cursor.setPosition(cursor.block().position() + 7);
  window->textEdit()->setTextCursor(cursor);
  const QString name = arabic ? QStringLiteral("note_editor_arabic") : QStringLiteral("note_editor");
  saveGalleryPicture(window, name, dark, QSize(640, arabic ? 520 : 1500));
  // A save told while a file uploads: the status line under the text, at the first and least size.
  window->showStatus(i18n.tr(QStringLiteral("note.saveFailed")));
  saveGalleryPicture(window, name + QStringLiteral("_note"), dark, QSize(640, 720));
  // The cards are drawn again for the new width a moment after a resize.
  window->resize(window->minimumSize());
  QTest::qWait(120);
  saveGalleryPicture(window, name + QStringLiteral("_note_minimum"), dark, window->minimumSize());
  if (!arabic) {
    // The picture a user would save, drawn from the note at the given width and not taken from the
    // window on the screen.
    window->renderImage(750).save(galleryDir() + QStringLiteral("/note_editor_saved_image") +
                                  (dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png")));
    // The tool states inside a checklist with bold text.
    QTextCursor inList(window->textEdit()->document()->findBlockByNumber(6));
    window->textEdit()->setTextCursor(inList);
    window->toolButton(QStringLiteral("bold"))->click();
    window->resize(640, 480);
    QTest::qWait(120);
    saveGalleryPicture(window, QStringLiteral("note_editor_tools"), dark, QSize(640, 480));
  }
  // The setting and the application's style sheet outlive this test, so both are reset for the
  // tests that run after it.
  QSettings().remove(QStringLiteral("ui/theme"));
  qApp->setStyleSheet(QString());
}

// In order: light and dark in English, then light and dark in Arabic.
INSTANTIATE_TEST_SUITE_P(Themes, NoteEditorGallery,
                         ::testing::Values(std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
                                           std::pair{true, true}));

}  // namespace
}  // namespace pellumo::desktop::test
