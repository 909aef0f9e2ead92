// The block list against the local peer: names from the contact book, one look-up per unnamed
// user, in-place renames, and failures that keep the rows.
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>

#include "desktop/settings/pages/block_list.h"
#include "desktop/ui/action_row_list.h"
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
  const qsizetype widgets = list.findChildren<QWidget*>().size();
  ASSERT_TRUE(TestPeer::waitFor([&] { return list.rowTexts().at(1) == QStringLiteral("Bo"); }));
  settle();
  EXPECT_EQ(lookups("20001"), 0);
  EXPECT_EQ(lookups("20002"), 1);
  // The nickname renamed its row where the view paints it; no widget was made for it.
  EXPECT_EQ(list.findChildren<QWidget*>().size(), widgets);
  EXPECT_EQ(list.list()->model()->index(1, 0).data().toString(), QStringLiteral("Bo"));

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
  // The row's button, clicked where it is painted.
  list.resize(420, 300);
  list.show();
  settle();
  ASSERT_TRUE(list.list()->clickAction(0));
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

// The names of the rows painted so far, in row order, and the same rows as the list names them.
std::pair<QStringList, QStringList> shownNames(const BlockList& list) {
  QStringList painted;
  QStringList named;
  const ActionRowList* view = list.list();
  for (int row = view->firstRowShown(); row >= 0 && row <= view->lastRowShown(); ++row) {
    painted.append(view->model()->index(row, 0).data().toString());
    named.append(list.rowTexts().at(row));
  }
  return {painted, named};
}

TEST_F(BlockListTest, ALongListNamesItsFirstScreenAtOnceAndOtherRowsWhenTheyShow) {
  constexpr int kCount = 300;
  peer.route("GET", "/v1/blocks", ok(blockedIds(kCount)));
  peer.setHandler([](const PeerRequest& request) {
    return ok(R"({"nickname":"User )" + request.path.mid(10) + "\"}");
  });
  ShownList shown(*api, i18n());
  const qsizetype widgets = shown.list->findChildren<QWidget*>().size();
  reloadAndWait(*shown.list);
  settle();
  // Every row is there, in the list's order, and no widget was made for one; only the first screen
  // was looked up.
  EXPECT_EQ(shown.list->list()->model()->rowCount(), kCount);
  EXPECT_EQ(shown.list->findChildren<QWidget*>().size(), widgets);
  ASSERT_LT(shown.list->list()->lastRowShown(), BlockList::kLookupsAtOnce);
  ASSERT_TRUE(TestPeer::waitFor([&] { return shown.list->rowTexts().at(BlockList::kLookupsAtOnce - 1) != tr("contacts.unnamed"); }));
  settle();
  EXPECT_EQ(shownNames(*shown.list).first, shownNames(*shown.list).second);
  int asked = 0;
  for (int i = 0; i < kCount; ++i) asked += lookups(QByteArray::number(30000 + i));
  EXPECT_EQ(asked, BlockList::kLookupsAtOnce);
  EXPECT_EQ(shown.list->rowTexts().first(), QStringLiteral("User 30000"));
  EXPECT_EQ(shown.list->rowTexts().last(), tr("contacts.unnamed"));

  // Scrolled to the end, the rows there are named; the ones never shown are not asked for.
  shown.list->list()->scrollToBottom();
  ASSERT_TRUE(TestPeer::waitFor([&] { return shown.list->rowTexts().last() == QStringLiteral("User 30299"); }));
  settle();
  EXPECT_EQ(lookups("30299"), 1);
  EXPECT_EQ(lookups("30150"), 0);
  EXPECT_EQ(shown.list->list()->model()->index(kCount - 1, 0).data().toString(), QStringLiteral("User 30299"));
}

TEST_F(BlockListTest, AListClosedWhileItsRowsAndNamesAreComingGoesQuietly) {
  peer.route("GET", "/v1/blocks", ok(blockedIds(400)));
  PeerResponse slow = ok(R"({"nickname":"Late"})");
  slow.delayMs = 100;
  peer.setHandler([slow](const PeerRequest&) { return slow; });
  auto shown = std::make_unique<ShownList>(*api, i18n());
  reloadAndWait(*shown->list);
  ASSERT_GT(shown->list->lookupsSent(), 0);
  shown.reset();
  // The late names and the rest of the rows find nothing to go to.
  TestPeer::waitFor([] { return false; }, 400);
  settle();
}

}  // namespace
}  // namespace pellumo::desktop::test
