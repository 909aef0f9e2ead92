/*
 * Exercises a store that keeps notes with ids and versions in one JSON file. The tests change
 * notes through a NoteStore and then compare the returned code or key, the notes loaded back and
 * the raw bytes on disk. Codes are 0 for done, 1 for an outdated version or a note that is gone, 2
 * for an unreadable file and 3 for nothing to save. BackgroundNoteStore uses stores with queued
 * writes, so waitForNoteWrites or closing the store has to come before the file is checked. The
 * last test covers tag parsing and filtering on notes in memory.
 */
#include <QFileDevice>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

#include "desktop/notes/note_file_writer.h"
#include "desktop/notes/note_operations.h"
#include "desktop/notes/note_store.h"
#include "tests/desktop/notes/notes_test_support.h"

namespace pellumo::desktop::test {
namespace {

class NoteStoreTest : public NotesTest {
 protected:
  // Parses the file itself instead of asking the store, so a check sees what is on disk and not
  // what the store has cached.
  QJsonObject fileRoot() const { return QJsonDocument::fromJson(readFile(notesPath())).object(); }
};

// Replaces the store's clock where a test has to know the exact updated_at value.
qint64 fixedClock() { return 777; }

TEST_F(NoteStoreTest, MissingFileIsAnEmptyAccountAndTheFirstSaveStartsAtOne) {
  QList<Note> list;
  qint64 nextId = 0;
  // Loading succeeds without a file and sets nextId to 1, which is why the variable starts at a
  // different value.
  EXPECT_TRUE(loadNotes(store, list, nextId));
  EXPECT_TRUE(list.isEmpty());
  EXPECT_EQ(nextId, 1);

  NoteKey key;
  ASSERT_EQ(saveNote(store, blockContent("hello"), std::nullopt, &key), 0);
  // A key is the local id followed by the version, and both start at 1. The file then already
  // holds 2 as the next free id.
  EXPECT_EQ(key, (NoteKey{1, 1}));
  EXPECT_EQ(fileRoot()["next_id"].toInteger(), 2);
  const QJsonObject note = fileRoot()["notes"].toArray()[0].toObject();
  // QJsonObject returns its keys sorted, so this compares the complete set of members and fails if
  // one is added or lost.
  EXPECT_EQ(note.keys(), (QStringList{"blocks", "body", "id", "tags", "tasks", "title", "updated_at", "version"}));
  EXPECT_EQ(note["title"].toString(), "hello");
  // Private notes are owner-only.
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  EXPECT_EQ(QFileInfo(notesPath()).permissions() & others, QFileDevice::Permissions());
  EXPECT_TRUE(QFileInfo(notesPath()).permissions().testFlag(QFileDevice::WriteOwner));
}

TEST_F(NoteStoreTest, ReadingToleratesOddMembersAndRefusesDamagedFiles) {
  struct Case {
    const char* name;
    QByteArray file;
    bool ok;
    // The next id ends up above each stored id: with ids 5 and 3 and a stored next_id of 2 it
    // becomes 6. Missing, non-numeric and non-positive values fall back to 1, and so does a file
    // that can't be read.
    qint64 nextId;
  } cases[] = {
      {"next id 0", R"({"next_id":0,"notes":[]})", true, 1},
      {"next id -5", R"({"next_id":-5,"notes":[]})", true, 1},
      {"next id missing", R"({"notes":[]})", true, 1},
      {"next id as string", R"({"next_id":"9","notes":[]})", true, 1},
      {"next id below a stored id", R"({"next_id":2,"notes":[{"id":5},{"id":3}]})", true, 6},
      {"top level array", R"([1,2])", false, 1},
      {"cut in the middle", R"({"next_id":2,"notes":[{"id":1,)", false, 1},
  };
  for (const Case& c : cases) {
    writeFile(notesPath(), c.file);
    QList<Note> list;
    qint64 nextId = 0;
    EXPECT_EQ(loadNotes(store, list, nextId), c.ok) << c.name;
    EXPECT_EQ(nextId, c.nextId) << c.name;
  }

  // Wrong types don't make the load fail. The id "2" and the version 2.5 are read as 0, the tag 4
  // becomes an empty string, the task 5 keeps its place in the list, and a done of 1 counts as
  // false.
  writeFile(notesPath(), R"({"next_id":3,"notes":[{"id":"2","version":2.5,"tags":["a",4],"tasks":[5,{"text":"t","done":1}],"extra":1}],"more":1})");
  QList<Note> list;
  qint64 nextId = 0;
  ASSERT_TRUE(loadNotes(store, list, nextId));
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].id, 0);
  EXPECT_EQ(list[0].version, 0);
  EXPECT_EQ(list[0].tags, (QStringList{"a", ""}));
  ASSERT_EQ(list[0].tasks.size(), 2);
  EXPECT_FALSE(list[0].tasks[1].done);
  // Unknown members are gone after the next write.
  ASSERT_TRUE(upsertNote(store, 0, blockContent("x"), 5).has_value());
  EXPECT_FALSE(fileRoot().contains("more"));
  EXPECT_FALSE(fileRoot()["notes"].toArray()[0].toObject().contains("extra"));
}

TEST_F(NoteStoreTest, DamagedFileIsReportedAndNeverOverwritten) {
  // The text stops inside the notes array, so parsing fails. Writing after such a failure would
  // replace notes that might still be recovered by hand, hence the byte comparison at the end.
  const QByteArray damaged = R"({"next_id":2,"notes":[{"id":1,)";
  writeFile(notesPath(), damaged);
  EXPECT_EQ(saveNote(store, blockContent("a"), std::nullopt), 2);
  EXPECT_EQ(deleteNote(store, 1, 1), 2);
  EXPECT_FALSE(upsertNote(store, 0, blockContent("a"), 0).has_value());
  EXPECT_FALSE(removeNote(store, 1));
  // Nothing to save is answered before the file is read.
  EXPECT_EQ(saveNote(store, NoteContent{}, std::nullopt), 3);
  EXPECT_EQ(readFile(notesPath()), damaged);
}

TEST_F(NoteStoreTest, FileIsTheLibrarysIndentedFormOfTheWholeDocument) {
  Note plain;
  plain.id = 1;
  plain.version = 3;
  plain.title = "T \"quoted\"\n";
  plain.tags = {"a"};
  plain.tasks = {{"t", true}};
  plain.updatedAt = 1700000000000;
  Note blocks;
  blocks.id = 2;
  blocks.blocks = QJsonArray{textBlock("x"), QJsonObject{{"type", "divider"}, {"id", "d"}}};
  // Covers an empty array, one note without blocks and two notes together, so brackets, separators
  // and escaped text in the title all take part in the comparison.
  for (const QList<Note>& list : {QList<Note>{}, QList<Note>{plain}, QList<Note>{plain, blocks}}) {
    ASSERT_TRUE(saveNotes(store, list, 7));
    QList<Note> read;
    qint64 nextId = 0;
    // Without dropping the cache, the load could be answered from memory and would prove nothing
    // about the file.
    store.cache = {};
    ASSERT_TRUE(loadNotes(store, read, nextId));
    ASSERT_EQ(read.size(), list.size());
    // What the whole document gives through the JSON library.
    const QByteArray file = readFile(notesPath());
    // Parses the file and writes it again with the library, then compares bytes. Indentation,
    // member order, escaping and the final line break all have to match.
    EXPECT_EQ(file, QJsonDocument(QJsonDocument::fromJson(file).object()).toJson(QJsonDocument::Indented));
    EXPECT_EQ(QJsonDocument::fromJson(file)["notes"].toArray().size(), list.size());
  }
}

// Notes 1 and 2 share the time 10, so the larger id goes first between them. Note 3 has the time
// 20 and leads, which gives 3, 2, 1.
TEST_F(NoteStoreTest, ListingIsNewestFirstThenLargerId) {
  Note a, b, c;
  a.id = 1; a.updatedAt = 10;
  b.id = 2; b.updatedAt = 10;
  c.id = 3; c.updatedAt = 20;
  ASSERT_TRUE(saveNotes(store, {a, b, c}, 4));
  QList<qint64> order;
  for (const Note& note : loadNotesSorted(store)) order.append(note.id);
  EXPECT_EQ(order, (QList<qint64>{3, 2, 1}));
  // The file keeps creation order.
  EXPECT_EQ(fileRoot()["notes"].toArray()[0].toObject()["id"].toInteger(), 1);
}

TEST_F(NoteStoreTest, SaveNoteCases) {
  store.clock = fixedClock;
  NoteContent blankTitle;
  blankTitle.title = "  ";
  blankTitle.body = "body";
  blankTitle.tasks = {{"t", false}};
  // Plain content without a title is refused even though it has a body and a task, and the refusal
  // comes before a file is created.
  EXPECT_EQ(saveNote(store, blankTitle, std::nullopt), 3);
  EXPECT_FALSE(QFileInfo::exists(notesPath()));

  NoteContent plain;
  plain.title = " Plan ";
  plain.body = "  body  ";
  // Titles and task texts are trimmed and blank tasks dropped, but the body keeps its spaces. Two
  // tasks go in and one comes out, "word".
  plain.tasks = {{"  word  ", true}, {"   ", false}};
  NoteKey key;
  ASSERT_EQ(saveNote(store, plain, std::nullopt, &key), 0);
  Note stored = *noteWithId(key.localId);
  EXPECT_EQ(stored.title, "Plan");
  EXPECT_EQ(stored.body, "  body  ");
  ASSERT_EQ(stored.tasks.size(), 1);
  EXPECT_EQ(stored.tasks[0], (NoteTask{"word", true}));
  EXPECT_EQ(stored.updatedAt, 777);

  // Unlike plain content, blocks can supply the title: a blank one is filled from their first
  // text. The stored block also carries an id of 16 characters.
  NoteContent blocks = blockContent("Line one");
  blocks.title = "   ";
  ASSERT_EQ(saveNote(store, blocks, std::nullopt, &key), 0);
  EXPECT_EQ(noteWithId(key.localId)->title, "Line one");
  EXPECT_EQ(noteWithId(key.localId)->blocks[0].toObject()["id"].toString().size(), 16);

  // A divider has no text, so a note made only of dividers counts as nothing to save.
  NoteContent dividers;
  dividers.blocks = QJsonArray{QJsonObject{{"type", "divider"}}};
  EXPECT_EQ(saveNote(store, dividers, std::nullopt), 3);

  // Plain fields that agree with the blocks keep them; a changed body wins over them.
  NoteContent agreeing = blockContent("Alpha");
  agreeing.blocks.append(QJsonObject{{"type", "todo"}, {"text", "t"}, {"checked", true}});
  agreeing.body = "Alpha\nt";
  agreeing.tasks = {{"t", true}};
  ASSERT_EQ(saveNote(store, agreeing, std::nullopt, &key), 0);
  EXPECT_EQ(noteWithId(key.localId)->blocks.size(), 2);
  EXPECT_EQ(noteWithId(key.localId)->blocks[0].toObject()["type"].toString(), "paragraph");
  agreeing.body = "Changed";
  ASSERT_EQ(saveNote(store, agreeing, std::nullopt, &key), 0);
  // The new body replaces the paragraph text, and the task is still "t", so its line follows:
  // "Changed\nt".
  EXPECT_EQ(noteWithId(key.localId)->body, "Changed\nt");
}

TEST_F(NoteStoreTest, VersionChecksOfUpdatesAndDeletions) {
  NoteKey first;
  ASSERT_EQ(saveNote(store, blockContent("one"), std::nullopt, &first), 0);
  NoteKey second;
  ASSERT_EQ(saveNote(store, blockContent("two"), std::nullopt, &second), 0);
  NoteKey updated;
  // An update passes the key it is based on. Version 1 matches the stored one, so the note becomes
  // version 2 and next_id stays 3, since no id was used up.
  ASSERT_EQ(saveNote(store, blockContent("one b"), first, &updated), 0);
  EXPECT_EQ(updated, (NoteKey{1, 2}));
  EXPECT_EQ(QJsonDocument::fromJson(readFile(notesPath()))["next_id"].toInteger(), 3);
  const QByteArray before = readFile(notesPath());
  // Holds values no note here has, so a write to the output key by a refused save would show.
  NoteKey untouched{9, 9};
  EXPECT_EQ(saveNote(store, blockContent("stale"), first, &untouched), 1);
  EXPECT_EQ(untouched, (NoteKey{9, 9}));
  EXPECT_EQ(readFile(notesPath()), before);

  // Deleting is checked like updating: version 1 is outdated by now and is refused, version 2 is
  // accepted.
  EXPECT_EQ(deleteNote(store, 1, 1), 1);
  EXPECT_EQ(deleteNote(store, 1, 2), 0);
  // Saving with the last valid key of a deleted note reports a conflict and does not bring the
  // note back.
  EXPECT_EQ(saveNote(store, blockContent("gone"), updated), 1);
  NoteKey third;
  ASSERT_EQ(saveNote(store, blockContent("three"), std::nullopt, &third), 0);
  // Ids are not reused: 1 is free again after the deletion, yet the new note gets 3.
  EXPECT_EQ(third.localId, 3);
}

TEST_F(NoteStoreTest, UpsertAndRemoveWriteWithoutChecks) {
  store.clock = fixedClock;
  // Id 0 asks for a new note, and time 0 asks for the store's clock, so updatedAt becomes 777. The
  // next call names id 1 and raises its version to 2 without having to know the old one.
  const std::optional<NoteKey> made = upsertNote(store, 0, blockContent("x"), 0);
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, (NoteKey{1, 1}));
  EXPECT_EQ(noteWithId(1)->updatedAt, 777);
  EXPECT_EQ(upsertNote(store, 1, blockContent("x"), 50), (NoteKey{1, 2}));

  // The upsert stores content as it came. This note keeps an empty title, where saveNote refuses
  // plain content whose title is blank.
  NoteContent raw;
  raw.body = "kept as received";
  const std::optional<NoteKey> rawKey = upsertNote(store, 0, raw, 9);
  ASSERT_TRUE(rawKey);
  EXPECT_EQ(noteWithId(rawKey->localId)->title, "");

  const QByteArray before = readFile(notesPath());
  // Equal bytes alone would not reveal a rewrite with the same content, so the modification time
  // is compared too. Removing an unknown id counts as success and leaves the file alone.
  const QDateTime modified = QFileInfo(notesPath()).lastModified();
  EXPECT_TRUE(removeNote(store, 99));
  EXPECT_EQ(readFile(notesPath()), before);
  EXPECT_EQ(QFileInfo(notesPath()).lastModified(), modified);
  EXPECT_TRUE(removeNote(store, 1));
  EXPECT_FALSE(noteWithId(1));
}

TEST_F(NoteStoreTest, IdZeroAndALowNextIdNeverOverwriteOrDuplicate) {
  // The stored note with id 0 must not be taken for the target of an upsert with id 0, which means
  // "new". The next_id of 1 is too low as well: with id 4 present, the new note gets 5 and the one
  // after it 6.
  writeFile(notesPath(), R"({"next_id":1,"notes":[{"id":0,"version":1,"title":"damaged"},{"id":4,"version":1,"title":"four"}]})");
  const std::optional<NoteKey> key = upsertNote(store, 0, blockContent("new"), 5);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->localId, 5);
  QStringList titles;
  for (const Note& note : notes()) titles.append(note.title);
  // Sorted so that the check depends on which notes exist and not on their order in the file.
  titles.sort();
  EXPECT_EQ(titles, (QStringList{"damaged", "four", "new"}));
  NoteKey saved;
  ASSERT_EQ(saveNote(store, blockContent("next"), std::nullopt, &saved), 0);
  EXPECT_EQ(saved.localId, 6);
}

TEST_F(NoteStoreTest, CacheSparesParsesAndSeesOtherWriters) {
  for (int i = 0; i < 5; ++i) create(QStringLiteral("note %1").arg(i));
  // The baseline is taken after five saves. The following read and save must not parse the file
  // again, since the store knows its own last write.
  const int parses = store.stats.parses;
  EXPECT_EQ(notes().size(), 5);
  create("six");
  EXPECT_EQ(store.stats.parses, parses);

  // Another writer (a second handle on the same file) is seen at the next call.
  NoteStore other(notesPath());
  ASSERT_TRUE(upsertNote(other, 0, blockContent("from elsewhere"), 5));
  // Five notes, "six" and the one from the other handle make seven. The parse count has to rise
  // because the cached notes no longer match the file.
  EXPECT_EQ(notes().size(), 7);
  EXPECT_GT(store.stats.parses, parses);
}

// A store that writes in the background, on a path whose folder a plain file blocks until the
// test lifts it.
class BackgroundNoteStore : public NotesTest {
 protected:
  // The parent folder of this path has the same name as the file made by block(). While that file
  // exists the folder can't be created, and writes to the path fail.
  QString blockedPath() const { return dir.filePath(QStringLiteral("blocked/notes.json")); }
  void block() { writeFile(dir.filePath(QStringLiteral("blocked")), "a file, not a folder"); }
  // A failed ASSERT_TRUE leaves only this helper, not the test that called it.
  void unblock() { ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("blocked")))); }
  // Ids run from 1 to count, so saving the list takes count + 1 as the next id. Each note has the
  // version 1, which a later update has to name.
  static QList<Note> manyNotes(int count) {
    QList<Note> list;
    for (int i = 0; i < count; ++i) {
      Note note = *noteFromContent(blockContent(QStringLiteral("note %1").arg(i)));
      note.id = i + 1;
      note.version = 1;
      note.updatedAt = 1000 + i;
      list.append(note);
    }
    return list;
  }
};

TEST_F(BackgroundNoteStore, SavesShowAtOnceAndTheFileIsTheSameTextAsAWriteAtOnce) {
  NoteStore background(dir.filePath(QStringLiteral("b/notes.json")), NoteWrites::inBackground);
  NoteKey key;
  ASSERT_EQ(saveNote(background, blockContent("first"), std::nullopt, &key), kNoteSaved);
  // Each save names the key the previous one returned. The first save made version 1 and the 20
  // edits add one each, which gives the 21 checked below.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(saveNote(background, blockContent(QStringLiteral("edit %1").arg(i)), key, &key), kNoteSaved);
  ASSERT_EQ(saveNote(background, blockContent("second"), std::nullopt), kNoteSaved);
  // What readers of the store see does not wait for the file.
  QList<Note> shown;
  qint64 nextId = 0;
  ASSERT_TRUE(loadNotes(background, shown, nextId));
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0].body, "edit 19");
  EXPECT_EQ(shown[0].version, 21);
  EXPECT_EQ(nextId, 3);

  // The file may lag behind what readers see, so the queue has to be empty before the bytes are
  // compared. The same notes and next id then go through the fixture's own store as the reference.
  ASSERT_TRUE(waitForNoteWrites(background));
  ASSERT_TRUE(saveNotes(store, shown, nextId));
  EXPECT_EQ(readFile(background.path), readFile(notesPath()));
  // Read back through a handle of its own: the same notes.
  NoteStore reader(background.path);
  QList<Note> read;
  ASSERT_TRUE(loadNotes(reader, read, nextId));
  ASSERT_EQ(read.size(), 2);
  EXPECT_EQ(read[0].body, "edit 19");
  EXPECT_EQ(nextId, 3);
  EXPECT_TRUE(QFileInfo(background.path).permissions().testFlag(QFileDevice::WriteOwner));
  EXPECT_FALSE(QFileInfo(background.path).permissions().testFlag(QFileDevice::ReadOther));
}

TEST_F(BackgroundNoteStore, OneSaveTurnsOnlyTheChangedNoteIntoText) {
  for (const NoteWrites mode : {NoteWrites::now, NoteWrites::inBackground}) {
    NoteStore handle(dir.filePath(mode == NoteWrites::now ? QStringLiteral("n/notes.json") : QStringLiteral("b/notes.json")), mode);
    ASSERT_TRUE(saveNotes(handle, manyNotes(50), 51));
    ASSERT_TRUE(waitForNoteWrites(handle));
    // Counts notes turned into text since the handle was made. The first save has to convert all
    // 50, and the later save of one note may add just 1.
    const int before = handle.writer->notesSerialized();
    EXPECT_EQ(before, 50);
    // Index 2 is the note with id 3 and version 1, the key the update needs.
    const Note third = manyNotes(3)[2];
    ASSERT_EQ(saveNote(handle, blockContent("changed"), NoteKey{third.id, third.version}), kNoteSaved);
    ASSERT_TRUE(waitForNoteWrites(handle));
    EXPECT_EQ(handle.writer->notesSerialized(), before + 1);
    // The text reused for the others is still theirs.
    const QByteArray file = readFile(handle.path);
    EXPECT_EQ(file, QJsonDocument(QJsonDocument::fromJson(file).object()).toJson(QJsonDocument::Indented));
    EXPECT_EQ(QJsonDocument::fromJson(file)["notes"][2]["body"].toString(), "changed");
    // The neighbour after the changed note is checked because text reused at the wrong position
    // would show up there.
    EXPECT_EQ(QJsonDocument::fromJson(file)["notes"][3]["body"].toString(), "note 3");
  }
}

TEST_F(BackgroundNoteStore, AFailedWriteKeepsTheNotesTellsItAndTriesAgain) {
  block();
  // Held in an optional so that the test can close the store at a chosen point and read the file
  // afterwards.
  std::optional<NoteStore> background;
  background.emplace(blockedPath(), NoteWrites::inBackground);
  // Has to be attached before the save, or an early failure could go unnoticed.
  QSignalSpy failed(background->writer.get(), &NoteFileWriter::writeFailed);
  NoteKey key;
  ASSERT_EQ(saveNote(*background, blockContent("kept"), std::nullopt, &key), kNoteSaved);
  EXPECT_FALSE(waitForNoteWrites(*background));
  // QSignalSpy::wait only reports signals that arrive while it runs, so the failure is expected
  // from the event loop after waitForNoteWrites has returned false.
  ASSERT_TRUE(failed.wait(2000));
  EXPECT_FALSE(QFileInfo::exists(blockedPath()));
  // The notes stay in memory: readers and the version check still see them.
  ASSERT_EQ(loadNotesSorted(*background).size(), 1);
  // The version is one too high, and it is refused too: the check asks for an equal version, not
  // just a recent one.
  EXPECT_EQ(saveNote(*background, blockContent("stale"), NoteKey{key.localId, key.version + 1}), kNoteStale);
  ASSERT_EQ(saveNote(*background, blockContent("kept, edited"), key, &key), kNoteSaved);

  // From here a write can succeed. The next wait allows a full retry interval plus 3 s, since the
  // coming try may be almost a whole interval away.
  unblock();
  // Tried again without a new save.
  ASSERT_TRUE(testing::TestPeer::waitFor([&] { return QFileInfo::exists(blockedPath()); },
                                int(NoteFileWriter::kRetryInterval.count()) + 3000));
  ASSERT_TRUE(waitForNoteWrites(*background));
  background.reset();
  NoteStore reader(blockedPath());
  const QList<Note> read = loadNotesSorted(reader);
  ASSERT_EQ(read.size(), 1);
  EXPECT_EQ(read[0].body, "kept, edited");
  EXPECT_EQ(read[0].version, key.version);
}

// Quitting or signing out while a failed write waits for its next try: closing the store makes
// that try at once, and the notes are in the file when it has closed.
TEST_F(BackgroundNoteStore, ClosingMakesTheWaitingTryAtOnce) {
  block();
  std::optional<NoteStore> background;
  background.emplace(blockedPath(), NoteWrites::inBackground);
  QSignalSpy failed(background->writer.get(), &NoteFileWriter::writeFailed);
  ASSERT_EQ(saveNote(*background, blockContent("last words"), std::nullopt), kNoteSaved);
  ASSERT_TRUE(failed.wait(2000));
  // The path must be free before the store closes, because closing makes the last try and nothing
  // would follow it.
  unblock();
  background.reset();
  NoteStore reader(blockedPath());
  const QList<Note> read = loadNotesSorted(reader);
  ASSERT_EQ(read.size(), 1);
  EXPECT_EQ(read[0].body, "last words");
}

TEST_F(BackgroundNoteStore, AFileThatFollowsTheNotesIsNeverNewerThanThem) {
  block();
  const QString follower = dir.filePath(QStringLiteral("links/notes_cloud.json"));
  {
    NoteStore background(blockedPath(), NoteWrites::inBackground);
    ASSERT_EQ(saveNote(background, blockContent("a"), std::nullopt), kNoteSaved);
    // The follower is queued behind the notes. As long as their write fails it is held back, so it
    // can't describe notes that are not on disk.
    saveFileAfterNotes(background, follower, [] { return QByteArray("{\"after\":1}"); });
    EXPECT_FALSE(waitForNoteWrites(background));
    EXPECT_FALSE(QFileInfo::exists(follower));
    // Closing tries the notes once more; the file that follows them stays unwritten.
  }
  EXPECT_FALSE(QFileInfo::exists(blockedPath()));
  EXPECT_FALSE(QFileInfo::exists(follower));

  unblock();
  {
    NoteStore background(blockedPath(), NoteWrites::inBackground);
    // Written at once when no notes wait.
    saveFileAfterNotes(background, follower, [] { return QByteArray("{\"before\":1}"); });
    ASSERT_TRUE(waitForNoteWrites(background));
    EXPECT_EQ(readFile(follower), "{\"before\":1}");
    // Now both writes are pending when the scope ends, so the destructor has to finish the notes
    // first and the follower second.
    ASSERT_EQ(saveNote(background, blockContent("b"), std::nullopt), kNoteSaved);
    saveFileAfterNotes(background, follower, [] { return QByteArray("{\"after\":2}"); });
  }
  // Closing waited for both, in order.
  EXPECT_EQ(loadNotesSorted(NoteStore(blockedPath())).size(), 1);
  EXPECT_EQ(readFile(follower), "{\"after\":2}");
  // Equal times are allowed because two writes in quick succession can get the same timestamp.
  EXPECT_LE(QFileInfo(blockedPath()).lastModified(), QFileInfo(follower).lastModified());
}

TEST_F(BackgroundNoteStore, AnotherWriterIsSeenOnceTheQueueIsEmpty) {
  NoteStore background(notesPath(), NoteWrites::inBackground);
  ASSERT_EQ(saveNote(background, blockContent("mine"), std::nullopt), kNoteSaved);
  // While writes are queued, memory is ahead of the file. Waiting first makes the file the common
  // ground on which a change by another handle can be noticed.
  ASSERT_TRUE(waitForNoteWrites(background));
  const int parses = background.stats.parses;
  EXPECT_EQ(loadNotesSorted(background).size(), 1);
  // The store's own background write must not look like a foreign one, which would cost a parse on
  // the next read.
  EXPECT_EQ(background.stats.parses, parses);
  ASSERT_TRUE(upsertNote(store, 0, blockContent("from elsewhere"), 5));
  EXPECT_EQ(loadNotesSorted(background).size(), 2);
  EXPECT_GT(background.stats.parses, parses);
}

// Tags are split at three kinds of comma, trimmed, and kept once each in order of first
// appearance: four pieces with "work" twice give three tags. Spaces inside a tag stay, and "Work"
// and "work" are different tags.
TEST(NoteTags, ParseAllAndFilter) {
  struct Case {
    const char* name;
    QString text;
    QStringList tags;
  } cases[] = {
      {"three commas", QString::fromUtf8("work, home\xEF\xBC\x8Ctravel\xD8\x8Cwork"), {"work", "home", "travel"}},
      {"case counts", "Work,work", {"Work", "work"}},
      {"only separators", " , ,, ", {}},
      {"space inside", "two words", {"two words"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseNoteTags(c.text), c.tags) << c.name;

  Note a, b, c;
  a.id = 1; a.updatedAt = 1; a.title = "alpha beta"; a.tags = {"b", "A"};
  b.id = 2; b.updatedAt = 3; b.title = "alpha"; b.tasks = {{"Gamma ray", false}}; b.tags = {"tag"};
  c.id = 3; c.updatedAt = 2; c.body = "alpha"; c.tags = {"a"};
  // The notes hold "b", "A", "tag" and "a". Letter case counts, so "A" and "a" stay apart and the
  // result is 4.
  EXPECT_EQ(allNoteTags({a, b, c}).size(), 4);
  EXPECT_EQ(allNoteTags({a, b, c}).last(), "tag");

  auto ids = [](const QList<Note>& list) {
    QList<qint64> result;
    for (const Note& note : list) result.append(note.id);
    return result;
  };
  // The search text is split into words that must all occur, regardless of case, but not in the
  // same field: note 2 has "alpha" in its title and "Gamma" in a task. The tag filter does mind
  // case, so "TAG" finds nothing. With both filters empty, every note comes back, newest first.
  EXPECT_EQ(ids(filterNotes({a, b, c}, "  ALPHA   GAMMA  ", "")), (QList<qint64>{2}));
  EXPECT_EQ(ids(filterNotes({a, b, c}, "", "TAG")), (QList<qint64>{}));
  EXPECT_EQ(ids(filterNotes({a, b, c}, "", "")), (QList<qint64>{2, 3, 1}));
}

}  // namespace
}  // namespace pellumo::desktop::test
