// Member lists of any length: the panel's grid holds its first members, the whole list is a view
// that makes no widget per row, and names are asked for what is shown.
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QToolButton>

#include <algorithm>

#include "desktop/directory/title_cache.h"
#include "desktop/groups/panel/group_info_opener.h"
#include "desktop/groups/panel/group_members_dialog.h"
#include "tests/desktop/groups/panel/panel_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// Members without any name of their own, as a group of strangers is.
QList<MemberSpec> strangers(int count) {
  QList<MemberSpec> out;
  for (int i = 1; i <= count; ++i) out.append({QString::number(i), i == 1 ? 2 : 0, QString()});
  return out;
}

// Every member list, of any length: the grid shows at most its limit, the rest is one click away in
// a list whose rows are painted, never made; a redraw with nothing new makes no cell again.
TEST_F(PanelTest, MemberListsOfAnyLengthShowWithinTheirBounds) {
  const int limit = GroupInfoPanel::kGridMemberLimit;
  for (const int count : {0, 1, limit, limit + 1, 2000, 100000}) {
    script(2, people(count, 2));
    GroupInfoPanel* p = open();
    ASSERT_TRUE(TestPeer::waitFor([p, count] { return p->manager()->members().size() == count; }, 15000)) << count;
    const int shown = std::min(count, limit);
    ASSERT_EQ(memberCells(p).size(), shown) << count;
    EXPECT_EQ(p->moreMembersButton()->isVisibleTo(p), count > limit) << count;
    EXPECT_EQ(p->shownNameIds().size(), shown) << count;

    const QList<QToolButton*> cells = memberCells(p);
    p->refresh();
    EXPECT_EQ(memberCells(p), cells) << "redrawn with nothing new: " << count;

    if (count <= limit) continue;
    const int widgetsBefore = int(p->findChildren<QWidget*>().size());
    p->moreMembersButton()->click();
    GroupMembersDialog* dialog = p->membersDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->rowCount(), count);
    EXPECT_EQ(dialog->titleText(), texts().tr(QStringLiteral("group.members_count"),
                                              {{QStringLiteral("count"), QString::number(count)}}));
    // The list's own widgets only: the same for 2,000 rows as for 100,000.
    EXPECT_LE(int(p->findChildren<QWidget*>().size()) - widgetsBefore, 12) << count;
    const QStringList visible = dialog->visibleIds();
    ASSERT_FALSE(visible.isEmpty());
    EXPECT_LE(visible.size(), 60);
    EXPECT_EQ(visible.first(), QStringLiteral("1"));
    dialog->listView()->scrollToBottom();
    EXPECT_EQ(dialog->visibleIds().last(), QString::number(count));
    // The same list drawn again keeps its place; a second click raises the same dialog.
    p->refresh();
    EXPECT_EQ(dialog->visibleIds().last(), QString::number(count));
    p->moreMembersButton()->click();
    EXPECT_EQ(p->membersDialog(), dialog);
  }
}

TEST_F(PanelTest, MemberListRowsOpenTheMemberMenuAndFollowReloads) {
  script(2, people(40, 2));
  GroupInfoPanel* p = open();
  QStringList menus;
  p->setMenuRunner([&menus](QMenu& menu, const QPoint&) -> QAction* {
    QStringList entries;
    for (QAction* action : menu.actions()) {
      if (!action->isSeparator()) entries << action->data().toString();
    }
    menus << entries.join(u',');
    return nullptr;
  });
  p->showAllMembers();
  GroupMembersDialog* dialog = p->membersDialog();
  ASSERT_NE(dialog, nullptr);
  QListView* view = dialog->listView();
  view->scrollToBottom();
  const QModelIndex last = view->model()->index(39, 0);
  ASSERT_TRUE(view->visualRect(last).isValid());
  emit view->clicked(last);
  ASSERT_TRUE(TestPeer::waitFor([&menus] { return !menus.isEmpty(); }));
  EXPECT_EQ(menus.first(), QStringLiteral("send_message,set_admin,mute_1h,mute_1d,mute_7d,remove,transfer"));

  // A reload with fewer members: the list follows it.
  script(2, people(20, 2));
  p->manager()->load();
  ASSERT_TRUE(TestPeer::waitFor([dialog] { return dialog->rowCount() == 20; }));
  EXPECT_EQ(dialog->visibleIds().last(), QStringLiteral("20"));
}

// The opener asks the title cache for the names the panel shows: the grid's members, then the rows
// the member list brings into view; never a whole list of 2,000 strangers.
TEST_F(PanelTest, OpenerFetchesNamesOnlyForWhatIsShown) {
  script(2, strangers(2000));
  TitleCache titles(*api, nullptr);
  titles.setMyUserId(QStringLiteral("1"));
  GroupInfoHooks hooks;
  hooks.titles = &titles;
  QPointer<GroupInfoPanel> p = openGroupInfoPanel(*api, QStringLiteral("g_12"), QStringLiteral("1"), texts(), hooks);
  ASSERT_NE(p, nullptr);
  std::unique_ptr<GroupInfoPanel> owner(p.data());
  ASSERT_TRUE(TestPeer::waitFor([&p] { return p->manager()->membersLoaded(); }));
  const auto lookedUp = [this] {
    QSet<QString> ids;
    for (const PeerRequest& request : realRequests()) {
      if (request.path.startsWith("/v1/users/")) ids.insert(QString::fromUtf8(request.path.mid(10)));
    }
    return ids;
  };
  // A few rounds for the title cache's member list, its answers and the names they lead to.
  for (int i = 0; i < 4; ++i) settle();
  const QStringList grid = p->shownNameIds();
  QSet<QString> allowed(grid.begin(), grid.end());
  QSet<QString> asked = lookedUp();
  EXPECT_FALSE(asked.isEmpty());
  EXPECT_TRUE(allowed.contains(asked)) << "asked beyond the grid: " << asked.size();

  p->showAllMembers();
  GroupMembersDialog* dialog = p->membersDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->resize(360, 560);
  dialog->listView()->scrollToBottom();
  ASSERT_TRUE(TestPeer::waitFor([&] {
    const QStringList visible = dialog->visibleIds();
    return !visible.isEmpty() && lookedUp().contains(visible.last());
  }));
  for (int i = 0; i < 4; ++i) settle();
  const QStringList visible = dialog->visibleIds();
  allowed.unite(QSet<QString>(visible.begin(), visible.end()));
  // Rows passed on the way down may have been in view for a moment; nothing far beyond.
  asked = lookedUp();
  EXPECT_LE(asked.size(), allowed.size() + 60);
  EXPECT_FALSE(asked.contains(QStringLiteral("1000")));
}

}  // namespace
}  // namespace pellumo::desktop::testing
