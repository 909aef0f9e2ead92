// The block list against the local peer: names from the contact book, one look-up per unnamed
// user, in-place renames, and failures that keep the rows.
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>

#include "desktop/settings/pages/block_list.h"
#include "tests/desktop/settings/pages/settings_pages_test_support.h"

namespace pellumo::desktop::test {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::TestPeer;

class BlockListTest : public SettingsPagesTest {
 protected:
  int lookups(const QByteArray& id) const { return int(peer.requestsTo("/v1/users/" + id).size()); }
  void reloadAndWait(BlockList& list) {
    const int before = int(peer.requestsTo("/v1/blocks").size());
    const int replies = finishedReplies;
    list.reload();
    ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/blocks").size() > before; }));
    ASSERT_TRUE(waitReplies(replies + 1));
    QCoreApplication::processEvents();
  }
};

TEST_F(BlockListTest, ContactsShowTheirResolvedNameOthersAreLookedUpOnceAndRenamedInPlace) {
  peer.route("GET", "/v1/blocks", ok(R"({"user_ids":["20001","20002","../x","","20003"]})"));
  PeerResponse nickname = ok(R"({"nickname":"Bo"})");
  nickname.delayMs = 150;
  peer.route("GET", "/v1/users/20002", nickname);
  peer.route("GET", "/v1/users/20003", ok(R"({"nickname":""})"));
  BlockList list(*api, i18n());
  list.nameResolver = [](const QString& id) { return id == QLatin1String("20001") ? QStringLiteral("Remark A") : QString(); };
  EXPECT_TRUE(list.rowTexts().isEmpty());
  EXPECT_TRUE(list.statusText().isEmpty());

  reloadAndWait(list);
  list.reload();  // a second reload while the look-up is out asks nothing more for 20002
  const QString unnamed = tr("contacts.unnamed");
  EXPECT_EQ(list.rowTexts(), (QStringList{QStringLiteral("Remark A"), unnamed, unnamed}));
  const int builtBefore = list.rowsBuilt();
  ASSERT_TRUE(TestPeer::waitFor([&] { return list.rowTexts().at(1) == QStringLiteral("Bo"); }));
  settle();
  EXPECT_EQ(lookups("20001"), 0);
  EXPECT_EQ(lookups("20002"), 1);
  // The nickname renamed its label; no row was built for it.
  EXPECT_LE(list.rowsBuilt(), builtBefore + 3);
  bool shown = false;
  for (QLabel* label : list.findChildren<QLabel*>()) shown = shown || label->text() == QStringLiteral("Bo");
  EXPECT_TRUE(shown);

  // A learned nickname is reused; an empty one asks again on the next reload.
  reloadAndWait(list);
  settle();
  EXPECT_EQ(lookups("20002"), 1);
  EXPECT_GE(lookups("20003"), 2);
}

TEST_F(BlockListTest, FailuresKeepTheRowsAndShowTheirText) {
  peer.route("GET", "/v1/blocks", ok(R"({"user_ids":["20001"]})"));
  peer.route("GET", "/v1/users/20001", ok(R"({"nickname":"Ann"})"));
  BlockList list(*api, i18n());
  reloadAndWait(list);
  ASSERT_TRUE(TestPeer::waitFor([&] { return list.rowTexts() == QStringList{QStringLiteral("Ann")}; }));

  peer.route("DELETE", "/v1/blocks/20001", PeerResponse::envelope(5000));
  list.unblock(QStringLiteral("20001"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !list.statusText().isEmpty(); }));
  EXPECT_EQ(list.statusText(), i18n().errorText(5000));
  EXPECT_EQ(list.rowTexts(), QStringList{QStringLiteral("Ann")});

  peer.route("GET", "/v1/blocks", PeerResponse::envelope(1003));
  reloadAndWait(list);
  EXPECT_EQ(list.statusText(), i18n().errorText(1003));
  EXPECT_EQ(list.rowTexts(), QStringList{QStringLiteral("Ann")});

  // The unblock that works reloads; the empty list says so.
  peer.route("DELETE", "/v1/blocks/20001", PeerResponse::envelope(0));
  peer.route("GET", "/v1/blocks", ok(R"({"user_ids":[]})"));
  list.findChild<QPushButton*>()->click();
  ASSERT_TRUE(TestPeer::waitFor([&] { return list.statusText() == tr("privacy.block_empty"); }));
  EXPECT_TRUE(list.rowTexts().isEmpty());
}

// A long list in a scroll area, as the privacy pane shows it.
struct ShownList {
  ShownList(ApiClient& api, const I18n& texts) : list(new BlockList(api, texts)) {
    area.setWidgetResizable(true);
    area.setWidget(list);
    area.resize(420, 300);
    area.show();
  }
  QScrollArea area;
  BlockList* list;
};

QByteArray blockedIds(int count) {
  QByteArray ids;
  for (int i = 0; i < count; ++i) ids += (i ? ",\"" : "\"") + QByteArray::number(30000 + i) + '"';
  return R"({"user_ids":[)" + ids + "]}";
}

// The names the rows show, in row order.
QStringList shownNames(const BlockList& list) {
  QStringList names;
  for (const QPushButton* button : list.findChildren<QPushButton*>())
    names.append(button->parentWidget()->findChild<QLabel*>()->text());
  return names;
}

TEST_F(BlockListTest, ALongListNamesItsFirstScreenAtOnceAndOtherRowsWhenTheyShow) {
  constexpr int kCount = 300;
  peer.route("GET", "/v1/blocks", ok(blockedIds(kCount)));
  peer.setHandler([](const PeerRequest& request) {
    return ok(R"({"nickname":"User )" + request.path.mid(10) + "\"}");
  });
  ShownList shown(*api, i18n());
  reloadAndWait(*shown.list);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !shown.list->buildingRows(); }));
  settle();
  // Every row is there, in the list's order; only the first screen was looked up.
  EXPECT_EQ(shown.list->rowsBuilt(), kCount);
  EXPECT_EQ(shownNames(*shown.list), shown.list->rowTexts());
  int asked = 0;
  for (int i = 0; i < kCount; ++i) asked += lookups(QByteArray::number(30000 + i));
  EXPECT_EQ(asked, BlockList::kLookupsAtOnce);
  EXPECT_EQ(shown.list->rowTexts().first(), QStringLiteral("User 30000"));
  EXPECT_EQ(shown.list->rowTexts().last(), tr("contacts.unnamed"));

  // Scrolled to the end, the rows there are named; the ones never shown are not asked for.
  shown.area.verticalScrollBar()->setValue(shown.area.verticalScrollBar()->maximum());
  ASSERT_TRUE(TestPeer::waitFor([&] { return shown.list->rowTexts().last() == QStringLiteral("User 30299"); }));
  settle();
  EXPECT_EQ(lookups("30299"), 1);
  EXPECT_EQ(lookups("30150"), 0);
  EXPECT_EQ(shownNames(*shown.list), shown.list->rowTexts());
}

TEST_F(BlockListTest, AListClosedWhileItsRowsAndNamesAreComingGoesQuietly) {
  peer.route("GET", "/v1/blocks", ok(blockedIds(400)));
  PeerResponse slow = ok(R"({"nickname":"Late"})");
  slow.delayMs = 100;
  peer.setHandler([slow](const PeerRequest&) { return slow; });
  auto shown = std::make_unique<ShownList>(*api, i18n());
  reloadAndWait(*shown->list);
  ASSERT_TRUE(shown->list->buildingRows());
  shown.reset();
  // The late names and the rest of the rows find nothing to go to.
  TestPeer::waitFor([] { return false; }, 400);
  settle();
}

}  // namespace
}  // namespace pellumo::desktop::test
