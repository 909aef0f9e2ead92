// Pictures of the contacts tab (200 friends in sections), the contact detail, the new-friends page,
// the profile cards and the contact manager, light and dark, into <build>/gallery/.
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSettings>
#include <QSignalSpy>

#include "desktop/contacts/contact_detail.h"
#include "desktop/contacts/contact_list.h"
#include "desktop/contacts/contact_manager_window.h"
#include "desktop/contacts/my_profile_card.h"
#include "desktop/contacts/new_friends_panel.h"
#include "desktop/contacts/user_profile_card.h"
#include "desktop/ui/eliding_label.h"
#include "tests/desktop/contacts/contacts_test_support.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop {
namespace {

using namespace contacts_test;

// Renders the contact widgets with made-up data and saves pictures of them, in a light and a dark
// run. The fixture applies the theme named by the test parameter and restores it afterwards.
// galleryBook() turns the names below into 200 friends through bookOf(), and tests pick single
// friends by id, 1000 plus the index. The new-friends pages get their rows from the local test
// peer, so the reply is routed before the service loads and the picture waits for changed().
// Checks are light: pictures must exist, and the contacts tab also has its rows and title
// examined.
const char* const kNames[] = {"Alice Moreau", "Bruno Keller", "Chen Wei",    "Dana Ortiz",  "Emil Novak",
                              "Fatima Zahra", "Georg Lind",   "Hana Sato",   "Ivan Petrov", "Julia Costa",
                              "Kofi Mensah",  "Lena Brandt",  "Marco Rossi", "Nadia Haddad", "Oskar Berg",
                              "Priya Nair",   "Quentin Roy",  "Rosa Lima",   "Sven Dahl",   "Tomás Ruiz"};

// Builds the same book on each call, with ids 1000 to 1199. Tests rely on fixed positions in it:
// 1000 is Alice Moreau, 1001 Bruno Keller and 1003 Dana Ortiz, so reordering kNames changes what
// they show.
ContactBook galleryBook() {
  std::vector<FriendSpec> specs;
  for (int i = 0; i < 200; ++i) {
    // The 20 must match the length of kNames. A shorter array would be read past its end, and in a
    // longer one the extra names would not appear.
    const std::string base = kNames[i % 20];
    FriendSpec spec;
    spec.id = std::to_string(1000 + i);
    // Later rounds get a number to keep nicknames distinct: index 20 gives "Alice Moreau 2" and
    // index 199 gives "Tomás Ruiz 10".
    spec.nickname = i < 20 ? base : base + " " + std::to_string(i / 20 + 1);
    // Takes one byte, which is a whole letter because each name starts with an ASCII capital.
    spec.initial = std::string(1, base[0]);
    // This assigns and the next line appends, so the order matters. Indexes 0, 77 and 154 are
    // divisible by both 7 and 11 and end up with both tags.
    if (i % 7 == 0) spec.tags = {"Work"};
    if (i % 11 == 0) spec.tags.push_back("Family");
    // Stars six friends: indexes 0, 37, 74, 111, 148 and 185.
    spec.starred = i % 37 == 0;
    if (i == 3) spec.remark = "Dana (design lead)";
    specs.push_back(spec);
  }
  return bookOf(specs);
}

// The bool parameter is true for dark. It picks the theme and is also passed on with each picture.
class ContactsGallery : public PeerTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // The base goes first because it prepares the peer and the API client that the new-friends
    // tests use.
    PeerTest::SetUp();
    dark = GetParam();
    theme.apply(dark);
  }
  void TearDown() override {
    // GoogleTest runs TearDown() after a failed ASSERT as well, so the theme is put back even when
    // a test stops early.
    test::GalleryTheme::restore();
  }

  bool dark = false;
  test::GalleryTheme theme;
};

TEST_P(ContactsGallery, ContactsTab) {
  QWidget tab;
  tab.setObjectName(QStringLiteral("mainWindow"));
  auto* layout = new QHBoxLayout(&tab);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The tab owns the list and the detail as their parent and deletes them when it goes out of
  // scope.
  auto* list = new ContactList(english(), &tab);
  list->setContacts(galleryBook());
  list->setNewFriendsBadge(3);
  list->setGroupsAndChannels({{"g_1", "Product team"}, {"g_2", "Climbing club"}}, {{"c_1", "Release notes"}});
  // These calls flip the sections, so the result depends on the state each section has after the
  // data is set.
  list->toggleSection(QStringLiteral("group"));
  list->toggleSection(QStringLiteral("tags"));
  // The side column as a user leaves it after widening it a little.
  list->setFixedWidth(std::clamp(list->preferredWidth() + 80, 160, 400));
  layout->addWidget(list);
  auto* detail = new ContactDetail(english(), &tab);
  // The entry is copied because the book is a temporary that is gone after this line. The source
  // and tags set below therefore change the detail and not the list, where friend 1003 has no
  // tags.
  ContactEntry entry = galleryBook().friends.at("1003");
  entry.source = "qrcode";
  entry.tags = {"Work", "Design"};
  detail->setFriend(entry);
  // The id repeats that of the friend just set, so the profile belongs to the contact on display.
  detail->applyProfile(QStringLiteral("1003"),
                       R"({"username":"dana.ortiz","online":true,"is_vip":true,"region":"Lisbon, Portugal",)"
                       R"("bio":"Sketching interfaces, climbing walls.","gender":2})");
  // The list has a fixed width, so the stretch factor gives the detail the rest of the 1040
  // pixels.
  layout->addWidget(detail, 1);
  // Highlights Alice Moreau, who is starred and carries both tags, while the detail shows Dana.
  // Nothing in this test connects the two widgets, so the selection does not refill the detail.
  list->selectContact(QStringLiteral("1000"));
  const QImage image = test::saveGalleryPicture(&tab, QStringLiteral("contacts_tab"), dark, QSize(1040, 720));
  EXPECT_FALSE(image.isNull());
  // The 200 friends alone would not be enough: at least one further row, such as a section header,
  // must be present.
  EXPECT_GT(list->rowTexts().size(), 200);
  // The card has room for the name in its title font: it shows whole, with no "…" and no tool tip.
  const auto* name = detail->findChild<ElidingLabel*>(QStringLiteral("contactName"));
  // An ASSERT, since the next lines use the pointer.
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), name->fullText());
  EXPECT_TRUE(name->toolTip().isEmpty());
}

// Puts as much as possible into one picture: both call buttons, the remark and tag editor, the
// delete question and an error. None of these states is closed before the picture is taken.
TEST_P(ContactsGallery, ContactDetailEditing) {
  ContactDetail detail(english(), nullptr);
  detail.setFriend(galleryBook().friends.at("1001"));
  detail.applyProfile(QStringLiteral("1001"), R"({"username":"bruno","region":"Basel","gender":1})");
  detail.setCallVisible(true);
  detail.setVideoCallVisible(true);
  detail.editRemarkTags();
  detail.confirmDelete();
  // -1 is the code that friend edits report when the connection fails.
  detail.showError(-1);
  const QImage image = test::saveGalleryPicture(&detail, QStringLiteral("contact_detail"), dark, QSize(760, 720));
  EXPECT_FALSE(image.isNull());
}

// German at the main window's default size: both questions asked, each broken into lines of its
// button inside the card.
TEST_P(ContactsGallery, ContactDetailConfirmationsInGerman) {
  ContactDetail detail(test::translationTables("de"), nullptr);
  detail.setFriend(galleryBook().friends.at("1001"));
  detail.confirmBlock();
  detail.confirmDelete();
  const QImage image = test::saveGalleryPicture(&detail, QStringLiteral("contact_detail_confirm_de"), dark, QSize(354, 640));
  EXPECT_FALSE(image.isNull());
}

TEST_P(ContactsGallery, NewFriends) {
  // One request for each status 0, 1 and 2. The third has neither a nickname nor a greeting, which
  // shows how the page draws a row with hardly any text.
  peer.route("GET", "/v1/friends/requests",
             ok(R"({"requests":[{"id":"1","from_id":"31","from_nickname":"Ines Duarte","greeting":"Hi, we met at the conference","status":0,"created_ms":5},)"
                R"({"id":"2","from_id":"32","from_nickname":"Yusuf Kaya","greeting":"Climbing club","status":1},)"
                R"({"id":"3","from_id":"33","from_nickname":"","greeting":"","status":2}],"seen_ms":0})"));
  FriendRequests service(*api, nullptr);
  NewFriendsPanel panel(&service, english(), QStringLiteral("Mia"), nullptr);
  // The spy must be connected before load(), and the reply is handled while wait() runs the event
  // loop.
  QSignalSpy spy(&service, &FriendRequests::changed);
  service.load();
  ASSERT_TRUE(spy.wait(5000));
  // The fields are id, nickname, username, region, gender and whether the user is already a
  // friend. Here that is false.
  panel.showFoundUser(FoundUser{"40", "Ola Nordmann", "ola", "Bergen", 1, false});
  const QImage image = test::saveGalleryPicture(&panel, QStringLiteral("new_friends"), dark, QSize(700, 620));
  EXPECT_FALSE(image.isNull());
}

// 10,000 requests in Arabic, right to left: the list scrolls within the page, the buttons go under
// the texts in a narrow window.
TEST_P(ContactsGallery, NewFriendsManyRightToLeft) {
  QString requests;
  for (int i = 0; i < 10000; ++i) {
    if (i > 0) requests += u',';
    // Each arg() fills the lowest marker left. The name resolves its own %1 before it is inserted,
    // so no stray marker disturbs the later ones. Index 1 gives id 1, sender 100001, "Yusuf Kaya
    // 1", an empty greeting and status 1. One request in five has status 1, so 8,000 stay pending.
    requests += QStringLiteral(R"({"id":"%1","from_id":"%2","from_nickname":"%3","greeting":"%4","status":%5})")
                    .arg(i)
                    .arg(100000 + i)
                    .arg(i % 3 == 0 ? QStringLiteral("فاطمة الزهراء %1").arg(i) : QStringLiteral("Yusuf Kaya %1").arg(i))
                    .arg(i % 2 == 0 ? QStringLiteral("مرحبا، التقينا في المؤتمر") : QString())
                    .arg(i % 5 == 1 ? 1 : 0);
  }
  peer.route("GET", "/v1/friends/requests", ok(("{\"requests\":[" + requests + "],\"seen_ms\":0}").toUtf8()));
  // The direction applies to the whole application, so it is set before the panel is built.
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  FriendRequests service(*api, nullptr);
  NewFriendsPanel panel(&service, test::translationTables("ar"), QStringLiteral("Mia"), nullptr);
  QSignalSpy spy(&service, &FriendRequests::changed);
  service.load();
  ASSERT_TRUE(spy.wait(5000));
  const QImage wide = test::saveGalleryPicture(&panel, QStringLiteral("new_friends_many_ar"), dark, QSize(700, 620));
  // The same panel is drawn again at about half the width, so this picture also covers the
  // rearranging of rows that were already laid out.
  const QImage narrow = test::saveGalleryPicture(&panel, QStringLiteral("new_friends_many_narrow_ar"), dark, QSize(360, 620));
  // Without this, the pictures of later tests in the same process would be mirrored too.
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  EXPECT_FALSE(wide.isNull());
  EXPECT_FALSE(narrow.isNull());
}

TEST_P(ContactsGallery, ProfileCards) {
  QWidget host;
  // Asks Qt to paint a style-sheet background on this plain widget. The object name below makes
  // rules for contactDetail match it.
  host.setAttribute(Qt::WA_StyledBackground);
  host.setObjectName(QStringLiteral("contactDetail"));
  auto* layout = new QHBoxLayout(&host);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(24);
  auto* own = new MyProfileCard(english(), nullptr);
  // The empty pixmap shows the card of a user without a picture.
  own->setProfile(QPixmap(), QStringLiteral("Mia Jensen"), QStringLiteral("mia"), QStringLiteral("Copenhagen"));
  auto* user = new UserProfileCard(english(), nullptr);
  UserCardInfo info;
  info.userId = QStringLiteral("77");
  info.remark = QStringLiteral("Coach Tom");
  info.nickname = QStringLiteral("Tomás Ruiz");
  info.username = QStringLiteral("tomas.r");
  info.region = QStringLiteral("Valencia, Spain");
  info.gender = 1;
  user->setUser(info);
  // Shown as plain children so that one picture holds both.
  for (QFrame* card : {static_cast<QFrame*>(own), static_cast<QFrame*>(user)}) {
    // The cards were made without a parent. This call makes the host their owner, and the
    // Qt::Widget flag replaces their window flags so that they are laid out inside it and not
    // opened as windows.
    card->setParent(&host, Qt::Widget);
    layout->addWidget(card, 0, Qt::AlignTop);
  }
  const QImage image = test::saveGalleryPicture(&host, QStringLiteral("profile_cards"), dark, QSize(730, 330));
  EXPECT_FALSE(image.isNull());
}

TEST_P(ContactsGallery, ContactManager) {
  ContactManagerWindow window(english(), nullptr);
  window.setContacts(galleryBook());
  // Row 1 is left out, so the picture has an untouched row between clicked ones.
  window.clickRow(0);
  window.clickRow(2);
  window.clickRow(3);
  // The tag editor is opened before its text is set, as a user would do it.
  window.clickSetTag();
  window.setTagEditText(QStringLiteral("Climbing"));
  const QImage image = test::saveGalleryPicture(&window, QStringLiteral("contact_manager"), dark, QSize(640, 560));
  EXPECT_FALSE(image.isNull());
}

// Runs the seven tests once per theme. The lambda turns the parameter into a readable suffix, so
// true gives names ending in /Dark.
INSTANTIATE_TEST_SUITE_P(LightAndDark, ContactsGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop
