// The account's notes as the controller wires them: the store and its synchronisation live with
// the main window, pushes and reconnections start runs, and leaving tears them down in order.
#include <QFileInfo>

#include <QPointer>

#include <gtest/gtest.h>

#include "core/engine/chat_engine.h"
#include "core/engine/connection_state.h"
#include "desktop/app/controller/notes_wiring.h"
#include "desktop/host/engine_host.h"
#include "desktop/notes/note_cloud.h"
#include "desktop/notes/note_store.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/support/notes_server.h"
#include "tests/support/peer_replies.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// Runs are counted from the requests the peer recorded, not from what the client says of itself,
// so a run too many shows as a request too many.
class AppControllerNotes : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    notesServer.install(peer);
  }

  AppController& signedIn() {
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    AppController& app = makeController();
    start();
    EXPECT_TRUE(waitMain());
    // The main window may be up before the engine is connected, so the connection is waited for
    // too; host and engine are checked for null because they may not exist yet.
    EXPECT_TRUE(TestPeer::waitFor(
        [&] {
          return engineHost() && engineHost()->engine() &&
                 engineHost()->engine()->connectionState() == ConnectionState::online;
        },
        8000));
    return app;
  }

  // Whatever is not a POST counts as a pull: three requests with one POST among them make two
  // pulls.
  int pulls() const { return int(peer.requestsTo("/v1/notes").size()) - posts(); }
  int posts() const {
    int count = 0;
    for (const PeerRequest& request : peer.requestsTo("/v1/notes"))
      if (request.method == "POST") ++count;
    return count;
  }
  // The condition is never true, so the whole time passes; a surplus run gets its chance to show
  // before the count is checked.
  static void settle(int ms = 400) {
    TestPeer::waitFor([] { return false; }, ms);
  }

  testing::NotesServer notesServer;
};

TEST_F(AppControllerNotes, SignInCreatesTheStoreAndTheSyncWhichPullsOnce) {
  signedIn();
  ASSERT_NE(notes(), nullptr);
  ASSERT_NE(notes()->noteStore(), nullptr);
  ASSERT_NE(notes()->noteCloud(), nullptr);
  const QString folder = QFileInfo(engineHost()->dbPath()).absolutePath();
  EXPECT_EQ(notes()->noteStore()->path, folder + "/notes.json");
  // A recorded request does not mean a finished run, so the end of the run is asked for as well.
  ASSERT_TRUE(TestPeer::waitFor([&] { return pulls() == 1 && !notes()->noteCloud()->isSyncing(); }, 8000));
  settle();
  EXPECT_EQ(pulls(), 1);
  EXPECT_TRUE(QFileInfo::exists(folder + "/notes_cloud.json"));
}

TEST_F(AppControllerNotes, NotesChangedPushWithANewerVersionGivesOneRun) {
  signedIn();
  ASSERT_TRUE(TestPeer::waitFor([&] { return pulls() == 1 && !notes()->noteCloud()->isSyncing(); }, 8000));
  notesServer.add({{"title", "from elsewhere"}, {"body", "text"}});
  // The first pull found no notes, so version 1 is news and starts a second pull. The same version
  // sent again below is already fetched, and the count stays at 2.
  ASSERT_TRUE(frames.notify("notes_changed", R"({"version":1})"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return pulls() == 2 && !notes()->noteCloud()->isSyncing(); }, 8000));
  settle();
  EXPECT_EQ(pulls(), 2);
  ASSERT_EQ(loadNotesSorted(*notes()->noteStore()).size(), 1);
  // Not past the cursor: nothing.
  ASSERT_TRUE(frames.notify("notes_changed", R"({"version":1})"));
  settle();
  EXPECT_EQ(pulls(), 2);
}

TEST_F(AppControllerNotes, BackOnlineAfterANetworkFailureGivesOneRun) {
  bool offline = true;
  // The flag is captured by reference: setting it to false below lets requests through to the
  // notes server without a new interceptor.
  notesServer.intercept = [&offline](const PeerRequest&) -> std::optional<PeerResponse> {
    if (offline) return testing::dropped();
    return std::nullopt;
  };
  signedIn();
  ASSERT_TRUE(TestPeer::waitFor([&] { return pulls() >= 1 && !notes()->noteCloud()->isSyncing(); }, 8000));
  settle();
  const int before = pulls();
  offline = false;
  // The service answers again before the sockets drop, so the run started by the reconnection can
  // succeed.
  peer.dropWebSockets();
  ASSERT_TRUE(TestPeer::waitFor([&] { return pulls() == before + 1; }, 15000));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !notes()->noteCloud()->isSyncing(); }, 8000));
  settle();
  EXPECT_EQ(pulls(), before + 1);
}

TEST_F(AppControllerNotes, LeavingDeletesTheSyncBeforeTheStore) {
  signedIn();
  NotesWiring* notes = this->notes();
  ASSERT_NE(notes, nullptr);
  NoteCloud* cloud = notes->noteCloud();
  ASSERT_NE(cloud, nullptr);
  QPointer<NoteCloud> cloudLeft(cloud);
  bool storeAliveThen = false;
  // QObject emits destroyed while it is being deleted, so the flag records whether the store
  // existed at that moment. It starts as false, so a signal that never came fails the test too.
  QObject::connect(cloud, &QObject::destroyed, [&] { storeAliveThen = notes->noteStore() != nullptr; });
  logout(QString());
  ASSERT_TRUE(waitLogin());
  EXPECT_TRUE(storeAliveThen);
  // The store and its synchronisation went with the account's notes.
  EXPECT_TRUE(cloudLeft.isNull());
  EXPECT_EQ(this->notes(), nullptr);
}

}  // namespace
}  // namespace pellumo::desktop::test
