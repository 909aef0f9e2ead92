/*
 * Saves pictures of the group info panel, its QR code dialog and its member list in light and
 * dark, in Chinese, Arabic and German. Each test first fills the fixture's table of scripted
 * server answers, then opens the panel, lets its requests finish and stores the picture under a
 * name built from the subject and the language. Besides the usual owner and member views it covers
 * lists that failed to load and a group of 100,000. The theme and the layout direction apply to
 * the whole application, so the fixture puts them back after each test.
 */
#include <QApplication>
#include <QListView>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>

#include "desktop/groups/panel/group_info_panel.h"
#include "desktop/groups/panel/group_members_dialog.h"
#include "desktop/groups/panel/group_qrcode_dialog.h"
#include "desktop/host/server_time.h"
#include "tests/desktop/groups/panel/panel_test_support.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop::testing {
namespace {

// One look to draw: the theme and the language of the interface texts. The language also decides
// the layout direction, as Arabic is the one drawn from right to left.
struct GalleryCase {
  bool dark;
  const char* language;
};

// GoogleTest finds this function by the argument's type and uses it to describe the parameter.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const GalleryCase& c, std::ostream* out) { *out << (c.dark ? "dark " : "light ") << c.language; }

class GroupInfoGallery : public PanelTest, public ::testing::WithParamInterface<GalleryCase> {
 protected:
  void SetUp() override {
    // The base setup runs first, and theme and direction are set before the test body builds a
    // panel, so the panel is laid out in its final look from the start.
    PanelTest::SetUp();
    theme.apply(GetParam().dark);
    rtl = QString::fromLatin1(GetParam().language) == QLatin1String("ar");
    QGuiApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  }
  void TearDown() override {
    // The panel goes first, so it is not laid out and styled once more when the direction and the
    // theme are put back.
    panel.reset();
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    test::GalleryTheme::restore();
  }

  [[nodiscard]] QString name(const char* what) const {
    // The theme is not part of this name because it is handed to saveGalleryPicture() separately.
    // The owner's panel in Arabic gives "group_info_owner_ar".
    return QStringLiteral("group_info_%1_%2").arg(QString::fromLatin1(what), QString::fromLatin1(GetParam().language));
  }

  void scriptGroup(int myRole) {
    // Just two sets of content exist. The German looks have German interface texts around the
    // Chinese names, since everything but Arabic takes this branch.
    const bool zh = !rtl;
    QList<MemberSpec> members{{"1", myRole, zh ? "我" : "أنا"},
                              {"2", myRole == 2 ? 1 : 2, zh ? "王小明" : "أحمد"},
                              {"3", 0, zh ? "李华 & 朋友们" : "فاطمة الزهراء", serverNowMs() + 3600000},
                              {"4", 0, zh ? "赵六" : "يوسف"},
                              {"5", 0, zh ? "Lucy Chen-Whitfield" : "Lucy Chen-Whitfield"}};
    answers["GET /v1/groups/12"] =
        ok(QJsonDocument(QJsonObject{{"id", "12"},
                                     {"conv_id", "g_12"},
                                     {"name", zh ? "产品设计小组" : "فريق تصميم المنتج"},
                                     {"my_role", myRole},
                                     {"member_count", 5},
                                     {"intro", zh ? "每周一上午讨论新版本的界面设计。" : "نناقش تصميم الواجهة كل يوم اثنين."},
                                     {"notice", zh ? "周五前提交设计稿。" : "سلموا التصاميم قبل الجمعة."},
                                     {"settings", QJsonObject{{"join_need_approval", true}}}})
               .toJson(QJsonDocument::Compact));
    answers["GET /v1/groups/12/members"] = ok(membersJson(members));
    // The applicant "8" is not among the five members, so the name resolver in openGroup() has to
    // supply a name for that id itself.
    answers["GET /v1/groups/12/join-requests"] =
        ok(zh ? R"({"requests":[{"id":"r1","user_id":"8","inviter_id":"2","reason":"我是新同事","status":0}]})"
              : R"({"requests":[{"id":"r1","user_id":"8","inviter_id":"2","reason":"زميل جديد","status":0}]})");
  }

  GroupInfoPanel* openGroup(int myRole) {
    // The answers have to be in place before open(), because opening the panel starts the requests
    // they answer.
    scriptGroup(myRole);
    GroupInfoPanel* p = open(texts(QString::fromLatin1(GetParam().language)));
    // Members are named by their group nickname and the applicant by a fixed name, while any other
    // id gives an empty string. The resolver needs the panel's manager and so can be set only
    // after open(), with settle() following before a picture is taken.
    p->setNameResolver([this, p](const QString& id) {
      const GroupMember* member = p->manager()->member(id);
      if (member) return member->groupNickname;
      return id == QLatin1String("8") ? (rtl ? QStringLiteral("سارة") : QStringLiteral("陈晨")) : QString();
    });
    settle();
    return p;
  }

  test::GalleryTheme theme;
  bool rtl = false;
};

TEST_P(GroupInfoGallery, Pictures) {
  GroupInfoPanel* owner = openGroup(2);
  test::saveGalleryPicture(owner, name("owner"), GetParam().dark, QSize(300, 1560));
  // As the default window shows it: the group settings scrolled into view.
  if (auto* scroll = owner->findChild<QScrollArea*>(QStringLiteral("groupInfoScroll"))) {
    test::saveGalleryPicture(owner, name("owner_default_top"), GetParam().dark, QSize(300, 600));
    // Two thirds of the scroll range brings the settings into view: a maximum of 900 gives 600.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() * 2 / 3);
    test::saveGalleryPicture(owner, name("owner_default_settings"), GetParam().dark, QSize(300, 600));
  }
  // Destroys the owner's panel before the member's is opened, so the owner pointer must not be
  // used from here on.
  panel.reset();

  GroupInfoPanel* member = openGroup(0);
  test::saveGalleryPicture(member, name("member"), GetParam().dark, QSize(300, 900));

  answers["GET /v1/groups/12/qrcode"] =
      ok(R"({"token":"abcdefghijklmnop","share_url":"https://example.test/g/abcdefghijklmnop","expire_ms":1800000000000})");
  member->showQrcode();
  GroupQrcodeDialog* dialog = member->qrcodeDialog();
  ASSERT_NE(dialog, nullptr);
  // The link arrives with the server's answer, after the dialog is already open. The size is
  // adjusted only then, as the content has changed.
  ASSERT_TRUE(TestPeer::waitFor([dialog] { return !dialog->link().isEmpty(); }));
  dialog->adjustSize();
  test::saveGalleryPicture(dialog, name("qrcode"), GetParam().dark, dialog->sizeHint());
  dialog->close();
  // Carries out deletions that closing may have put off until the event loop runs, before a second
  // QR code dialog is asked for.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // A code the server does not have: the reason and a retry in place of the copy button.
  answers["GET /v1/groups/12/qrcode"] = failure(1005);
  member->showQrcode();
  GroupQrcodeDialog* failed = member->qrcodeDialog();
  ASSERT_NE(failed, nullptr);
  // The visible retry button is the sign that the failure has arrived and been shown.
  ASSERT_TRUE(TestPeer::waitFor([failed] { return !failed->retryButton()->isHidden(); }));
  failed->adjustSize();
  test::saveGalleryPicture(failed, name("qrcode_failed"), GetParam().dark, failed->sizeHint());
}

// Lists whose load failed: each says so with a retry, the invite links too.
TEST_P(GroupInfoGallery, FailedLists) {
  scriptGroup(2);
  // The failures replace the good answers scriptGroup() has just set, so they have to come after
  // it. The group's own information still loads.
  answers["GET /v1/groups/12/members"] = failure(1003);
  answers["GET /v1/groups/12/join-requests"] = failure(1005);
  answers["GET /v1/groups/12/invite-links"] = failure(1005);
  auto* manager = new GroupManager(*api, QStringLiteral("g_12"), QStringLiteral("1"), nullptr);
  panel = std::make_unique<GroupInfoPanel>(manager, texts(QString::fromLatin1(GetParam().language)), nullptr);
  manager->load();
  // Waits until the group is known and both lists have reported a failure. The invite links are
  // not part of this condition, so settle() is the one step that gives their answer time before
  // the picture.
  ASSERT_TRUE(TestPeer::waitFor([manager] {
    return !manager->info().id.isEmpty() && manager->membersLoadFailure() != 0 &&
           manager->joinRequestsLoadFailure() != 0;
  }));
  settle();
  test::saveGalleryPicture(panel.get(), name("owner_failed_lists"), GetParam().dark, QSize(300, 1400));
}

// A group of 100,000: the grid's first members, the way to the rest, and the whole list in its dialog.
TEST_P(GroupInfoGallery, ManyMembers) {
  const bool zh = !rtl;
  QList<MemberSpec> members{{"1", 2, zh ? "我" : "أنا"}, {"2", 1, zh ? "王小明" : "أحمد"},
                            {"3", 0, zh ? "李华" : "فاطمة", serverNowMs() + 3600000}};
  // Counting on from 4 after the three members written out brings the total to exactly 100,000.
  for (int i = 4; i <= 100000; ++i) {
    members.append({QString::number(i), 0, zh ? QStringLiteral("成员 %1").arg(i) : QStringLiteral("عضو %1").arg(i)});
  }
  script(2, members, {}, zh ? QStringLiteral("产品设计小组") : QStringLiteral("فريق تصميم المنتج"));
  GroupInfoPanel* p = open(texts(QString::fromLatin1(GetParam().language)));
  test::saveGalleryPicture(p, name("many_members"), GetParam().dark, QSize(300, 700));
  p->showAllMembers();
  GroupMembersDialog* dialog = p->membersDialog();
  ASSERT_NE(dialog, nullptr);
  test::saveGalleryPicture(dialog, name("members_dialog"), GetParam().dark, QSize(360, 560));
  dialog->listView()->scrollToBottom();
  test::saveGalleryPicture(dialog, name("members_dialog_end"), GetParam().dark, QSize(360, 560));
}

INSTANTIATE_TEST_SUITE_P(Looks, GroupInfoGallery,
                         ::testing::Values(GalleryCase{false, "zh-CN"}, GalleryCase{true, "zh-CN"},
                                           GalleryCase{false, "ar"}, GalleryCase{true, "ar"},
                                           GalleryCase{false, "de"}, GalleryCase{true, "de"}),
                         [](const ::testing::TestParamInfo<GalleryCase>& info) {
                           // GoogleTest allows no hyphen in a test name, so "zh-CN" is spelled as
                           // a word, giving names such as "DarkArabic". A new language would read
                           // as Chinese until it gets a branch here.
                           return std::string(info.param.dark ? "Dark" : "Light") +
                                  (std::string(info.param.language) == "ar"   ? "Arabic"
                                   : std::string(info.param.language) == "de" ? "German"
                                                                               : "Chinese");
                         });

}  // namespace
}  // namespace pellumo::desktop::testing
