// The rows kept between updates: after any sequence of changes, items() equals the rows built
// from scratch out of the same book, previews, titles and drafts.
#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <random>
#include <utility>

#include "desktop/host/api_result.h"
#include "desktop/main/conversation_sync.h"
#include "tests/desktop/main/main_test_support.h"

namespace pellumo::desktop::testing {
namespace {

QByteArray conv(const QString& id, int version, qint64 timeMs, const QString& text, const QString& extra = {}) {
  const int type = id.startsWith(u'g') ? 2 : id.startsWith(u'c') ? 3 : 1;
  return QStringLiteral(R"({"conv_id":"%1","conv_type":%2,"version":%3,"max_seq":%3,"last_message":)"
                        R"({"sender_id":"7","send_time_ms":%4,"text":{"text":"%5"}}%6})")
      .arg(id)
      .arg(type)
      .arg(version)
      .arg(timeMs)
      .arg(text, extra.isEmpty() ? QString() : QStringLiteral(",") + extra)
      .toUtf8();
}

class ConversationRowsCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    api = std::make_unique<ApiClient>(QUrl(QStringLiteral("http://127.0.0.1:9")), 1000);
    sync = std::make_unique<ConversationSync>(*api, english(), nullptr);
    sync->setSelfId(QStringLiteral("100"));
    sync->setTitleResolver([this](const QString& id) { return titles.value(id); });
    sync->setSenderNameResolver([this](const QString&, const QString& user) { return names.value(user); });
    sync->setNoticeNameResolver([this](const QString&, const QString& user) { return names.value(user); });
    sync->setDraftProvider([this](const QString& id) { return drafts.value(id); });
    sync->setMentionCheck([this](const QString& id, quint64) { return mentioned.contains(id); });
    sync->setPreviewProvider([this] { return previews; });
  }

  void apply(const QByteArray& conversations) {
    ApiResult reply;
    reply.data = "{\"conversations\":[" + conversations + "]}";
    sync->onPageApplied(reply);
  }

  // The rows once new names reached every kept row, a slice a turn.
  RowList rowsAfterNames() {
    RowList rows = sync->rows();
    for (int turn = 0; turn < 1000 && sync->isRestyling(); ++turn) {
      QCoreApplication::processEvents();
      rows = sync->rows();
    }
    return rows;
  }

  // A list of `count` groups g_0 ... , the newest (the highest number) first.
  void applyGroups(int count) {
    QByteArray list;
    for (int i = 0; i < count; ++i) {
      if (i > 0) list += ',';
      list += conv(QStringLiteral("g_%1").arg(i), i + 1, 1'700'000'000'000 + i * 1000, QStringLiteral("m%1").arg(i));
    }
    apply(list);
  }

  // The rows as a list built from nothing would show them.
  QList<ConversationItem> fromScratch() const {
    QList<ConversationItem> out;
    for (const SnapshotRow& row : sync->buildItems()) out.append(row);
    return out;
  }

  std::unique_ptr<ApiClient> api;
  std::unique_ptr<ConversationSync> sync;
  QHash<QString, QString> titles;
  QHash<QString, QString> names;
  QHash<QString, QString> drafts;
  QSet<QString> mentioned;
  ConversationSync::PreviewMap previews;
};

TEST_F(ConversationRowsCacheTest, EveryIncrementalChangeGivesTheRowsOfAFreshBuild) {
  titles.insert(QStringLiteral("s_1_100"), QStringLiteral("Ann"));
  drafts.insert(QStringLiteral("s_3_100"), QStringLiteral("half a thought"));
  QByteArray list;
  for (int i = 0; i < 12; ++i) {
    const QString id = i % 3 == 0 ? QStringLiteral("g_%1").arg(i) : QStringLiteral("s_%1_100").arg(i);
    if (i > 0) list += ',';
    list += conv(id, i + 1, 1'700'000'000'000 + i * 60'000, QStringLiteral("message %1").arg(i), QStringLiteral(R"("unread":%1)").arg(i % 4));
  }
  apply(list);
  ASSERT_EQ(sync->items(), fromScratch());
  ASSERT_EQ(sync->items().size(), 12);

  int version = 100;
  const qint64 later = 1'700'001'000'000;
  const struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"preview", [&] { apply(conv(QStringLiteral("s_4_100"), ++version, 1'700'000'240'000, QStringLiteral("edited"))); }},
      {"unread", [&] { apply(conv(QStringLiteral("s_5_100"), ++version, 1'700'000'300'000, QStringLiteral("message 5"), QStringLiteral(R"("unread":9)"))); }},
      {"pin", [&] { apply(conv(QStringLiteral("s_1_100"), ++version, 1'700'000'060'000, QStringLiteral("message 1"), QStringLiteral(R"("pinned":true)"))); }},
      {"mute", [&] { apply(conv(QStringLiteral("g_6"), ++version, 1'700'000'360'000, QStringLiteral("message 6"), QStringLiteral(R"("muted":true,"unread":2)"))); }},
      {"move to top", [&] { apply(conv(QStringLiteral("s_2_100"), ++version, later, QStringLiteral("newest"))); }},
      {"archive", [&] { apply(conv(QStringLiteral("s_7_100"), ++version, 1'700'000'420'000, QStringLiteral("message 7"), QStringLiteral(R"("archived":true)"))); }},
      {"hidden", [&] { apply(conv(QStringLiteral("s_8_100"), ++version, 1'700'000'480'000, QStringLiteral("message 8"), QStringLiteral(R"("hidden":true)"))); }},
      {"removed from a group", [&] {
         apply(conv(QStringLiteral("g_9"), ++version, 1'700'000'540'000, QStringLiteral("message 9"),
                    QStringLiteral(R"("removed":true,"removed_reason":"removed","removed_by":"7","removed_name":"Old team")")));
       }},
      {"new conversation", [&] { apply(conv(QStringLiteral("c_50"), ++version, later + 5, QStringLiteral("news"))); }},
      {"local preview", [&] {
         ConvPreview sending;
         sending.text = "on its way";
         sending.sendTimeMs = later + 10;
         sending.status = 0;
         sending.senderId = "100";
         previews["g_3"] = sending;
         sync->refreshPreviews();
       }},
      {"local preview sent", [&] {
         previews.clear();
         sync->refreshPreviews();
       }},
      {"marked read here", [&] { sync->markReadLocally(QStringLiteral("s_5_100"), 200); }},
      {"draft saved", [&] {
         drafts.insert(QStringLiteral("s_10_100"), QStringLiteral("later"));
         sync->invalidateDraft(QStringLiteral("s_10_100"));
       }},
      {"mention recalled", [&] {
         mentioned.insert(QStringLiteral("s_11_100"));
         sync->invalidateMention(QStringLiteral("s_11_100"));
       }},
      {"names arrive", [&] {
         titles.insert(QStringLiteral("g_6"), QStringLiteral("Team six"));
         names.insert(QStringLiteral("7"), QStringLiteral("Bo"));
         sync->invalidateRows();
       }},
      {"shown conversation changes", [&] {
         drafts.remove(QStringLiteral("s_3_100"));
         sync->invalidateDrafts();
       }},
      {"unarchive and unpin", [&] {
         const auto unarchived = conv(QStringLiteral("s_7_100"), ++version, 1'700'000'420'000, QStringLiteral("message 7"));
         const auto unpinned = conv(QStringLiteral("s_1_100"), ++version, 1'700'000'060'000, QStringLiteral("message 1"));
         apply(unarchived + "," + unpinned);
       }},
  };
  for (const Step& step : steps) {
    step.change();
    ASSERT_EQ(sync->items(), fromScratch()) << step.what;
  }
  const QList<ConversationItem> rows = sync->items();
  EXPECT_EQ(rows.first().id, QStringLiteral("c_50"));
  const auto row = [&rows](const char* id) {
    for (const ConversationItem& item : rows)
      if (item.id == QLatin1String(id)) return item;
    return ConversationItem{};
  };
  EXPECT_EQ(row("g_6").title, QStringLiteral("Team six"));
  EXPECT_TRUE(row("s_11_100").mentioned);
  EXPECT_EQ(row("s_5_100").unread, 0u);
  EXPECT_EQ(row("s_10_100").draft, QStringLiteral("later"));
  EXPECT_TRUE(row("s_3_100").draft.isEmpty());
  EXPECT_EQ(row("g_9").removed_reason, QStringLiteral("removed"));
  EXPECT_TRUE(row("s_8_100").id.isEmpty());  // hidden
}

// A row that no outside notice invalidates still follows its conversation: the cache is checked
// against the conversation each row was made from.
TEST_F(ConversationRowsCacheTest, OnlyChangedConversationsAreMadeAgain) {
  int titleCalls = 0;
  sync->setTitleResolver([&titleCalls](const QString&) {
    ++titleCalls;
    return QString();
  });
  QByteArray list;
  for (int i = 0; i < 50; ++i) {
    if (i > 0) list += ',';
    list += conv(QStringLiteral("s_%1_100").arg(i), i + 1, 1'700'000'000'000 + i, QStringLiteral("m"));
  }
  apply(list);
  (void)sync->items();
  titleCalls = 0;
  apply(conv(QStringLiteral("s_20_100"), 500, 1'700'000'100'000, QStringLiteral("new")));
  const QList<ConversationItem> rows = sync->items();
  EXPECT_EQ(titleCalls, 1);
  EXPECT_EQ(rows.first().id, QStringLiteral("s_20_100"));
  EXPECT_EQ(rows.first().preview, QStringLiteral("new"));
  sync->invalidateRows();
  (void)sync->items();
  EXPECT_EQ(titleCalls, 51);
}

// A pass that sends the whole list again (a reconnect) with one conversation newer makes only that
// row again, and the rows follow from the last ones by that one edit.
TEST_F(ConversationRowsCacheTest, APassRepeatingKnownVersionsMakesOnlyNewerRowsAgain) {
  int titleCalls = 0;
  sync->setTitleResolver([&titleCalls](const QString& id) {
    ++titleCalls;
    return id.startsWith(u'g') ? QStringLiteral("Group") : QString();
  });
  const auto listWith = [](int newer) {
    QByteArray list;
    for (int i = 0; i < 40; ++i) {
      if (i > 0) list += ',';
      const QString id = (i % 4 == 0 ? QStringLiteral("g_%1") : QStringLiteral("s_%1_100")).arg(i);
      list += i == newer ? conv(id, 900, 1'700'000'100'000, QStringLiteral("newer"))
                         : conv(id, i + 1, 1'700'000'000'000 + i, QStringLiteral("m%1").arg(i));
    }
    return list;
  };
  apply(listWith(-1));
  const RowList first = sync->rows();
  for (const int newer : {-1, 5, 8}) {
    SCOPED_TRACE(newer);
    const RowList before = sync->rows();
    titleCalls = 0;
    apply(listWith(newer));
    const RowList after = sync->rows();
    EXPECT_EQ(titleCalls, newer < 0 ? 0 : 1);
    QList<const RowEdits*> edits;
    ASSERT_TRUE(after.editsSince(before, &edits));
    EXPECT_EQ(edits.size(), newer < 0 ? 0 : 1);
    EXPECT_EQ(after.toList(), fromScratch());
  }
  // Both newer conversations lead the list: s_5 kept its newer version when the list sent it older.
  const RowList last = sync->rows();
  ASSERT_EQ(last.size(), first.size());
  EXPECT_EQ(last.at(0).id, QStringLiteral("g_8"));
  EXPECT_EQ(last.at(1).id, QStringLiteral("s_5_100"));
  EXPECT_TRUE(last.at(1).preview.endsWith(QStringLiteral("newer")));
}

// The kept list moves only the rows that changed: after any run of passes, local previews and
// local reads, in any mix of pins, archives, hidden rows and times going back, it is the list a
// fresh build orders; a pass that changes many rows orders the list anew. Each new list tells the
// edits that made it from the one before, touching no more rows than the step changed.
TEST_F(ConversationRowsCacheTest, RandomChangesKeepTheOrderOfAFreshBuild) {
  std::mt19937 random(46);
  const auto idOf = [](int i) {
    return i % 5 == 0 ? QStringLiteral("g_%1").arg(i) : i % 7 == 0 ? QStringLiteral("c_%1").arg(i) : QStringLiteral("s_%1_100").arg(i);
  };
  int version = 0;
  QByteArray list;
  for (int i = 0; i < 60; ++i) {
    if (i > 0) list += ',';
    // Some conversations share a time: the id decides between them.
    list += conv(idOf(i), ++version, 1'700'000'000'000 + (i / 3) * 1000, QStringLiteral("m%1").arg(i));
  }
  apply(list);
  ASSERT_EQ(sync->items(), fromScratch());
  int known = 60;
  const auto flags = [&random] {
    QStringList out;
    if (random() % 6 == 0) out << QStringLiteral(R"("pinned":true)");
    if (random() % 6 == 0) out << QStringLiteral(R"("archived":true)");
    if (random() % 10 == 0) out << QStringLiteral(R"("hidden":true)");
    if (random() % 3 == 0) out << QStringLiteral(R"("unread":%1)").arg(random() % 5);
    return out.join(u',');
  };
  int followed = 0;
  int wholeLists = 0;
  for (int step = 0; step < 400; ++step) {
    const RowList before = sync->rows();
    qsizetype touched = 1;
    const unsigned kind = random() % 10;
    if (kind < 6) {
      // A pass: one to four conversations (sometimes a new one), or now and then seventy.
      const int changed = kind == 5 && random() % 8 == 0 ? 70 : 1 + int(random() % 4);
      touched = changed;
      QByteArray pass;
      for (int k = 0; k < changed; ++k) {
        const int which = random() % 12 == 0 ? known++ : int(random() % unsigned(known));
        const qint64 time = 1'700'000'000'000 + qint64(random() % 40) * 1000;
        if (k > 0) pass += ',';
        pass += conv(idOf(which), ++version, time, QStringLiteral("step %1").arg(step), flags());
      }
      apply(pass);
    } else if (kind < 8) {
      // A message being sent shows as a local preview; a sent one goes.
      const std::string id = idOf(int(random() % unsigned(known))).toStdString();
      touched = qsizetype(previews.size()) + 1;
      if (random() % 2 == 0 && !previews.empty()) {
        previews.erase(previews.begin());
      } else {
        ConvPreview sending;
        sending.text = "sending";
        sending.sendTimeMs = 1'700'000'000'000 + qint64(random() % 50) * 1000;
        sending.status = int(random() % 3);
        sending.senderId = "100";
        previews[id] = sending;
      }
      sync->refreshPreviews();
    } else if (kind == 8) {
      sync->markReadLocally(idOf(int(random() % unsigned(known))), 1'000'000);
    } else {
      const QString id = idOf(int(random() % unsigned(known)));
      drafts.insert(id, QStringLiteral("draft %1").arg(step));
      sync->invalidateDraft(id);
    }
    ASSERT_EQ(sync->items(), fromScratch()) << "step " << step;
    const RowList after = sync->rows();
    QList<const RowEdits*> edits;
    if (!after.editsSince(before, &edits)) {
      EXPECT_GT(touched, 64) << "step " << step << ": only a pass of many changes orders anew";
      ++wholeLists;
      continue;
    }
    ++followed;
    QList<ConversationItem> replayed = before.toList();
    for (const RowEdits* edit : edits) {
      EXPECT_LE(edit->removed.size(), touched) << "step " << step;
      EXPECT_LE(edit->inserted.size(), touched) << "step " << step;
      for (auto gone = edit->removed.crbegin(); gone != edit->removed.crend(); ++gone) {
        ASSERT_EQ(replayed.at(gone->first), gone->second) << "step " << step;
        replayed.removeAt(gone->first);
      }
      for (const auto& [at, row] : edit->inserted) replayed.insert(at, row);
    }
    ASSERT_EQ(replayed, after.toList()) << "step " << step;
  }
  EXPECT_GT(followed, 300);
  EXPECT_LT(wholeLists, 30);
}

// Conversations of one time are ordered by the bytes of their ids: one beyond the basic plane
// comes after U+FF21 there (not before, as UTF-16 would put it). Single rows move by edits; bytes
// that are no UTF-8 at all still keep the order of a fresh build.
TEST_F(ConversationRowsCacheTest, RowsOfOneTimeKeepTheOrderOfTheirIdBytes) {
  const qint64 time = 1'700'000'000'000;
  const QByteArray ids[] = {"s_1_100", "s_\xc3\xa9_100", "s_\xef\xbc\xa1_100", "s_\xf0\x9f\x98\x80_100", "s_z_100"};
  const QByteArray notUtf8 = "s_\xff_100";
  const auto raw = [](const QByteArray& id, int version, qint64 at, const char* text) {
    return QByteArray(R"({"conv_id":")") + id + R"(","conv_type":1,"version":)" + QByteArray::number(version) +
           R"(,"max_seq":1,"last_message":{"sender_id":"7","send_time_ms":)" + QByteArray::number(at) +
           R"(,"text":{"text":")" + text + R"("}}})";
  };
  QByteArray list = raw(notUtf8, 1, time - 5000, "first");
  for (const QByteArray& id : ids) list += "," + raw(id, 1, time, "first");
  apply(list);
  ASSERT_EQ(sync->items(), fromScratch());
  int version = 1;
  const std::pair<qint64, const char*> moves[] = {{time, "again"}, {time + 1000, "newer"}, {time, "back"}};
  for (const QByteArray& id : ids) {
    for (const auto& [at, text] : moves) {
      const RowList before = sync->rows();
      apply(raw(id, ++version, at, text));
      ASSERT_EQ(sync->items(), fromScratch()) << id.toHex().constData() << " " << text;
      QList<const RowEdits*> edits;
      EXPECT_TRUE(sync->rows().editsSince(before, &edits)) << id.toHex().constData() << " " << text;
    }
  }
  for (const auto& [at, text] : moves) {
    apply(raw(notUtf8, ++version, at, text));
    ASSERT_EQ(sync->items(), fromScratch()) << text;
    apply(raw(ids[3], ++version, at, text));
    ASSERT_EQ(sync->items(), fromScratch()) << text;
  }
  EXPECT_EQ(sync->items().size(), 6);
}

// A pass that brings one conversation to the top makes the next rows from the last by one row
// taken out and put in; a pass that changes nothing on screen makes no new rows.
TEST_F(ConversationRowsCacheTest, OneChangedConversationIsOneEdit) {
  QByteArray list;
  for (int i = 0; i < 30; ++i) {
    if (i > 0) list += ',';
    list += conv(QStringLiteral("s_%1_100").arg(i), i + 1, 1'700'000'000'000 + i * 1000, QStringLiteral("m%1").arg(i));
  }
  apply(list);
  const RowList first = sync->rows();
  EXPECT_TRUE(first.hasDistinctIds());
  apply(conv(QStringLiteral("s_4_100"), 100, 1'700'000'100'000, QStringLiteral("newest")));
  const RowList second = sync->rows();
  QList<const RowEdits*> edits;
  ASSERT_TRUE(second.editsSince(first, &edits));
  ASSERT_EQ(edits.size(), 1);
  ASSERT_EQ(edits[0]->removed.size(), 1);
  EXPECT_EQ(edits[0]->removed[0].first, 25);  // the newest first: s_4_100 stood 26th
  EXPECT_EQ(edits[0]->removed[0].second.id, QStringLiteral("s_4_100"));
  ASSERT_EQ(edits[0]->inserted.size(), 1);
  EXPECT_EQ(edits[0]->inserted[0].first, 0);
  EXPECT_EQ(edits[0]->inserted[0].second.preview, QStringLiteral("newest"));
  EXPECT_TRUE(second.hasDistinctIds());

  // The draft of a row read again to the same text, previews reloaded unchanged: the same rows.
  sync->invalidateDraft(QStringLiteral("s_9_100"));
  sync->refreshPreviews();
  const RowList third = sync->rows();
  ASSERT_TRUE(third.editsSince(second, &edits));
  EXPECT_TRUE(edits.isEmpty());

  // A changed draft changes its row in place.
  drafts.insert(QStringLiteral("s_9_100"), QStringLiteral("soon"));
  sync->invalidateDraft(QStringLiteral("s_9_100"));
  ASSERT_TRUE(sync->rows().editsSince(third, &edits));
  ASSERT_EQ(edits.size(), 1);
  ASSERT_EQ(edits[0]->removed.size(), 1);
  ASSERT_EQ(edits[0]->inserted.size(), 1);
  EXPECT_EQ(edits[0]->removed[0].first, edits[0]->inserted[0].first);
  EXPECT_EQ(edits[0]->inserted[0].second.draft, QStringLiteral("soon"));
}

// A pass that changes more conversations than a few edits can follow orders the list anew, yet the
// rows of the conversations it did not change are the very rows of the last list, not copies: the
// cache and the lists share each row.
TEST_F(ConversationRowsCacheTest, ANewOrderKeepsTheRowsOfUnchangedConversations) {
  QByteArray list;
  for (int i = 0; i < 100; ++i) {
    if (i > 0) list += ',';
    list += conv(QStringLiteral("s_%1_100").arg(i), i + 1, 1'700'000'000'000 + i * 1000, QStringLiteral("m%1").arg(i));
  }
  apply(list);
  const RowList first = sync->rows();
  QHash<QString, const ConversationItem*> held;
  for (const ConversationItem& row : first) held.insert(row.id, &row);

  QByteArray changes;
  for (int i = 0; i < 70; ++i) {
    if (i > 0) changes += ',';
    changes += conv(QStringLiteral("s_%1_100").arg(i), 500 + i, 1'700'000'100'000 + i * 1000, QStringLiteral("n%1").arg(i));
  }
  apply(changes);
  const RowList second = sync->rows();
  QList<const RowEdits*> edits;
  ASSERT_FALSE(second.editsSince(first, &edits));  // ordered anew
  ASSERT_EQ(second.toList(), fromScratch());
  int kept = 0;
  for (qsizetype i = 0; i < second.size(); ++i) {
    const ConversationItem& row = second.at(i);
    const bool changed = row.id.section(u'_', 1, 1).toInt() < 70;
    EXPECT_EQ(&row == held.value(row.id), !changed) << row.id.toStdString();
    EXPECT_EQ(second.sharedAt(i).get(), &row);
    kept += changed ? 0 : 1;
  }
  EXPECT_EQ(kept, 30);
}

// The start's rows of a long list, shown before the service answers: a read or a lock there makes
// and writes that one row again, and the rows handed on are an edit of that row alone, whatever the
// list's length.
TEST_F(ConversationRowsCacheTest, AChangeOfAStartRowTouchesThatRowAlone) {
  for (const int count : {1000, 20000}) {
    SCOPED_TRACE(count);
    SnapshotRecords saved;
    for (int i = 0; i < count; ++i) {
      const QString id = QStringLiteral("s_%1_100").arg(i);
      saved.append({id, QStringLiteral(R"({"id":"%1","title":"T%2","preview":"p%2","unread":3,"muted":false,)"
                                       R"("pinned":false,"archived":false,"locked":false,"mentioned":false,)"
                                       R"("background":false,"marked_unread":false,"time_ms":%3})")
                            .arg(id)
                            .arg(i)
                            .arg(1'700'000'000'000 + qint64(i) * 1000)
                            .toUtf8()});
    }
    int titleCalls = 0;
    qsizetype written = 0;
    ConversationSync start(*api, english(), nullptr);
    start.setTitleResolver([&titleCalls](const QString&) {
      ++titleCalls;
      return QString();
    });
    SnapshotStorage storage;
    storage.readRecords = [&saved] { return saved; };
    storage.write = [&written](const SnapshotRecords& records, const QStringList& removed, bool) {
      written += records.size() + removed.size();
      return true;
    };
    start.setSnapshotStore(storage);
    const RowList before = start.rows();
    ASSERT_EQ(before.size(), count);
    EXPECT_EQ(before.first().id, QStringLiteral("s_%1_100").arg(count - 1));  // the newest first

    const QString read = QStringLiteral("s_%1_100").arg(count / 3);
    titleCalls = 0;
    start.markReadLocally(read, 9);
    EXPECT_EQ(start.unreadCount(read), 0u);
    const RowList after = start.rows();
    EXPECT_LE(titleCalls, 1);
    EXPECT_EQ(written, 1);
    QList<const RowEdits*> edits;
    ASSERT_TRUE(after.editsSince(before, &edits));
    ASSERT_EQ(edits.size(), 1);
    ASSERT_EQ(edits[0]->inserted.size(), 1);
    EXPECT_EQ(edits[0]->inserted[0].second.id, read);
    EXPECT_EQ(edits[0]->inserted[0].second.unread, 0u);
    EXPECT_EQ(edits[0]->inserted[0].first, count - 1 - count / 3);  // in its place

    // Nothing changed since: the same rows.
    titleCalls = 0;
    ASSERT_TRUE(start.rows().editsSince(after, &edits));
    EXPECT_TRUE(edits.isEmpty());
    EXPECT_EQ(titleCalls, 0);
  }
}

// New names (the title cache's answers come one by one) do not order the list: the rows stay
// where they are and the rows handed on are an edit of those whose text changed, whatever the
// list's length; a rename of every row gives the rows of a fresh build.
TEST_F(ConversationRowsCacheTest, ANewNameEditsItsRowInPlace) {
  for (const int count : {1000, 20000}) {
    SCOPED_TRACE(count);
    sync->reset();
    titles.clear();
    QByteArray list;
    for (int i = 0; i < count; ++i) {
      if (i > 0) list += ',';
      list += conv(QStringLiteral("s_%1_100").arg(i), i + 1, 1'700'000'000'000 + (i * 7919) % 3000 * 1000,
                   QStringLiteral("m%1").arg(i));
    }
    apply(list);
    const RowList before = sync->rows();
    ASSERT_EQ(before.size(), count);

    const QString renamed = QStringLiteral("s_%1_100").arg(count / 2);
    titles.insert(renamed, QStringLiteral("Someone"));
    sync->invalidateRows();
    const RowList after = rowsAfterNames();
    QList<const RowEdits*> edits;
    ASSERT_TRUE(after.editsSince(before, &edits));
    ASSERT_EQ(edits.size(), 1);
    ASSERT_EQ(edits[0]->removed.size(), 1);
    ASSERT_EQ(edits[0]->inserted.size(), 1);
    EXPECT_EQ(edits[0]->removed[0].first, edits[0]->inserted[0].first);
    EXPECT_EQ(edits[0]->inserted[0].second.id, renamed);
    EXPECT_EQ(edits[0]->inserted[0].second.title, QStringLiteral("Someone"));

    for (int i = 0; i < count; i += 3) titles.insert(QStringLiteral("s_%1_100").arg(i), QStringLiteral("N%1").arg(i));
    sync->invalidateRows();
    EXPECT_EQ(rowsAfterNames().toList(), fromScratch());
  }
}

// New names for every row of a long list: the rows in view show them at once, wherever the view
// stands, and the rest are made again a slice per turn, each turn asking for a bounded number of
// names; rowsRemade() asks for the next turn, and no updated() says the list changed.
TEST_F(ConversationRowsCacheTest, NewNamesShowInViewAtOnceAndReachTheRestASlicePerTurn) {
  constexpr int kCount = 3 * ConversationSync::kRowsPerTurn + 500;
  applyGroups(kCount);
  RowList rows = sync->rows();
  ASSERT_EQ(rows.size(), kCount);
  // The view stands near the end, where no slice from the top reaches in the first turn.
  QStringList inView;
  for (qsizetype i = kCount - 40; i < kCount - 20; ++i) inView.append(rows.at(i).id);
  sync->setRowsInView([&inView] { return inView; });
  int titleCalls = 0;
  sync->setTitleResolver([this, &titleCalls](const QString& id) {
    ++titleCalls;
    return titles.value(id);
  });
  rows = sync->rows();

  for (int i = 0; i < kCount; ++i) titles.insert(QStringLiteral("g_%1").arg(i), QStringLiteral("Named %1").arg(i));
  QSignalSpy remade(sync.get(), &ConversationSync::rowsRemade);
  QSignalSpy updated(sync.get(), &ConversationSync::updated);
  titleCalls = 0;
  sync->invalidateRows();
  rows = sync->rows();
  EXPECT_LE(titleCalls, ConversationSync::kRowsPerTurn + inView.size());
  for (qsizetype i = kCount - 40; i < kCount - 20; ++i)
    EXPECT_EQ(rows.at(i).title, titles.value(rows.at(i).id)) << "row " << i << " in view";
  EXPECT_EQ(rows.first().title, QStringLiteral("Named %1").arg(kCount - 1)) << "the walk begins at the top";
  EXPECT_EQ(rows.at(kCount / 2).title, sync->fallbackTitle(2)) << "a row neither in view nor in the slice waits";
  // More rows() in the same turn make no more rows.
  titleCalls = 0;
  rows = sync->rows();
  EXPECT_EQ(titleCalls, 0);

  int turns = 1;
  while (sync->isRestyling()) {
    ASSERT_TRUE(remade.wait(1000)) << "turn " << turns;
    titleCalls = 0;
    rows = sync->rows();
    ++turns;
    EXPECT_LE(titleCalls, ConversationSync::kRowsPerTurn) << "turn " << turns;
    ASSERT_LE(turns, 10);
  }
  EXPECT_EQ(turns, 4);
  EXPECT_EQ(updated.size(), 0);
  EXPECT_EQ(rows.toList(), fromScratch());
}

// Names that go on coming, a batch every turn, never start the walk over: each batch makes the
// walk go round once more from where it stands, so that every row shows names at most a round
// old, the last rows too.
TEST_F(ConversationRowsCacheTest, AStreamOfNamesReachesEveryRowWithinARound) {
  constexpr int kCount = 3 * ConversationSync::kRowsPerTurn + 500;
  constexpr int kRound = (kCount + ConversationSync::kRowsPerTurn - 1) / ConversationSync::kRowsPerTurn;
  applyGroups(kCount);
  RowList rows = sync->rows();
  ASSERT_EQ(rows.size(), kCount);
  // The batch each row was last made with, read from its title.
  const auto batchOf = [](const ConversationItem& row) {
    return row.title.startsWith(u'B') ? row.title.section(u' ', 0, 0).mid(1).toInt() : -1;
  };
  int titleCalls = 0;
  sync->setTitleResolver([this, &titleCalls](const QString& id) {
    ++titleCalls;
    return titles.value(id);
  });
  rows = sync->rows();
  for (int batch = 0; batch < 4 * kRound; ++batch) {
    for (int i = 0; i < kCount; ++i) titles.insert(QStringLiteral("g_%1").arg(i), QStringLiteral("B%1 %2").arg(batch).arg(i));
    titleCalls = 0;
    sync->invalidateRows();
    rows = sync->rows();
    EXPECT_LE(titleCalls, ConversationSync::kRowsPerTurn) << "batch " << batch;
    if (batch < kRound) continue;
    int oldest = batch;
    for (const ConversationItem& row : rows) oldest = std::min(oldest, batchOf(row));
    EXPECT_GE(oldest, batch - kRound) << "batch " << batch;
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(sync->isRestyling());
  EXPECT_EQ(rowsAfterNames().toList(), fromScratch());
}

}  // namespace
}  // namespace pellumo::desktop::testing
