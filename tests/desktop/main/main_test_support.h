// Shared pieces of the main-window tests: the application object, a REST client on the local test
// peer, the English tables, scratch folders.
#pragma once

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/host/api_client.h"
#include "desktop/main/snapshot_storage.h"
#include "desktop/ui/i18n.h"
#include "tests/support/api_peer_test.h"
#include "tests/support/english_texts.h"
#include "tests/support/peer_replies.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::testing {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// The built-in English tables.
inline const I18n& english() { return test::englishTexts(); }

inline QString scratchDir(const QString& label) {
  QString base = qEnvironmentVariable("PELLUMO_TEST_TMP");
  if (base.isEmpty()) base = QDir::tempPath();
  const QString path = base + QStringLiteral("/main-") + label + QLatin1Char('-') +
                       QUuid::createUuid().toString(QUuid::WithoutBraces);
  QDir().mkpath(path);
  return path;
}

inline PeerResponse ok(const QByteArray& data) { return PeerResponse::envelope(0, data); }

using pellumo::testing::delayed;
using pellumo::testing::dropped;
using pellumo::testing::jsonBody;

using PeerTest = test::ApiPeerTest;

// The list's snapshot kept in memory: its records, the old whole-list value, and each write made.
struct MemorySnapshots {
  QMap<QString, QByteArray> records;
  QByteArray wholeList;
  QList<SnapshotRecords> writes;  // the records of each write, in order
  QList<QStringList> removals;    // the ids each write removed
  int failing = 0;                // how many writes from now on fail
  int pageDrops = 0;              // how often the store was asked to let its read pages go

  // A sync may outlive the test's snapshots (a fixture's sync flushes when it goes): once they are
  // gone, reads find nothing and writes fail.
  [[nodiscard]] SnapshotStorage storage() {
    SnapshotStorage storage;
    const std::weak_ptr<char> alive = alive_;
    storage.readRecords = [this, alive] {
      SnapshotRecords out;
      if (alive.expired()) return out;
      for (auto it = records.cbegin(); it != records.cend(); ++it) out.append({it.key(), it.value()});
      return out;
    };
    storage.readWholeList = [this, alive] { return alive.expired() ? QByteArray() : wholeList; };
    storage.write = [this, alive](const SnapshotRecords& written, const QStringList& removed, bool dropWholeList) {
      if (alive.expired()) return false;
      writes.append(written);
      removals.append(removed);
      if (failing > 0) {
        --failing;
        return false;
      }
      for (const auto& [id, record] : written) records.insert(id, record);
      for (const QString& id : removed) records.remove(id);
      if (dropWholeList) wholeList.clear();
      return true;
    };
    storage.dropReadPages = [this, alive] {
      if (!alive.expired()) ++pageDrops;
    };
    return storage;
  }
  // The ids of the records of write `n`.
  [[nodiscard]] QStringList writtenIds(qsizetype n) const {
    QStringList ids;
    for (const auto& [id, record] : writes.at(n)) ids.append(id);
    ids.sort();
    return ids;
  }
  [[nodiscard]] QJsonObject record(const QString& id) const { return QJsonDocument::fromJson(records.value(id)).object(); }

 private:
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace pellumo::desktop::testing
