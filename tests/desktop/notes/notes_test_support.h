// Shared set-up of the notes tests: a note store in a temporary folder, the local test peer with
// an in-memory notes server, and a REST client to it.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/host/api_client.h"
#include "desktop/notes/note_cloud.h"
#include "desktop/notes/note_operations.h"
#include "desktop/notes/note_store.h"
#include "tests/support/notes_server.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::test {

inline QJsonObject textBlock(const QString& text) {
  return {{"type", "paragraph"}, {"runs", QJsonArray{QJsonObject{{"text", text}}}}};
}

// Only the block array is set, as one paragraph holding one run; the other fields of NoteContent
// keep their defaults.
inline NoteContent blockContent(const QString& text) {
  NoteContent content;
  content.blocks = QJsonArray{textBlock(text)};
  return content;
}

// The folder is made first because opening a file for writing does not create its parents. A
// failed open ends only this helper, not the calling test, since ASSERT_TRUE just returns from the
// current function.
inline void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// A file that cannot be opened and an empty file both give an empty array, so a test that cares
// about the difference must check existence itself.
inline QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class NotesTest : public ::testing::Test {
 protected:
  NotesTest() { qtApp(); }

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(peer.start());
    server.install(peer);
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 5000);
  }

  QString notesPath() const { return dir.filePath(QStringLiteral("acct/notes.json")); }
  QString linksPath() const { return dir.filePath(QStringLiteral("acct/notes_cloud.json")); }

  std::unique_ptr<NoteCloud> makeCloud() {
    auto cloud = std::make_unique<NoteCloud>(*api, store, linksPath());
    cloud->setConflictSuffix(QStringLiteral(" (copy)"));
    // Every cloud made here reports into the same three fields, so a test with two clouds sees
    // their runs counted together.
    QObject::connect(cloud.get(), &NoteCloud::finished, [this](bool ok, int code) {
      ++runs;
      lastOk = ok;
      lastCode = code;
    });
    return cloud;
  }

  // Runs one sync and waits for its end; returns its code.
  int runSync(NoteCloud& cloud) {
    // Taken before sync(), so a run that finishes inside the call is counted as well.
    const int before = runs;
    cloud.sync();
    EXPECT_TRUE(testing::TestPeer::waitFor([&] { return runs > before && !cloud.isSyncing(); }, 8000));
    return lastCode;
  }

  qint64 create(const QString& text) {
    NoteKey key;
    EXPECT_EQ(saveNote(store, blockContent(text), std::nullopt, &key), 0);
    return key.localId;
  }

  QList<Note> notes() const { return loadNotesSorted(store); }
  std::optional<Note> noteWithId(qint64 id) const {
    for (const Note& note : notes())
      if (note.id == id) return note;
    return std::nullopt;
  }
  // Sorted by text, so expected lists do not depend on the order in which the store returns the
  // notes.
  QStringList bodies() const {
    QStringList texts;
    for (const Note& note : notes()) texts.append(note.body);
    texts.sort();
    return texts;
  }
  int requestsOf(const QByteArray& method) const {
    int count = 0;
    for (const auto& request : peer.requests())
      if (request.method == method) ++count;
    return count;
  }

  QTemporaryDir dir;
  testing::TestPeer peer;
  testing::NotesServer server;
  std::unique_ptr<ApiClient> api;
  // Members are initialised in declaration order and this one reads dir, so it must stay declared
  // after it. The path has to match notesPath().
  NoteStore store{dir.filePath(QStringLiteral("acct/notes.json"))};
  int runs = 0;
  bool lastOk = false;
  int lastCode = 0;
};

}  // namespace pellumo::desktop::test
