// The controller's notes actions against the test peer: editors per note, closing them when the
// account leaves, note uploads and media paths, sending notes into chats, favourites made into
// notes and shared notes, with stand-ins for the dialogs and pages that come later.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/proto/protocol.pb.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/history_wiring.h"
#include "desktop/app/controller/favorites_wiring.h"
#include "desktop/app/controller/notes_wiring.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/dialogs/forward_dialog.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/favorites/favorites.h"
#include "desktop/favorites/favorites_page.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/window/main_window.h"
#include "desktop/notes/note_blocks.h"
#include "desktop/notes/note_cloud.h"
#include "desktop/notes/note_editor_window.h"
#include "desktop/notes/note_file_writer.h"
#include "desktop/notes/note_operations.h"
#include "desktop/notes/note_share.h"
#include "desktop/notes/note_share_view.h"
#include "desktop/notes/note_store.h"
#include "desktop/notes/note_text_edit.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/desktop/chat/binder/refused_rows.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/support/notes_server.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// Builds the smallest note content the tests save: one paragraph block holding one text run. The
// title later read back with blocksTitle is this same text.
NoteContent textContent(const QString& text) {
  NoteContent content;
  content.blocks = QJsonArray{QJsonObject{{"type", "paragraph"}, {"runs", QJsonArray{QJsonObject{{"text", text}}}}}};
  return content;
}

// Records what the controller tells a share window, so a test can read counts and errors without a
// real dialog. It is the widget as well as the view, so widget() returns the object itself and one
// Qt parent owns both sides.
class StandInShareView : public QWidget, public NoteShareView {
 public:
  QWidget* widget() override { return this; }
  // The parameter hides the member of the same name, so this-> is needed for the assignment to
  // reach the stored resolver.
  void setMediaResolver(std::function<QString(const QString&)> resolver) override { this->resolver = std::move(resolver); }
  void refreshMedia() override { ++refreshes; }
  void showSaved() override { ++saved; }
  void showError(const QString& text) override { errors << text; }
  // Stays empty unless the controller sets one. The shared note test uses that to tell a share
  // without blocks from one with media.
  std::function<QString(const QString&)> resolver;
  int refreshes = 0;
  int saved = 0;
  QStringList errors;
};

class AppControllerNoteEditor : public ControllerTest {
 protected:
  // Brings the controller online as account 10001. The routes, the stored session and the refresh
  // answer have to be in place before startOnline(), which uses them. The ids g_12 and G_12 differ
  // only in case but carry types 2 and 1, so a lookup that ignored case would pick the wrong kind
  // of chat.
  AppController& signedIn(bool withNotes = true) {
    peer.route("GET", "/v1/conversations",
               PeerResponse::envelope(0, R"({"conversations":[)"
                                         R"({"conv_id":"s_10001_20002","conv_type":1,"version":1},)"
                                         R"({"conv_id":"g_12","conv_type":2,"version":1},)"
                                         R"({"conv_id":"c_7","conv_type":3,"version":1},)"
                                         R"({"conv_id":"G_12","conv_type":1,"version":1}],"has_more":false})"));
    if (withNotes) notesServer.install(peer);
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    AppController& app = startOnline();
    if (withNotes) {
      // Waits for the note cloud to exist and be idle, so a test's own saves and sync runs do not
      // mix with one still going from the start.
      EXPECT_TRUE(TestPeer::waitFor([&] {
        return notes() && notes()->noteCloud() && !notes()->noteCloud()->isSyncing();
      }, 8000));
    }
    return app;
  }

  // The condition never holds, so this waits the whole time. It is for checks that something did
  // not happen, where there is no event to wait for.
  static void settle(int ms = 300) { TestPeer::waitFor([] { return false; }, ms); }

  // A stored note that the server knows, with its share answered by the peer, and the four chats
  // it can go to.
  void syncedNoteToShare(NoteKey& key) {
    // A fatal assertion here only leaves this helper, not the test that called it. Callers
    // therefore wrap the call in ASSERT_NO_FATAL_FAILURE and do not go on with an unset key.
    ASSERT_EQ(saveNote(*notes()->noteStore(), textContent("shared note"), std::nullopt, &key), kNoteSaved);
    NoteCloud* cloud = notes()->noteCloud();
    cloud->sync();
    // Both conditions are needed: an idle cloud alone could also mean a run that ended without
    // sending this note.
    ASSERT_TRUE(TestPeer::waitFor([&] { return !cloud->isSyncing() && !cloud->needsSync(key.localId); }, 8000));
    const QString serverId = cloud->links().value(key.localId).serverId;
    ASSERT_FALSE(serverId.isEmpty());
    // The share path contains the server's id for the note, which is known only after the sync
    // above, so this route cannot be set up earlier.
    peer.route("POST", ("/v1/notes/" + serverId + "/share").toUtf8(),
               PeerResponse::envelope(0, R"({"share":{"share_id":"sh1","title":"shared note"}})"));
    // Four is the number of conversations routed by signedIn(). Waiting for all of them ensures
    // that the forward dialog can offer whichever chat a test asks for.
    ASSERT_TRUE(TestPeer::waitFor([&] { return chats()->history()->forwardTargets().size() == 4; }, 8000));
  }

  // Once the forward dialog opens (in a loop of its own), writes `words` and picks the chat's row
  // as the dialog shows it. The chat list may order itself anew meanwhile (a sent message lifts
  // its chat until the server answers), so a row taken from it before the dialog opened can name
  // another chat by then.
  static void answerForwardDialog(QTimer& picker, const QString& convId, const QString& words) {
    // The timer is captured by reference and stops itself from its own handler, so the caller has
    // to keep it alive until the dialog has been answered. Destroying it also drops the
    // connection.
    QObject::connect(&picker, &QTimer::timeout, [&picker, convId, words] {
      auto* dialog = qobject_cast<ForwardDialog*>(QApplication::activeModalWidget());
      // Until the active modal widget is a ForwardDialog, the tick does nothing and the timer
      // tries again 20 ms later.
      if (!dialog) return;
      picker.stop();
      const int row = int(dialog->shownConvIds().indexOf(convId));
      // The dialog runs a loop of its own, so a missing chat must still close it. Rejecting it
      // lets the test fail with a message instead of hanging.
      if (row < 0) {
        ADD_FAILURE() << "the forward dialog does not offer " << convId.toStdString();
        dialog->reject();
        return;
      }
      // The words go in before the row is picked, so they are already there when the choice is
      // made.
      dialog->setNote(words);
      dialog->chooseRow(row);
    });
    picker.start(20);
  }

  testing::NotesServer notesServer;
};

TEST_F(AppControllerNoteEditor, OneWindowPerNoteAndTheMainWindowWritesNewOnes) {
  signedIn();
  // A new note has no stored id to match against an open window, so each request opens an editor
  // of its own: two requests, two windows.
  emit mainWindow()->writeNoteRequested();
  emit mainWindow()->writeNoteRequested();
  ASSERT_EQ(notes()->noteEditors().size(), 2);

  NoteKey key;
  ASSERT_EQ(saveNote(*notes()->noteStore(), textContent("five"), std::nullopt, &key), kNoteSaved);
  // The first call opens the third window; the second finds it by its local id and opens nothing,
  // so the count stays at 3.
  notes()->openNoteEditor(key.localId);
  notes()->openNoteEditor(key.localId);
  EXPECT_EQ(notes()->noteEditors().size(), 3);
  EXPECT_EQ(notes()->findNoteEditor(key.localId)->localId(), key.localId);

  // One of the two blank editors. Saving gives it a local id, and opening that id afterwards has
  // to find this same window, not add a fourth.
  NoteEditorWindow* fresh = notes()->noteEditors().first();
  QTest::keyClicks(fresh->textEdit(), QStringLiteral("new text"));
  ASSERT_TRUE(fresh->save());
  notes()->openNoteEditor(fresh->localId());
  EXPECT_EQ(notes()->noteEditors().size(), 3);
  // A stored note starts a sync run.
  EXPECT_TRUE(TestPeer::waitFor([&] { return notesServer.creates() >= 1; }, 8000));

  notes()->noteEditors().last()->close();
  // A window that deletes itself later is removed by a DeferredDelete event, which plain event
  // processing here may not deliver. Sending those events explicitly makes the list count settle
  // at once, here from 3 to 2.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(notes()->noteEditors().size(), 2);
  notes()->closeNoteEditors();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(notes()->noteEditors().isEmpty());
}

TEST_F(AppControllerNoteEditor, LeavingRightAfterTypingKeepsTheText) {
  signedIn();
  // The path is copied while the account is signed in, because the file is read after the account
  // and its store have gone.
  const QString path = notes()->noteStore()->path;
  emit mainWindow()->writeNoteRequested();
  ASSERT_EQ(notes()->noteEditors().size(), 1);
  // Nothing calls save() after the typing, so the text reaches the file only if leaving the
  // account stores what the open editor holds.
  QTest::keyClicks(notes()->noteEditors().first()->textEdit(), QStringLiteral("typed just before leaving"));
  logout(QString());
  ASSERT_TRUE(waitLogin());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("typed just before leaving"));

  // Signed in again, the note is there.
  EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  // A fresh controller has to read the note from disk; nothing kept in memory by the old one can
  // make the check pass.
  resetController();
  startOnline();
  ASSERT_NE(notes()->noteStore(), nullptr);
  const QList<Note> stored = loadNotesSorted(*notes()->noteStore());
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(blocksTitle(stored.first().blocks), QStringLiteral("typed just before leaving"));
}

// The store writes its file in the background: a save made just before signing out or quitting,
// with no editor open to wait for it (as the favourites page saves), is in the file once the
// account has gone.
TEST_F(AppControllerNoteEditor, SigningOutOrQuittingRightAfterASaveKeepsItInTheFile) {
  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "quit" : "sign out");
    // Drops the controller of the previous pass, so each way of leaving starts from its own
    // sign-in.
    resetController();
    signedIn();
    const QString path = notes()->noteStore()->path;
    // These two checks keep the test meaningful: the writer really works in the background, and no
    // editor is open whose closing could wait for the write.
    ASSERT_TRUE(notes()->noteStore()->writer->inBackground());
    ASSERT_TRUE(notes()->noteEditors().isEmpty());
    // The two passes use different words, so text left in the file by the sign-out pass cannot
    // satisfy the check of the quit pass.
    const QString text = quit ? QStringLiteral("made before quitting") : QStringLiteral("made before signing out");
    ASSERT_EQ(saveNote(*notes()->noteStore(), textContent(text), std::nullopt), kNoteSaved);
    if (quit) {
      // Destroying the controller stands for quitting. The file is read right after it without any
      // waiting, so the write has to be finished by the time this returns.
      resetController();
    } else {
      logout(QString());
      ASSERT_TRUE(waitLogin());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(text.toUtf8()));
  }
}

TEST_F(AppControllerNoteEditor, UploadsAnswerOnceAndNeverAfterTheAccountLeft) {
  makeController();
  int answers = 0;
  int code = 0;
  // The answer arrives inside the call, so the counters can be checked on the next lines: one
  // answer with code -1 and no later one needed.
  seams().uploadNoteFile(QStringLiteral("/nonexistent"), QStringLiteral("note"), [&](int answer, const QString&) {
    ++answers;
    code = answer;
  });
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(code, -1);
  resetController();

  // Set up on the peer before sign-in, so the uploads below have a service to answer them.
  FakeFileService files(peer);
  signedIn(false);
  const QString picture = dir.filePath(QStringLiteral("pic.png"));
  // A real file is needed, since the reported size is compared with its size on disk.
  QImage(12, 8, QImage::Format_RGB32).save(picture);
  NoteUploadResult result;
  bool done = false;
  notes()->startNoteUpload(picture, [&](const NoteUploadResult& r) {
    result = r;
    done = true;
  }, QStringLiteral("note"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return done; }, 8000));
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.fileId, QStringLiteral("9001"));
  EXPECT_EQ(result.size, QFileInfo(picture).size());
  // Once uploaded, the file id leads back to the local picture that was sent, while an empty id
  // gives an empty path.
  EXPECT_EQ(notes()->noteMediaPath(result.fileId), picture);
  EXPECT_TRUE(notes()->noteMediaPath(QString()).isEmpty());

  // The wallet's proof upload goes the same way.
  ASSERT_TRUE(seams().uploadNoteFile);
  QString proofId;
  seams().uploadNoteFile(picture, QStringLiteral("chat"), [&](int, const QString& id) { proofId = id; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return !proofId.isEmpty(); }, 8000));

  // Slows the upload down so that it is still under way when the account leaves. Waiting 800 ms
  // afterwards, twice the delay, gives a wrongly delivered answer time to show up in the counter.
  files.chunkDelayMs = 400;
  int late = 0;
  notes()->startNoteUpload(picture, [&](const NoteUploadResult&) { ++late; }, QStringLiteral("note"));
  logout(QString());
  ASSERT_TRUE(waitLogin());
  settle(800);
  EXPECT_EQ(late, 0);
}

TEST_F(AppControllerNoteEditor, SendingANoteUsesTheChosenChatsKind) {
  signedIn();
  NoteKey key;
  ASSERT_NO_FATAL_FAILURE(syncedNoteToShare(key));

  struct Case {
    const char* convId;
    int type;
  };
  // The expected types repeat those in the conversation list of signedIn(): 2 for g_12, 3 for c_7
  // and 1 for the other two. The last case catches a type guessed from the id's first letter
  // without regard to case.
  const Case cases[] = {{"g_12", v1::CONV_GROUP}, {"c_7", v1::CONV_CHANNEL}, {"s_10001_20002", v1::CONV_SINGLE},
                        {"G_12", v1::CONV_SINGLE}};
  QWidget requester;
  for (const Case& c : cases) {
    // Frames add up over the cases, so the count taken here is the index of this case's first
    // frame: the note's card is at before and the words at before + 1.
    const size_t before = frames.framesOf(v1::CMD_SEND_MSG).size();
    QStringList texts;
    // The dialog opens once the share's answer came.
    QTimer picker;
    // Armed before the send starts, because the dialog blocks in its own loop once open and only
    // the timer can answer it from there.
    answerForwardDialog(picker, QLatin1String(c.convId), QStringLiteral("  look  "));
    notes()->sendNoteToFriend(key.localId, &requester, [&](const QString& text) { texts << text; }, false);
    ASSERT_TRUE(TestPeer::waitFor([&] { return frames.framesOf(v1::CMD_SEND_MSG).size() >= before + 2; }, 8000)) << c.convId;
    const auto sent = frames.framesOf(v1::CMD_SEND_MSG);
    v1::SendMsgReq card;
    ASSERT_TRUE(card.ParseFromString(sent[before].payload()));
    EXPECT_EQ(card.message().conv_id(), c.convId);
    EXPECT_EQ(int(card.message().conv_type()), c.type) << c.convId;
    v1::SendMsgReq text;
    ASSERT_TRUE(text.ParseFromString(sent[before + 1].payload()));
    EXPECT_EQ(int(text.message().conv_type()), c.type) << c.convId;
    // One send reports exactly one status. Both messages going out must not produce two.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().startsWith(QStringLiteral("Sent to"))) << texts.first().toStdString();
  }
}

// The words that go with a note are a message of their own: when the store refuses them, the
// editor that asked says the send failed instead of naming the chat.
TEST_F(AppControllerNoteEditor, WordsWithANoteThatTheStoreRefusesAreAFailedSend) {
  signedIn();
  NoteKey key;
  ASSERT_NO_FATAL_FAILURE(syncedNoteToShare(key));
  notes()->openNoteEditor(key.localId);
  NoteEditorWindow* editor = notes()->findNoteEditor(key.localId);
  ASSERT_NE(editor, nullptr);
  const size_t before = frames.framesOf(v1::CMD_SEND_MSG).size();
  // The condition matches only an unsent row whose text is exactly 'look', so the card's row is
  // still stored. The words given to the dialog below have no spaces around them, to match it. The
  // refusal lasts as long as this object lives.
  RefusedUnsentRows refused(engineHost()->dbPath(), "new.seq = 0 AND new.text = 'look'");
  QTimer picker;
  answerForwardDialog(picker, kChat, QStringLiteral("look"));
  // Goes through the editor's own signal, so the outcome has to come back to that editor's status
  // text.
  emit editor->sendRequested(key.localId);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !editor->statusText().isEmpty(); }, 8000));
  EXPECT_EQ(editor->statusText(), i18n.tr(QStringLiteral("note.send_failed")));
  // The note itself went; the refused words did not.
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.framesOf(v1::CMD_SEND_MSG).size() == before + 1; }, 8000));
  // The wait above ends as soon as one frame is there. This pause gives a second one time to
  // appear before the count is checked again.
  settle();
  const auto sent = frames.framesOf(v1::CMD_SEND_MSG);
  ASSERT_EQ(sent.size(), before + 1);
  v1::SendMsgReq card;
  ASSERT_TRUE(card.ParseFromString(sent[before].payload()));
  EXPECT_EQ(card.message().conv_id(), kChat.toStdString());
}

TEST_F(AppControllerNoteEditor, UnsyncedNoteWaitsForOneRunAndGivesUpAfterIt) {
  signedIn();
  // Every POST is answered with an error, so the new note never gets a server id. Other requests
  // return nullopt and are left to the notes server.
  notesServer.intercept = [](const PeerRequest& request) -> std::optional<PeerResponse> {
    if (request.method == "POST") return PeerResponse::envelope(1003, "null", "busy");
    return std::nullopt;
  };
  NoteKey key;
  ASSERT_EQ(saveNote(*notes()->noteStore(), textContent("never sent"), std::nullopt, &key), kNoteSaved);
  QWidget requester;
  QStringList texts;
  notes()->sendNoteToFriend(key.localId, &requester, [&](const QString& text) { texts << text; }, false);
  // Two messages in order: the first says the note is being synced, the second that it still is
  // not after the run. The requester widget has to live until the second one came.
  ASSERT_TRUE(TestPeer::waitFor([&] { return texts.size() == 2; }, 8000));
  EXPECT_EQ(texts.at(0), i18n.tr(QStringLiteral("note.send_syncing")));
  EXPECT_EQ(texts.at(1), i18n.tr(QStringLiteral("note.send_not_synced")));
}

TEST_F(AppControllerNoteEditor, FavouriteToNoteRetriesWithTheSameClientId) {
  signedIn();
  QStringList clientIds;
  int answer = -1;
  QString serverId;
  // Replaces the favourites call with one that answers at once from the answer variable, so each
  // status is there when favoriteToNote() returns. The server note is added only on the first
  // success.
  favorites()->calls().toNote = [&](const QString&, const QString& clientId,
                                        std::function<void(int, const QString&)> done) {
    clientIds << clientId;
    if (answer == 0 && serverId.isEmpty()) serverId = notesServer.add({{"title", "from a favourite"}, {"body", "saved text"}});
    done(answer, serverId);
  };
  QStringList status;
  notes()->favoriteToNote(QStringLiteral("fav1"), [&](const QString& text) { status << text; });
  EXPECT_EQ(status, QStringList{i18n.tr(QStringLiteral("common.network_error"))});
  // The first attempt ended with -1, a network error, which leaves open whether the server acted.
  // The retry has to repeat the same client id so that both count as one conversion.
  answer = 0;
  notes()->favoriteToNote(QStringLiteral("fav1"), [&](const QString& text) { status << text; });
  ASSERT_EQ(clientIds.size(), 2);
  EXPECT_EQ(clientIds.at(0), clientIds.at(1));
  // The new note exists only on the server at first, so the editor can open only after it has been
  // brought into the local store and has a local id.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !notes()->noteEditors().isEmpty(); }, 8000));
  EXPECT_EQ(notes()->noteEditors().first()->localId(), notes()->noteCloud()->localIdForServerId(serverId));
  // A new conversion gets a new id.
  answer = 1001;
  notes()->favoriteToNote(QStringLiteral("fav1"), [&](const QString& text) { status << text; });
  EXPECT_NE(clientIds.at(2), clientIds.at(0));
  EXPECT_EQ(status.last(), i18n.tr(QStringLiteral("fav.to_note_unsupported")));
}

TEST_F(AppControllerNoteEditor, ConvertToNoteOnAFavouriteMakesOneNoteAndOpensIt) {
  QList<QByteArray> conversions;
  // Set before signedIn(), so that the favourites are already there when the controller first asks
  // for them.
  notesServer.intercept = [&](const PeerRequest& request) -> std::optional<PeerResponse> {
    if (request.method == "GET" && request.path == "/v1/favorites") {
      return PeerResponse::envelope(
          0, R"({"favorites":[{"id":"f1","conv_id":"s_10001_20002","seq":"3","version":4,"created_ms":1000,)"
             R"("message":{"type":"MSG_TEXT","text":{"text":"keep this"}}}],"version":4,"has_more":false})");
    }
    if (request.method == "POST" && request.path == "/v1/favorites/f1/to-note") {
      conversions << request.body;
      // Every conversion request adds another note, so a repeated request would show both in
      // conversions and in the number of live notes, each expected to be 1.
      const QString id = notesServer.add({{"title", "keep this"}, {"body", "keep this"}});
      return PeerResponse::envelope(0, QByteArray(R"({"note":{"id":")") + id.toUtf8() + R"("}})");
    }
    return std::nullopt;
  };
  signedIn();
  FavoritesPage* page = favorites()->favoritesPage();
  ASSERT_NE(page, nullptr);
  // The menu and the action refer to card 0, so the page has to show the favourite before either
  // is used.
  ASSERT_TRUE(TestPeer::waitFor([&] { return page->cardTexts() == QStringList{"keep this"}; }, 8000));
  const QString convert = i18n.tr(QStringLiteral("fav.to_note"));
  ASSERT_TRUE(page->menuActionsAt(0).contains(convert));

  page->triggerAction(0, convert);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !notes()->noteEditors().isEmpty(); }, 8000));
  ASSERT_EQ(conversions.size(), 1);
  EXPECT_TRUE(QJsonDocument::fromJson(conversions.first()).object().contains("client_id"));
  ASSERT_EQ(notesServer.live().size(), 1);
  const QString serverId = notesServer.live().first().value("id").toString();
  EXPECT_EQ(notes()->noteEditors().first()->localId(), notes()->noteCloud()->localIdForServerId(serverId));
}

TEST_F(AppControllerNoteEditor, SharedNoteOpensInTheShareWindowAndSaves) {
  signedIn();
  // A QPointer turns null when the window is deleted, so the checks never read a view that has
  // gone.
  QPointer<StandInShareView> view;
  notes()->noteShareDialogFactory = [&](const NoteShare& share, QWidget* parent) -> NoteShareView* {
    EXPECT_EQ(share.shareId, QStringLiteral("sh1"));
    view = new StandInShareView;
    // The parent takes ownership, and the Dialog flag keeps the view a window of its own instead
    // of a child drawn inside the parent.
    view->setParent(parent, Qt::Dialog);
    return view.data();
  };
  peer.route("GET", "/v1/note-shares/sh1",
             PeerResponse::envelope(0, R"({"share":{"share_id":"sh1","title":"Plan","body":"first line"}})"));
  ChatPanel* panel = mainWindow()->chatPanel();
  emit chatBinder()->noteShareOpenRequested(panel, QStringLiteral("sh1"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !view.isNull(); }, 8000));
  // This share has only a title and a body, no blocks, so there is no media to look up and no
  // resolver is set.
  EXPECT_FALSE(view->resolver);
  ASSERT_TRUE(view->saveRequested);
  NoteShare plain;
  plain.shareId = QStringLiteral("sh1");
  plain.title = QStringLiteral("Plan");
  plain.body = QStringLiteral("first line");
  // A plain share is saved straight into the local store, which is why the view's count and the
  // stored note can be checked without waiting.
  view->saveRequested(noteContentFromShare(plain));
  EXPECT_EQ(view->saved, 1);
  EXPECT_EQ(loadNotesSorted(*notes()->noteStore()).size(), 1);

  // With blocks: saved on the server, one client id per window across attempts.
  peer.route("GET", "/v1/note-shares/sh1",
             PeerResponse::envelope(0, R"({"share":{"share_id":"sh1","title":"Rich","blocks":[{"id":"i","type":"image","file_id":"77"}]}})"));
  peer.route("POST", "/v1/note-shares/sh1/save", PeerResponse::envelope(-1, "null", "lost"));
  // Cleared so that the next wait ends on the new window and not on the one opened before.
  view = nullptr;
  emit chatBinder()->noteShareOpenRequested(panel, QStringLiteral("sh1"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !view.isNull(); }, 8000));
  EXPECT_TRUE(view->resolver);
  // The content is empty because a share with blocks is saved by the server from its share id;
  // what the window passes does not matter here.
  view->saveRequested(NoteContent());
  ASSERT_TRUE(TestPeer::waitFor([&] { return !view->errors.isEmpty(); }, 8000));
  peer.route("POST", "/v1/note-shares/sh1/save", PeerResponse::envelope(0, "{}"));
  // The same window tries again after the route changed to success. Equal request bodies show that
  // the client id was kept from the failed attempt, so the server can recognise the repeat.
  view->saveRequested(NoteContent());
  ASSERT_TRUE(TestPeer::waitFor([&] { return view->saved == 1; }, 8000));
  const auto saves = peer.requestsTo("/v1/note-shares/sh1/save");
  ASSERT_EQ(saves.size(), 2);
  EXPECT_EQ(saves[0].body, saves[1].body);
  EXPECT_TRUE(saves[0].body.contains("client_id"));

  // A load that fails tells the chat panel; a closed panel hears nothing.
  peer.route("GET", "/v1/note-shares/sh2", PeerResponse::envelope(4004, "null", "gone"));
  view = nullptr;
  emit chatBinder()->noteShareOpenRequested(panel, QStringLiteral("sh2"));
  // No window is expected, so there is nothing to wait for except time in which one could have
  // opened.
  settle(400);
  EXPECT_TRUE(view.isNull());
}

}  // namespace
}  // namespace pellumo::desktop::test
