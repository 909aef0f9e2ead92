#include "desktop/notes/note_cloud.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>

#include <utility>

#include <gtest/gtest.h>

#include "desktop/notes/note_wire.h"
#include "tests/desktop/notes/notes_test_support.h"
#include "tests/support/peer_replies.h"

namespace pellumo::desktop::test {
namespace {

using testing::NotesServer;
using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

QJsonObject serverText(const QString& text) {
  return {{"title", text}, {"blocks", QJsonArray{textBlock(text)}}, {"tags", QJsonArray{}}};
}

class NoteCloudTest : public NotesTest {
 protected:
  QStringList serverBodies() const {
    QStringList texts;
    for (const QJsonObject& note : server.live())
      texts.append(blocksPlainTextOf(note));
    texts.sort();
    return texts;
  }
  static QString blocksPlainTextOf(const QJsonObject& note) {
    return noteFromContent(noteContentFromServer(note)) ? noteFromContent(noteContentFromServer(note))->body
                                                        : note.value("body").toString();
  }
  bool waitForRequest(const QByteArray& method) {
    return TestPeer::waitFor([&] { return requestsOf(method) > 0; }, 5000);
  }
  // A note created here and on the server, in step.
  qint64 syncedNote(NoteCloud& cloud, const QString& text) {
    const qint64 id = create(text);
    EXPECT_EQ(runSync(cloud), 0);
    return id;
  }
  void edit(qint64 id, const QString& text) {
    const Note note = *noteWithId(id);
    EXPECT_EQ(saveNote(store, blockContent(text), NoteKey{id, note.version}), 0);
  }
};

TEST_F(NoteCloudTest, CreatesPullsUpdatesAndDeletes) {
  auto cloud = makeCloud();
  const qint64 mine = syncedNote(*cloud, "mine");
  EXPECT_TRUE(lastOk);
  ASSERT_EQ(server.live().size(), 1);
  const QString serverId = server.live()[0]["id"].toString();
  EXPECT_EQ(cloud->localIdForServerId(serverId), mine);
  EXPECT_EQ(cloud->localIdForServerId(""), 0);
  EXPECT_FALSE(cloud->needsSync(mine));

  const QString theirs = server.add(serverText("theirs"));
  QSignalSpy changed(cloud.get(), &NoteCloud::changed);
  cloud->handleChanged(QByteArray("{\"version\":") + QByteArray::number(server.cursor()) + "}");
  ASSERT_TRUE(TestPeer::waitFor([&] { return changed.size() == 1 && !cloud->isSyncing(); }));
  EXPECT_EQ(bodies(), (QStringList{"mine", "theirs"}));
  // Nothing newer than the cursor starts nothing.
  const int pages = server.pageRequests();
  cloud->handleChanged(QByteArray("{\"version\":") + QByteArray::number(server.cursor()) + "}");
  TestPeer::waitFor([] { return false; }, 100);
  EXPECT_EQ(server.pageRequests(), pages);

  edit(mine, "mine edited");
  EXPECT_TRUE(cloud->needsSync(mine));
  EXPECT_EQ(runSync(*cloud), 0);
  const QList<PeerRequest> patches = peer.requestsTo("/v1/notes/" + serverId.toUtf8());
  ASSERT_EQ(patches.size(), 1);
  const QJsonObject patch = testing::jsonBody(patches[0]);
  EXPECT_EQ(patch["on_conflict"].toString(), "copy");
  EXPECT_EQ(patch["client_write_id"].toString().size(), 32);
  EXPECT_FALSE(patch.contains("body"));

  ASSERT_EQ(deleteNote(store, cloud->localIdForServerId(theirs), noteWithId(cloud->localIdForServerId(theirs))->version), 0);
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_EQ(serverBodies(), (QStringList{"mine edited"}));
  EXPECT_EQ(cloud->links().size(), 1);
  // Owner-only sync state.
  EXPECT_EQ((QFileInfo(linksPath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)).toInt(), 0);
}

TEST_F(NoteCloudTest, RequestsDuringARunFoldIntoOneMoreRun) {
  auto cloud = makeCloud();
  server.delayFor = [](const PeerRequest& request) { return request.method == "GET" ? 200 : 0; };
  cloud->sync();
  cloud->sync();
  cloud->sync();
  cloud->handleChanged("{\"version\":5}");
  ASSERT_TRUE(TestPeer::waitFor([&] { return runs == 2; }));
  TestPeer::waitFor([] { return false; }, 400);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(server.pageRequests(), 2);
}

TEST_F(NoteCloudTest, PageReplyCases) {
  auto cloud = makeCloud();
  struct Case {
    const char* name;
    QByteArray data;
    int code;
  } cases[] = {
      {"notes missing", R"({"version":3})", 1003},
      {"notes an object", R"({"notes":{},"version":3})", 1003},
      {"data an array", R"([])", 1003},
  };
  for (const Case& c : cases) {
    server.intercept = [&](const PeerRequest& request) -> std::optional<PeerResponse> {
      if (request.method == "GET") return PeerResponse::envelope(0, c.data);
      return std::nullopt;
    };
    EXPECT_EQ(runSync(*cloud), c.code) << c.name;
    EXPECT_EQ(cloud->sinceVersion(), 0) << c.name;
  }
  server.intercept = [&](const PeerRequest& request) -> std::optional<PeerResponse> {
    if (request.method != "GET") return std::nullopt;
    if (request.query.contains("since_version=0"))
      return PeerResponse::envelope(0, R"({"notes":[{"id":"","version":4,"title":"no id"},{"id":42,"version":5,"title":"","body":"  First line that is long enough to be cut somewhere after fifty units\nsecond"}],"version":9})");
    return PeerResponse::envelope(0, R"({"notes":[],"version":2})");
  };
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_EQ(cloud->sinceVersion(), 9);
  ASSERT_EQ(notes().size(), 1);
  EXPECT_EQ(notes()[0].title, QString("First line that is long enough to be cut somewhere after fifty units").left(50));
  EXPECT_EQ(cloud->localIdForServerId("42"), notes()[0].id);
  // A page below the cursor leaves it.
  cloud->handleChanged("{\"version\":10}");
  ASSERT_TRUE(TestPeer::waitFor([&] { return runs == 5 && !cloud->isSyncing(); }));
  EXPECT_EQ(cloud->sinceVersion(), 9);
}

// A service that answers more notes than were asked for: the page is merged a bounded slice a turn,
// and the version the next page starts from moves, and that page is asked for, only once the whole
// page is in.
TEST_F(NoteCloudTest, APageLongerThanAskedIsMergedOverSeveralTurnsWithItsVersionLast) {
  auto cloud = makeCloud();
  constexpr int kNotes = 2 * NoteCloud::kPageSize + 50;
  QJsonArray many;
  for (int i = 1; i <= kNotes; ++i) {
    many.append(QJsonObject{{"id", QString::number(1000 + i)}, {"version", i}, {"title", QStringLiteral("n%1").arg(i)},
                            {"body", QStringLiteral("note %1").arg(i)}});
  }
  const QByteArray longPage =
      QJsonDocument(QJsonObject{{"notes", many}, {"version", kNotes}, {"has_more", true}}).toJson(QJsonDocument::Compact);
  int pages = 0;
  server.intercept = [&](const PeerRequest& request) -> std::optional<PeerResponse> {
    if (request.method != "GET") return std::nullopt;
    ++pages;
    if (request.query.contains("since_version=0")) return PeerResponse::envelope(0, longPage);
    return PeerResponse::envelope(0, R"({"notes":[],"version":)" + QByteArray::number(kNotes) + "}");
  };
  QSet<qsizetype> partly;
  bool movedEarly = false;
  QTimer watcher;
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    const qsizetype linked = cloud->links().size();
    if (linked == 0 || linked >= kNotes) return;
    partly.insert(linked);
    movedEarly = movedEarly || cloud->sinceVersion() != 0 || pages != 1;
  });
  watcher.start();
  EXPECT_EQ(runSync(*cloud), 0);
  watcher.stop();
  EXPECT_GE(partly.size(), 2);
  for (const qsizetype linked : partly) EXPECT_EQ(linked % NoteCloud::kPageSize, 0) << linked;
  EXPECT_FALSE(movedEarly);
  EXPECT_EQ(notes().size(), kNotes);
  EXPECT_EQ(cloud->links().size(), kNotes);
  EXPECT_EQ(cloud->sinceVersion(), kNotes);
  EXPECT_EQ(pages, 2);
}

TEST_F(NoteCloudTest, ServerDeletionsAndLocalDeletions) {
  auto cloud = makeCloud();
  const qint64 unchanged = syncedNote(*cloud, "unchanged");
  const qint64 edited = syncedNote(*cloud, "edited");
  const QString unchangedId = cloud->links().value(unchanged).serverId;
  const QString editedId = cloud->links().value(edited).serverId;
  edit(edited, "edited here");
  server.remove(unchangedId);
  server.remove(editedId);
  EXPECT_EQ(runSync(*cloud), 0);
  // The unchanged note goes; the edited one is created on the server again as a new note.
  EXPECT_EQ(bodies(), (QStringList{"edited here"}));
  EXPECT_EQ(serverBodies(), (QStringList{"edited here"}));
  EXPECT_NE(cloud->links().value(edited).serverId, editedId);

  // A note deleted here that never reached the server leaves without a request.
  server.intercept = [](const PeerRequest& request) -> std::optional<PeerResponse> {
    if (request.method == "POST") return testing::dropped();
    return std::nullopt;
  };
  const qint64 unsent = create("unsent");
  EXPECT_EQ(runSync(*cloud), -1);
  server.intercept = nullptr;
  ASSERT_EQ(deleteNote(store, unsent, 1), 0);
  peer.clearRequests();
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_EQ(requestsOf("DELETE"), 0);
  EXPECT_FALSE(cloud->links().contains(unsent));
}

TEST_F(NoteCloudTest, LocalDeletionMeetingAServerChangeBringsTheServerNoteBack) {
  auto cloud = makeCloud();
  const qint64 id = syncedNote(*cloud, "base");
  const QString serverId = cloud->links().value(id).serverId;
  ASSERT_EQ(deleteNote(store, id, noteWithId(id)->version), 0);
  // The server's change arrives only with the delete's answer.
  bool fired = false;
  server.after = [&](const PeerRequest& request, PeerResponse& response) {
    if (request.method != "GET" || std::exchange(fired, true)) return;
    server.edit(serverId, serverText("changed elsewhere"));
    response = NotesServer::reply(0, {{"notes", QJsonArray{}}, {"version", cloud->sinceVersion()}});
  };
  QSignalSpy changed(cloud.get(), &NoteCloud::changed);
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_EQ(bodies(), (QStringList{"changed elsewhere"}));
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(cloud->links().size(), 1);
  EXPECT_EQ(server.live().size(), 1);
}

TEST_F(NoteCloudTest, UpdateAnsweredGoneIsCreatedAgainInTheSameRun) {
  auto cloud = makeCloud();
  const qint64 id = syncedNote(*cloud, "note");
  edit(id, "note edited");
  server.intercept = [](const PeerRequest& request) -> std::optional<PeerResponse> {
    if (request.method == "PATCH") return NotesServer::reply(1005);
    return std::nullopt;
  };
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_EQ(server.creates(), 2);
  EXPECT_FALSE(cloud->needsSync(id));
}

TEST_F(NoteCloudTest, FullSnapshotResetsLinksNoPageListed) {
  auto cloud = makeCloud();
  const qint64 id = syncedNote(*cloud, "kept here");
  // The server lost the note: a full snapshot without it makes this client create it again.
  server.intercept = [](const PeerRequest& request) -> std::optional<PeerResponse> {
    if (request.method == "GET")
      return NotesServer::reply(0, {{"notes", QJsonArray{}}, {"version", 50}, {"full", true}});
    return std::nullopt;
  };
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_EQ(server.creates(), 2);
  EXPECT_FALSE(cloud->links().value(id).serverId.isEmpty());
}

// The user saves while the update is in flight; the conflict answer keeps both texts.
TEST_F(NoteCloudTest, ConflictAnswersKeepAnEditStoredDuringTheRequest) {
  for (const bool copyOnServer : {false, true}) {
    SCOPED_TRACE(copyOnServer);
    QDir(dir.filePath("acct")).removeRecursively();
    store.cache = {};
    NotesServer fresh;
    server = fresh;
    server.install(peer);
    server.copyOnConflict = copyOnServer;
    peer.clearRequests();
    auto cloud = makeCloud();
    const qint64 id = syncedNote(*cloud, "first");
    server.edit(cloud->links().value(id).serverId, serverText("other device"));
    edit(id, "sent edit");
    server.delayFor = [](const PeerRequest& request) { return request.method == "PATCH" ? 400 : 0; };
    QSignalSpy copied(cloud.get(), &NoteCloud::conflictCopied);
    cloud->sync();
    ASSERT_TRUE(waitForRequest("PATCH"));
    edit(id, "typed during the request");
    ASSERT_TRUE(TestPeer::waitFor([&] { return !cloud->isSyncing(); }, 8000));
    server.delayFor = nullptr;
    EXPECT_EQ(runSync(*cloud), 0);
    EXPECT_EQ(bodies(), (QStringList{"other device", "typed during the request"}));
    EXPECT_EQ(serverBodies(), (QStringList{"other device", "typed during the request"}));
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied[0][0].toString(), "sent edit");
    EXPECT_EQ(cloud->links().size(), 2);
    for (const Note& note : notes()) EXPECT_FALSE(cloud->needsSync(note.id)) << note.body.toStdString();
  }
}

// A local deletion during an update answered 1006 leaves one note and one link.
TEST_F(NoteCloudTest, DeletionDuringARefusedUpdateLeavesOneNoteAndOneLink) {
  server.copyOnConflict = false;
  auto cloud = makeCloud();
  const qint64 id = syncedNote(*cloud, "first");
  server.edit(cloud->links().value(id).serverId, serverText("other device"));
  edit(id, "sent edit");
  server.delayFor = [](const PeerRequest& request) { return request.method == "PATCH" ? 400 : 0; };
  cloud->sync();
  ASSERT_TRUE(waitForRequest("PATCH"));
  ASSERT_EQ(deleteNote(store, id, noteWithId(id)->version), 0);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !cloud->isSyncing(); }, 8000));
  server.delayFor = nullptr;
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_EQ(bodies(), (QStringList{"other device"}));
  EXPECT_EQ(cloud->links().size(), 1);
  EXPECT_EQ(server.live().size(), 1);
}

// A create whose answer was lost is not doubled by the next run's pull.
TEST_F(NoteCloudTest, LostCreateAnswerDoublesNothing) {
  auto cloud = makeCloud();
  // Every answer of the first run is lost (the network layer may resend a request once itself).
  bool dropping = true;
  server.after = [&](const PeerRequest& request, PeerResponse& response) {
    if (request.method == "POST" && dropping) response = testing::dropped();
  };
  create("only once");
  EXPECT_EQ(runSync(*cloud), -1);
  dropping = false;
  EXPECT_EQ(server.live().size(), 1);
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_EQ(notes().size(), 1);
  EXPECT_EQ(cloud->links().size(), 1);
  EXPECT_EQ(server.live().size(), 1);
  EXPECT_EQ(server.creates(), 1);
}

// A lost link table adopts the notes that are already on the server.
TEST_F(NoteCloudTest, LostLinkTableCreatesNothing) {
  {
    auto cloud = makeCloud();
    create("one");
    create("two");
    EXPECT_EQ(runSync(*cloud), 0);
  }
  ASSERT_TRUE(QFile::remove(linksPath()));
  peer.clearRequests();
  auto cloud = makeCloud();
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_EQ(requestsOf("POST"), 0);
  EXPECT_EQ(requestsOf("PATCH"), 0);
  EXPECT_EQ(bodies(), (QStringList{"one", "two"}));
  EXPECT_EQ(server.live().size(), 2);
  EXPECT_EQ(cloud->links().size(), 2);
}

// A notes file that cannot be read during a pull keeps the cursor; the next run delivers again.
TEST_F(NoteCloudTest, UnreadableNotesFileDuringAPullRedeliversNextRun) {
  auto cloud = makeCloud();
  create("local");
  EXPECT_EQ(runSync(*cloud), 0);
  const qint64 cursor = cloud->sinceVersion();
  server.add(serverText("a"));
  server.add(serverText("b"));
  const QByteArray saved = readFile(notesPath());
  bool fired = false;
  server.after = [&](const PeerRequest& request, PeerResponse&) {
    if (request.method != "GET" || std::exchange(fired, true)) return;
    // A folder in the file's place: reading fails.
    QFile::remove(notesPath());
    QDir().mkpath(notesPath());
  };
  EXPECT_EQ(runSync(*cloud), 1003);
  EXPECT_EQ(cloud->sinceVersion(), cursor);
  QDir(notesPath()).removeRecursively();
  writeFile(notesPath(), saved);
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_EQ(bodies(), (QStringList{"a", "b", "local"}));
}

// A stop between pages leaves every merged note linked; a restart sends nothing for them.
TEST_F(NoteCloudTest, StopAfterAMergedPageResendsNothing) {
  for (int i = 0; i < NoteCloud::kPageSize + 3; ++i) server.add(serverText(QStringLiteral("n%1").arg(i)));
  server.delayFor = [](const PeerRequest& request) {
    return request.method == "GET" && !request.query.contains("since_version=0&") ? 3000 : 0;
  };
  {
    auto cloud = makeCloud();
    cloud->sync();
    ASSERT_TRUE(TestPeer::waitFor([&] { return notes().size() == NoteCloud::kPageSize; }, 8000));
    ASSERT_TRUE(TestPeer::waitFor([&] { return server.pageRequests() == 2; }, 8000));
  }
  server.delayFor = nullptr;
  peer.clearRequests();
  auto cloud = makeCloud();
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_EQ(requestsOf("POST"), 0);
  EXPECT_EQ(requestsOf("PATCH"), 0);
  EXPECT_EQ(notes().size(), NoteCloud::kPageSize + 3);
  EXPECT_EQ(server.live().size(), NoteCloud::kPageSize + 3);
}

// Written in the background, a sync leaves files that a restart reads as in step: nothing is sent
// again and nothing is doubled.
TEST_F(NoteCloudTest, BackgroundWritesLeaveFilesInStep) {
  for (int i = 0; i < NoteCloud::kPageSize + 30; ++i) server.add(serverText(QStringLiteral("n%1").arg(i)));
  {
    NoteStore background(notesPath(), NoteWrites::inBackground);
    NoteCloud cloud(*api, background, linksPath());
    int done = 0;
    QObject::connect(&cloud, &NoteCloud::finished, [&](bool ok, int) { done += ok ? 1 : 100; });
    cloud.sync();
    ASSERT_TRUE(TestPeer::waitFor([&] { return done == 1; }, 8000));
    ASSERT_EQ(saveNote(background, blockContent("made here"), std::nullopt), kNoteSaved);
    cloud.sync();
    ASSERT_TRUE(TestPeer::waitFor([&] { return done == 2; }, 8000));
    EXPECT_EQ(requestsOf("POST"), 1);
  }
  peer.clearRequests();
  auto cloud = makeCloud();
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_EQ(requestsOf("POST"), 0);
  EXPECT_EQ(requestsOf("PATCH"), 0);
  EXPECT_EQ(notes().size(), NoteCloud::kPageSize + 31);
  EXPECT_EQ(cloud->links().size(), NoteCloud::kPageSize + 31);
  EXPECT_EQ(server.live().size(), NoteCloud::kPageSize + 31);
}

// The link table waits for the notes it describes: a notes file that is never written leaves
// none behind, and the next start pulls every note once more instead of reading links to notes
// that are not there (which a push would take for deletions).
TEST_F(NoteCloudTest, LinkTableNeverRunsAheadOfTheNotesFile) {
  for (int i = 0; i < 5; ++i) server.add(serverText(QStringLiteral("n%1").arg(i)));
  const QString blocker = dir.filePath(QStringLiteral("blocked"));
  const QString blockedNotes = dir.filePath(QStringLiteral("blocked/notes.json"));
  writeFile(blocker, "a file, not a folder");
  {
    NoteStore background(blockedNotes, NoteWrites::inBackground);
    NoteCloud cloud(*api, background, linksPath());
    bool done = false;
    QObject::connect(&cloud, &NoteCloud::finished, [&](bool, int) { done = true; });
    cloud.sync();
    ASSERT_TRUE(TestPeer::waitFor([&] { return done; }, 8000));
    EXPECT_EQ(loadNotesSorted(background).size(), 5);
    EXPECT_FALSE(waitForNoteWrites(background));
    EXPECT_FALSE(QFileInfo::exists(linksPath()));
  }
  EXPECT_FALSE(QFileInfo::exists(linksPath()));

  ASSERT_TRUE(QFile::remove(blocker));
  peer.clearRequests();
  NoteStore restarted(blockedNotes, NoteWrites::inBackground);
  NoteCloud cloud(*api, restarted, linksPath());
  bool done = false;
  QObject::connect(&cloud, &NoteCloud::finished, [&](bool ok, int) { done = ok; });
  cloud.sync();
  ASSERT_TRUE(TestPeer::waitFor([&] { return done; }, 8000));
  EXPECT_EQ(requestsOf("POST"), 0);
  EXPECT_EQ(requestsOf("DELETE"), 0);
  EXPECT_EQ(loadNotesSorted(restarted).size(), 5);
  ASSERT_TRUE(waitForNoteWrites(restarted));
  EXPECT_TRUE(QFileInfo::exists(linksPath()));
}

// A pull of many pages writes the notes file a few times whatever its length, not once per page,
// and ends with every note written.
TEST_F(NoteCloudTest, APullOfManyPagesWritesTheFileAFewTimes) {
  const int count = 30 * NoteCloud::kPageSize;
  for (int i = 0; i < count; ++i) server.add(serverText(QStringLiteral("n%1").arg(i)));
  auto cloud = makeCloud();
  const int writesBefore = store.stats.writes;
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_LE(store.stats.writes - writesBefore, 3);
  EXPECT_EQ(server.pageRequests(), 30);
  NoteStore reread(notesPath());
  EXPECT_EQ(loadNotesSorted(reread).size(), count);
  EXPECT_EQ(cloud->links().size(), count);
  EXPECT_EQ(requestsOf("POST") + requestsOf("PATCH") + requestsOf("DELETE"), 0);
}

// The files as a crash would leave them at any moment of a long pull, written in the background
// while a note is saved here: a start from them sends no deletion, no create and no update for
// the pulled notes, doubles nothing and keeps the saved note.
TEST_F(NoteCloudTest, FilesLeftAtAnyMomentOfAPullRestartInStep) {
  // Past the first checkpoint of a pull; blocks with their ids, as a client sent them.
  const int count = 25 * NoteCloud::kPageSize;
  for (int i = 0; i < count; ++i) {
    QJsonObject block = textBlock(QStringLiteral("n%1").arg(i));
    block.insert("id", QStringLiteral("b%1").arg(i));
    server.add({{"title", QStringLiteral("n%1").arg(i)}, {"blocks", QJsonArray{block}}, {"tags", QJsonArray{}}});
  }
  QList<QPair<QByteArray, QByteArray>> moments;
  NoteStore background(dir.filePath(QStringLiteral("bg/notes.json")), NoteWrites::inBackground);
  const QString bgLinks = dir.filePath(QStringLiteral("bg/notes_cloud.json"));
  {
    NoteCloud cloud(*api, background, bgLinks);
    int pages = 0;
    server.after = [&](const PeerRequest& request, PeerResponse&) {
      if (request.method != "GET") return;
      // The link table first: a later notes file is always fine.
      if (++pages % 4 == 0 || pages > 20)
        moments.append({readFile(bgLinks), readFile(dir.filePath(QStringLiteral("bg/notes.json")))});
      if (pages == 6) {
        ASSERT_EQ(saveNote(background, blockContent("saved here"), std::nullopt), kNoteSaved);
      }
    };
    bool done = false;
    QObject::connect(&cloud, &NoteCloud::finished, [&](bool, int) { done = true; });
    cloud.sync();
    ASSERT_TRUE(TestPeer::waitFor([&] { return done; }, 30000));
    server.after = nullptr;
    ASSERT_TRUE(waitForNoteWrites(background));
  }
  moments.append({readFile(bgLinks), readFile(dir.filePath(QStringLiteral("bg/notes.json")))});
  int checked = 0;
  for (const auto& [links, notesText] : moments) {
    SCOPED_TRACE(checked);
    QTemporaryDir restart;
    if (!links.isEmpty()) writeFile(restart.filePath(QStringLiteral("notes_cloud.json")), links);
    if (!notesText.isEmpty()) writeFile(restart.filePath(QStringLiteral("notes.json")), notesText);
    NoteStore restored(restart.filePath(QStringLiteral("notes.json")));
    const qsizetype savedBefore = loadNotesSorted(restored).size();
    peer.clearRequests();
    NoteCloud cloud(*api, restored, restart.filePath(QStringLiteral("notes_cloud.json")));
    bool done = false;
    QObject::connect(&cloud, &NoteCloud::finished, [&](bool, int) { done = true; });
    cloud.sync();
    ASSERT_TRUE(TestPeer::waitFor([&] { return done; }, 30000));
    EXPECT_EQ(requestsOf("DELETE"), 0);
    EXPECT_EQ(requestsOf("PATCH"), 0);
    const QList<Note> after = loadNotesSorted(restored);
    const bool hasSaved = std::any_of(after.begin(), after.end(), [](const Note& n) { return n.body == "saved here"; });
    // Only the note made here may be created (once, by the restart that has it and no link for it).
    EXPECT_EQ(requestsOf("POST"), hasSaved && requestsOf("POST") > 0 ? 1 : 0);
    EXPECT_GE(after.size(), savedBefore);
    EXPECT_EQ(after.size() - (hasSaved ? 1 : 0), count);
    ++checked;
  }
  EXPECT_EQ(checked, moments.size());
  const auto& last = moments.constLast();
  EXPECT_TRUE(last.second.contains("saved here"));
  EXPECT_TRUE(last.first.contains("\"since_version\""));
}

// Without a machine id the update key stays the same across instances (and restarts).
TEST_F(NoteCloudTest, UpdateIdsWithoutAMachineIdAreStable) {
  QSettings().remove("notes/write_key");
  auto first = makeCloud();
  auto second = makeCloud();
  first->machineId = [] { return QByteArray(); };
  second->machineId = [] { return QByteArray(); };
  const NoteLink link{1, "abc", 7, 3, QString(), false};
  const QString key = first->clientWriteId(link, 3);
  EXPECT_EQ(key.size(), 32);
  EXPECT_EQ(second->clientWriteId(link, 3), key);
  EXPECT_NE(first->clientWriteId(link, 4), key);
  EXPECT_NE(first->clientWriteId(NoteLink{1, "abc", 8, 3, QString(), false}, 3), key);
  auto withMachine = makeCloud();
  withMachine->machineId = [] { return QByteArray("machine-1"); };
  EXPECT_NE(withMachine->clientWriteId(link, 3), key);
}

// A refused update still needs sync, and is not offered again until it is edited.
TEST_F(NoteCloudTest, RefusedUpdateStillNeedsSync) {
  auto cloud = makeCloud();
  const qint64 id = syncedNote(*cloud, "fine");
  edit(id, "refused text");
  server.intercept = [](const PeerRequest& request) -> std::optional<PeerResponse> {
    if (request.method == "PATCH") return NotesServer::reply(1001);
    return std::nullopt;
  };
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_TRUE(cloud->needsSync(id));
  peer.clearRequests();
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_EQ(requestsOf("PATCH"), 0);
  server.intercept = nullptr;
  edit(id, "acceptable");
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_EQ(requestsOf("PATCH"), 1);
  EXPECT_FALSE(cloud->needsSync(id));
}

// An unhandled code for one note skips it; the other changes still go out.
TEST_F(NoteCloudTest, UnhandledCodeSkipsOnlyThatNote) {
  auto cloud = makeCloud();
  const qint64 a = syncedNote(*cloud, "a");
  const qint64 b = syncedNote(*cloud, "b");
  const QString aPath = "/v1/notes/" + cloud->links().value(a).serverId;
  edit(b, "b edited");
  edit(a, "a edited");
  server.intercept = [aPath](const PeerRequest& request) -> std::optional<PeerResponse> {
    if (request.method == "PATCH" && request.path == aPath.toUtf8()) return NotesServer::reply(4003);
    return std::nullopt;
  };
  EXPECT_EQ(runSync(*cloud), 4003);
  EXPECT_FALSE(lastOk);
  EXPECT_FALSE(cloud->needsSync(b));
  EXPECT_TRUE(cloud->needsSync(a));
  EXPECT_EQ(serverBodies(), (QStringList{"a", "b edited"}));
}

// "full" first said on the second page keeps the links of the first page.
TEST_F(NoteCloudTest, FullSnapshotSaidLateKeepsEarlierPages) {
  for (int i = 0; i < NoteCloud::kPageSize + 5; ++i) server.add(serverText(QStringLiteral("n%1").arg(i)));
  server.fullFromPage = 1;
  auto cloud = makeCloud();
  EXPECT_EQ(runSync(*cloud), 0);
  EXPECT_EQ(server.creates(), 0);
  EXPECT_EQ(notes().size(), NoteCloud::kPageSize + 5);
  for (const NoteLink& link : cloud->links()) EXPECT_FALSE(link.serverId.isEmpty());
}

// A server that answers every create with a deleted note ends the run.
TEST_F(NoteCloudTest, CreateAnsweredDeletedIsRetriedOncePerRun) {
  server.intercept = [](const PeerRequest& request) -> std::optional<PeerResponse> {
    if (request.method == "POST")
      return NotesServer::reply(0, {{"note", QJsonObject{{"id", "x"}, {"deleted", true}}}});
    return std::nullopt;
  };
  auto cloud = makeCloud();
  const qint64 id = create("never kept");
  EXPECT_NE(runSync(*cloud), 0);
  EXPECT_FALSE(lastOk);
  const QList<PeerRequest> posts = peer.requestsTo("/v1/notes");
  int count = 0;
  QSet<QString> clientIds;
  for (const PeerRequest& request : posts) {
    if (request.method != "POST") continue;
    ++count;
    clientIds.insert(testing::jsonBody(request)["client_id"].toString());
  }
  EXPECT_EQ(count, 2);
  EXPECT_EQ(clientIds.size(), 2);
  EXPECT_TRUE(cloud->needsSync(id));
}

TEST_F(NoteCloudTest, LinkTableReadingRules) {
  writeFile(linksPath(), R"({"since_version":"12","links":[
    {"local_id":"5","server_id":"s5","server_version":3,"synced_local":2},
    {"local_id":"x","server_id":"bad"},
    {"local_id":7,"server_id":"old"},
    {"local_id":7,"server_id":"new","client_id":"c","rejected":true},
    {"local_id":-1,"server_id":"neg"},
    4]})");
  auto cloud = makeCloud();
  EXPECT_EQ(cloud->sinceVersion(), 12);
  ASSERT_EQ(cloud->links().size(), 2);
  EXPECT_EQ(cloud->links().value(5).syncedLocal, 2);
  EXPECT_EQ(cloud->links().value(7).serverId, "new");
  EXPECT_EQ(cloud->links().value(7).syncedLocal, 0);
  EXPECT_TRUE(cloud->links().value(7).rejected);
  EXPECT_EQ(cloud->localIdForServerId("s5"), 5);
  EXPECT_TRUE(cloud->needsSync(99));
  // A linked note that is gone locally needs no sync.
  EXPECT_FALSE(cloud->needsSync(5));
}

// The link table is the JSON library's indented form of the whole document, written a link at a
// time: with links, and with none.
TEST_F(NoteCloudTest, LinkTableIsTheLibrarysIndentedFormOfTheDocument) {
  auto cloud = makeCloud();
  create("first");
  create("second");
  for (const bool withLinks : {true, false}) {
    SCOPED_TRACE(withLinks);
    if (!withLinks) {
      for (const Note& note : notes()) ASSERT_EQ(deleteNote(store, note.id, note.version), kNoteSaved);
    }
    EXPECT_EQ(runSync(*cloud), 0);
    const QByteArray text = readFile(linksPath());
    const QJsonDocument document = QJsonDocument::fromJson(text);
    ASSERT_TRUE(document.isObject());
    EXPECT_EQ(document.object().value("links").toArray().size(), withLinks ? 2 : 0);
    EXPECT_EQ(text, document.toJson(QJsonDocument::Indented));
  }
}

TEST_F(NoteCloudTest, WireHelpers) {
  EXPECT_EQ(notePath("a b/ü"), "/v1/notes/a%20b%2F%C3%BC");
  EXPECT_EQ(notePath(".."), "/v1/notes/%2E%2E");
  EXPECT_EQ(noteJsonInt64(QJsonValue("42")), 42);
  EXPECT_EQ(noteJsonInt64(QJsonValue("4x")), 0);
  EXPECT_EQ(noteJsonInt64(QJsonValue(2.5)), 0);
  EXPECT_EQ(noteJsonInt64(QJsonValue(true)), 0);
  EXPECT_EQ(serverNoteId(QJsonValue(17)), "17");
  EXPECT_EQ(serverNoteId(QJsonValue()), "0");
  Note plain;
  plain.title = "t";
  plain.body = "b";
  plain.tasks = {{"x", true}};
  EXPECT_EQ(noteRequestBody(plain).keys(), (QStringList{"body", "tags", "tasks", "title"}));
  Note blocks = plain;
  blocks.blocks = QJsonArray{textBlock("b")};
  EXPECT_EQ(noteRequestBody(blocks).keys(), (QStringList{"blocks", "tags", "title"}));
}

}  // namespace
}  // namespace pellumo::desktop::test
