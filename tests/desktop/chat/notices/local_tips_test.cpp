// Local tips: the file round trip, bad elements, ordering and the per-conversation limit, and the
// file written a moment after a run of changes, once, off the asking thread.
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>

#include "desktop/chat/notices/local_tips.h"
#include "tests/desktop/main/main_test_support.h"

namespace pellumo::desktop::testing {
namespace {

class LocalTipsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    path = scratchDir(QStringLiteral("tips")) + QStringLiteral("/local_tips.json");
  }

  void writeFile(const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  QJsonArray readFile() {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).array();
  }

  QString path;
};

TEST_F(LocalTipsTest, FileRoundTripDropsBadElements) {
  writeFile(R"([{"id":"tip:a","conv_id":"g_1","key":"group.sys.removed_by_you","args":{"user_ids":"7","n":3},"time_ms":"2000"},)"
            R"({"id":"tip:b","conv_id":"g_1","key":"k","time_ms":1500},)"
            R"({"id":"tip:c","conv_id":"","key":"k","time_ms":"5"},)"
            R"({"id":"tip:d","conv_id":"g_1","time_ms":"5"},)"
            R"("junk",)"
            R"({"id":"tip:e","conv_id":"g_2","key":"k","args":[1],"time_ms":"12x"},)"
            R"({"id":"tip:f","conv_id":"g_1","key":"k","time_ms":"1000"}])");
  LocalTips tips;
  QSignalSpy changes(&tips, &LocalTips::changed);
  tips.load(path);
  EXPECT_EQ(changes.size(), 0);

  const QList<LocalTip> g1 = tips.forConversation(QStringLiteral("g_1"));
  ASSERT_EQ(g1.size(), 3);
  EXPECT_EQ(g1[0].id, QStringLiteral("tip:b"));  // a number for time_ms reads as 0
  EXPECT_EQ(g1[0].time_ms, 0);
  EXPECT_EQ(g1[1].id, QStringLiteral("tip:f"));
  EXPECT_EQ(g1[2].args, (QHash<QString, QString>{{"user_ids", "7"}, {"n", ""}}));
  const QList<LocalTip> g2 = tips.forConversation(QStringLiteral("g_2"));
  ASSERT_EQ(g2.size(), 1);
  EXPECT_EQ(g2[0].time_ms, 0);
  EXPECT_TRUE(g2[0].args.isEmpty());

  // Written back whole and read again unchanged.
  const QString added = tips.add(QStringLiteral("g_2"), QStringLiteral("k2"), {}, 9);
  EXPECT_EQ(changes.size(), 1);
  ASSERT_TRUE(tips.flush());
  const QJsonArray written = readFile();
  EXPECT_EQ(written.size(), 5);
  for (const QJsonValue& element : written) EXPECT_TRUE(element.toObject().value(QStringLiteral("time_ms")).isString());
  LocalTips again;
  again.load(path);
  EXPECT_EQ(again.forConversation(QStringLiteral("g_1")), g1);
  EXPECT_EQ(again.forConversation(QStringLiteral("g_2")).last().id, added);
}

TEST_F(LocalTipsTest, AddKeepsTimeOrderAndTheLimit) {
  LocalTips tips;
  tips.load(path);  // no file yet
  EXPECT_TRUE(tips.forConversation(QStringLiteral("g_1")).isEmpty());
  QSignalSpy changes(&tips, &LocalTips::changed);

  const QString first = tips.add(QStringLiteral("g_1"), QStringLiteral("k"), {}, 100);
  static const QRegularExpression idForm(QStringLiteral("^tip:[0-9a-f]{32}$"));
  EXPECT_TRUE(idForm.match(first).hasMatch()) << first.toStdString();
  ASSERT_TRUE(tips.flush());
  EXPECT_TRUE(QFile::exists(path));
  const QString equal = tips.add(QStringLiteral("g_1"), QStringLiteral("k"), {}, 100);
  EXPECT_EQ(tips.forConversation(QStringLiteral("g_1"))[1].id, equal);  // after the one of equal time

  for (int i = 2; i < 50; ++i) tips.add(QStringLiteral("g_1"), QStringLiteral("k"), {}, 100 + i);
  ASSERT_EQ(tips.forConversation(QStringLiteral("g_1")).size(), 50);

  // The 51st drops the oldest.
  const QString newest = tips.add(QStringLiteral("g_1"), QStringLiteral("k"), {}, 10000);
  QList<LocalTip> list = tips.forConversation(QStringLiteral("g_1"));
  ASSERT_EQ(list.size(), 50);
  EXPECT_EQ(list.first().id, equal);
  EXPECT_EQ(list.last().id, newest);

  // Older than all 50: dropped at once, no id, yet saved and announced.
  changes.clear();
  const QString tooOld = tips.add(QStringLiteral("g_1"), QStringLiteral("k"), {}, 1);
  EXPECT_TRUE(tooOld.isEmpty());
  EXPECT_EQ(tips.forConversation(QStringLiteral("g_1")), list);
  EXPECT_EQ(changes.size(), 1);

  // Refused: nothing written, nothing announced.
  EXPECT_TRUE(tips.add(QString(), QStringLiteral("k"), {}, 5).isEmpty());
  EXPECT_TRUE(tips.add(QStringLiteral("g_1"), QString(), {}, 5).isEmpty());
  EXPECT_EQ(changes.size(), 1);
}

TEST_F(LocalTipsTest, OverfullFileIsTrimmedAtTheNextAdd) {
  QJsonArray elements;
  for (int i = 0; i < 60; ++i) {
    elements.append(QJsonObject{{"id", QStringLiteral("tip:%1").arg(i)}, {"conv_id", "g_1"}, {"key", "k"},
                                {"time_ms", QString::number(1000 + i)}});
  }
  writeFile(QJsonDocument(elements).toJson());
  LocalTips tips;
  tips.load(path);
  EXPECT_EQ(tips.forConversation(QStringLiteral("g_1")).size(), 60);
  // Inside the range that goes: this one is dropped too.
  EXPECT_TRUE(tips.add(QStringLiteral("g_1"), QStringLiteral("k"), {}, 1005).isEmpty());
  const QList<LocalTip> list = tips.forConversation(QStringLiteral("g_1"));
  ASSERT_EQ(list.size(), 50);
  EXPECT_EQ(list.first().id, QStringLiteral("tip:10"));
}

TEST_F(LocalTipsTest, ClearConversation) {
  LocalTips tips;
  tips.load(path);
  QSignalSpy changes(&tips, &LocalTips::changed);
  tips.clearConversation(QStringLiteral("g_1"));
  EXPECT_EQ(changes.size(), 0);
  EXPECT_FALSE(QFile::exists(path));
  tips.add(QStringLiteral("g_1"), QStringLiteral("k"), {}, 5);
  tips.add(QStringLiteral("g_2"), QStringLiteral("k"), {}, 5);
  tips.clearConversation(QStringLiteral("g_1"));
  EXPECT_EQ(changes.size(), 3);
  EXPECT_EQ(changes.last().at(0).toString(), QStringLiteral("g_1"));
  EXPECT_TRUE(tips.forConversation(QStringLiteral("g_1")).isEmpty());
  ASSERT_TRUE(tips.flush());
  EXPECT_EQ(readFile().size(), 1);
}

// However many changes come before the moment, the file is written once, on another thread, with
// the last state.
TEST_F(LocalTipsTest, ChangesBeforeTheMomentMakeOneWriteOfTheLastState) {
  LocalTips tips(nullptr, 0);
  tips.load(path);
  for (int i = 0; i < 20; ++i) tips.add(QStringLiteral("g_%1").arg(i), QStringLiteral("k"), {}, 100 + i);
  tips.clearConversation(QStringLiteral("g_0"));
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(tips.writes(), 0);

  QCoreApplication::processEvents();  // the moment comes
  EXPECT_EQ(tips.writes(), 1);
  ASSERT_TRUE(tips.flush());
  EXPECT_EQ(tips.writes(), 1);
  EXPECT_EQ(readFile().size(), 19);

  // A later run is another write.
  tips.add(QStringLiteral("g_0"), QStringLiteral("k"), {}, 7);
  QCoreApplication::processEvents();
  ASSERT_TRUE(tips.flush());
  EXPECT_EQ(tips.writes(), 2);
  EXPECT_EQ(readFile().size(), 20);
}

// Tips added just before the program ends are on disk once the tips are gone.
TEST_F(LocalTipsTest, APendingWriteLandsWhenTheTipsGo) {
  QString added;
  {
    LocalTips tips;  // the program's own delay: nothing written before the end
    tips.load(path);
    tips.add(QStringLiteral("g_1"), QStringLiteral("k"), {}, 5);
    added = tips.add(QStringLiteral("g_1"), QStringLiteral("k"), {}, 6);
    EXPECT_FALSE(QFile::exists(path));
  }
  LocalTips again;
  again.load(path);
  ASSERT_EQ(again.forConversation(QStringLiteral("g_1")).size(), 2);
  EXPECT_EQ(again.forConversation(QStringLiteral("g_1")).last().id, added);
}

}  // namespace
}  // namespace pellumo::desktop::testing
