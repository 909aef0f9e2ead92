// The contact detail pane offscreen: names, profile fields, the editor with its limits, the two
// confirmations and the calls that belong to another contact.
#include "desktop/contacts/contact_detail.h"

#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>

#include "desktop/ui/i18n.h"
#include "tests/desktop/contacts/contacts_test_support.h"

namespace pellumo::desktop {
namespace {

using namespace contacts_test;

// Each test gets a fresh pane with English texts and no peer; results are read from the visible
// texts and from the pane's signals.
class ContactDetailTest : public ::testing::Test {
 protected:
  void SetUp() override { pane = std::make_unique<ContactDetail>(english(), nullptr); }
  std::unique_ptr<ContactDetail> pane;
};

// Tags are listed, and offered for editing, the way the interface language separates them.
TEST(ContactDetailTags, JoinTheWayTheInterfaceLanguageDoes) {
  // English and German join with a comma and a space, Chinese with the ideographic comma and no
  // space.
  const struct {
    const char* language;
    QString shown;
  } cases[] = {{"en", QStringLiteral("a, b")}, {"de", QStringLiteral("a, b")}, {"zh-CN", QStringLiteral("a\u3001b")}};
  for (const auto& c : cases) {
    // Declared before the pane, so the texts outlive the pane that uses them.
    I18n i18n;
    ASSERT_TRUE(i18n.load(QString::fromLatin1(c.language), QStringLiteral(":/i18n")));
    ContactDetail pane(i18n, nullptr);
    pane.setFriend(entryOf({"1", "Boss", "Ann", "A", {"a", "b"}}));
    EXPECT_TRUE(pane.visibleTexts().contains(c.shown)) << c.language << ": " << pane.visibleTexts().join(u'|').toStdString();
  }
}

TEST_F(ContactDetailTest, NamesSourceAndTags) {
  const struct {
    FriendSpec spec;
    QStringList texts;
  } cases[] = {
      {{"1", "Boss", "Ann", "A", {"a", "b"}, false, "qrcode"},
       {"Boss", "Nickname: Ann", "Boss", "a, b", "Added via QR code scan"}},
      {{"2", "", "Ann", "A", {}, false, "elsewhere"}, {"Ann"}},
      {{"3", "", "", "#", {}, false, "Search"}, {"Unnamed user"}},
  };
  for (const auto& c : cases) {
    pane->setFriend(entryOf(c.spec));
    EXPECT_EQ(pane->visibleTexts(), c.texts) << c.spec.id;
  }
  pane->setFriend(entryOf({"1", "Boss", "Ann", "A", {"a", "b"}}));
  // The editor opens filled with the stored remark and tags, so saving at once compares equal
  // values: nothing is emitted, but the editor still closes.
  pane->editRemarkTags();
  QSignalSpy tags(pane.get(), &ContactDetail::tagsSaveRequested);
  QSignalSpy remark(pane.get(), &ContactDetail::remarkSaveRequested);
  pane->saveRemarkTags();
  EXPECT_EQ(tags.count() + remark.count(), 0) << "saving without changes emits nothing";
  EXPECT_FALSE(pane->isEditorVisible());
}

TEST_F(ContactDetailTest, EditorEmitsChangesRemarkFirst) {
  pane->setFriend(entryOf({"1", "Boss", "Ann", "A", {"a", "b"}}));
  // Both signals write into one list, because two separate spies could not show which came first.
  QList<QString> order;
  QObject::connect(pane.get(), &ContactDetail::remarkSaveRequested, pane.get(),
          [&](const QString& id, const QString& text) { order << "remark:" + id + ":" + text; });
  QObject::connect(pane.get(), &ContactDetail::tagsSaveRequested, pane.get(),
          [&](const QString& id, const QStringList& list) { order << "tags:" + id + ":" + list.join('|'); });
  pane->editRemarkTags();
  // The blanks around the remark are trimmed, and the full-width comma separates tags like the
  // ordinary one, giving "b" and "a".
  pane->setEditorTexts(QStringLiteral("  Chief "), QStringLiteral("b，a"));
  pane->saveRemarkTags();
  EXPECT_EQ(order, (QList<QString>{"remark:1:Chief", "tags:1:b|a"})) << "a new order of the tags is a change";
}

TEST_F(ContactDetailTest, EditorLimits) {
  pane->setFriend(entryOf({"1", "", "Ann"}));
  QSignalSpy tags(pane.get(), &ContactDetail::tagsSaveRequested);
  // Holds t0 to t20, one tag over the limit; the last case takes the first twenty of them.
  QStringList many;
  for (int i = 0; i < 21; ++i) many << QStringLiteral("t%1").arg(i);
  // A remark that is too long disables saving while it is typed, whereas tag errors appear on
  // saving. Nine emoji are 18 UTF-16 units, too long for a tag. In the last case the blank entry
  // and the repeated t0 and t1 drop out before counting, so 23 entries become 20 and pass.
  const struct {
    const char* name;
    QString remark;
    QString tags;
    QString result;
    bool saveEnabled;
  } cases[] = {
      {"65 letters", QString(65, QLatin1Char('x')), QString(), "Invalid parameter", false},
      {"a 9-emoji tag", QString(), QStringLiteral("😀😀😀😀😀😀😀😀😀"), "Invalid parameter", true},
      {"21 tags", QString(), many.join(','), "Up to 20 tags", true},
      {"21 tags with repeats and blanks", QString(), many.mid(0, 20).join(',') + QStringLiteral(", ,t0,t1"), QString(), true},
  };
  for (const auto& c : cases) {
    // A refused save leaves the editor open and an accepted one closes it, so each case opens it
    // again and replaces both texts.
    pane->editRemarkTags();
    pane->setEditorTexts(c.remark, c.tags);
    EXPECT_EQ(pane->isSaveEnabled(), c.saveEnabled) << c.name;
    // Called even where the button is disabled: the save checks the limits itself and does not
    // rely on the button's state.
    pane->saveRemarkTags();
    EXPECT_EQ(pane->resultText(), c.result) << c.name;
    EXPECT_EQ(pane->isEditorVisible(), !c.result.isEmpty()) << c.name;
  }
  // Of the four cases just the last passed its checks, so exactly one tag list was emitted.
  EXPECT_EQ(tags.count(), 1);
  QSignalSpy remark(pane.get(), &ContactDetail::remarkSaveRequested);
  // Saving a remark without the editor applies the same length limit and the same trimming.
  pane->saveRemark(QString(65, QLatin1Char('y')));
  EXPECT_EQ(remark.count(), 0);
  pane->saveRemark(QStringLiteral(" Ann "));
  ASSERT_EQ(remark.count(), 1);
  EXPECT_EQ(remark.first().at(1).toString(), "Ann");
}

TEST_F(ContactDetailTest, ConfirmationsFollowTheContact) {
  pane->setFriend(entryOf({"1", "Boss", "Ann"}));
  QSignalSpy removed(pane.get(), &ContactDetail::deleteRequested);
  QSignalSpy blocked(pane.get(), &ContactDetail::blockRequested);
  // One press on each button arms both, independently of each other, and emits nothing yet.
  pane->confirmDelete();
  pane->confirmBlock();
  EXPECT_EQ(removed.count() + blocked.count(), 0);
  // The same id with a new remark keeps both questions open, and the delete question takes up the
  // new name.
  pane->setFriend(entryOf({"1", "Chief", "Ann"}));
  EXPECT_EQ(pane->deleteText(), "Remove “Chief” from your contacts? Your chat history will be kept.");
  EXPECT_EQ(pane->blockText(), "Confirm add to blacklist? You will no longer receive messages from this user");
  // Another id withdraws the open questions, so the following press asks again instead of
  // deleting.
  pane->setFriend(entryOf({"3", "Tom & Jerry", "Tom"}));
  pane->confirmDelete();
  // A single ampersand in a Qt button's text marks a shortcut letter and is not drawn, so the
  // name's ampersand has to be doubled.
  EXPECT_EQ(pane->deleteText(), "Remove “Tom && Jerry” from your contacts? Your chat history will be kept.")
      << "the button shows the name's own ampersand";
  pane->setFriend(entryOf({"2", "", "Bo"}));
  EXPECT_EQ(pane->deleteText(), "Remove friend");
  EXPECT_EQ(pane->blockText(), "Add to Blacklist");
  // Asking was withdrawn by the change of contact, so it takes two presses here too; the signal
  // then carries the id of the contact now shown.
  pane->confirmDelete();
  pane->confirmDelete();
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed.first().first().toString(), "2");
  EXPECT_EQ(pane->deleteText(), "Remove friend");
}

// A confirmation asks in its button: in a card narrower than the question (German at the default
// window size) the question breaks onto further lines of the button, every line whole, and the
// button stays inside the card; once asked, the button reads as before.
TEST(ContactDetailConfirmations, LongQuestionsBreakIntoLinesInsideTheCard) {
  const I18n& german = test::translationTables("de");
  // At 380 the questions have to break into lines; at 800 they fit on one line and must stay
  // whole.
  for (int width : {380, 800}) {
    ContactDetail pane(german, nullptr);
    pane.resize(width, 700);
    pane.show();
    pane.setFriend(entryOf({"1", "Chefin der Abteilung", "Ann"}));
    // Both buttons ask at the same time, so the layout has to find room for two long questions at
    // once.
    pane.confirmBlock();
    pane.confirmDelete();
    // A changed button text posts layout requests, and handling one can post another; several
    // passes let the geometry settle before it is measured.
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    // Compares with the plain translation at both widths, so `blockText()` does not depend on
    // where the button breaks its lines.
    EXPECT_EQ(pane.blockText(), german.tr(QStringLiteral("contacts.block_confirm"))) << width;
    auto* card = pane.findChild<QWidget*>(QStringLiteral("contactCard"));
    ASSERT_NE(card, nullptr);
    for (QPushButton* button : pane.findChildren<QPushButton*>()) {
      // The question mark picks out the buttons that are asking; the others keep their ordinary
      // labels and are not measured.
      if (!button->isVisible() || !button->text().contains(u'?')) continue;
      const std::string name = button->text().toStdString() + " at " + std::to_string(width);
      QStyleOptionButton option;
      option.initFrom(button);
      // This is the room the style leaves for the text inside frame and padding, smaller than the
      // button itself. The comparison below allows one pixel for rounding.
      const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
      const QStringList lines = button->text().split(u'\n');
      for (const QString& line : lines) EXPECT_LE(button->fontMetrics().horizontalAdvance(line), contents.width() + 1) << name;
      EXPECT_GE(button->height(), button->sizeHint().height()) << name << ": every line gets its height";
      // The button's position is relative to its own parent, so it is mapped into the card before
      // the two rectangles can be compared.
      const QRect inCard(button->mapTo(card, QPoint(0, 0)), button->size());
      EXPECT_TRUE(card->rect().contains(inCard)) << name;
      // Being inside the card is not enough, because the card could itself be wider than the
      // visible part of the scroll area.
      QWidget* viewport = pane.findChild<QScrollArea*>()->viewport();
      const QRect shown(button->mapTo(viewport, QPoint(0, 0)), button->size());
      EXPECT_LE(shown.right(), viewport->rect().right()) << name << ": not past the pane's edge";
      EXPECT_EQ(lines.size() > 1, width < 800) << name;
    }
    // The second press answers the question, and the button returns to its short label.
    pane.confirmBlock();
    EXPECT_EQ(pane.blockText(), german.tr(QStringLiteral("contacts.block")));
  }
}

TEST_F(ContactDetailTest, ProfileAlbumAndVideoOnlyForTheShownContact) {
  QList<QString> videos;
  pane->setAvatarVideoHook([&videos](QWidget*, const QString& path) { videos << path; });
  pane->setFriend(entryOf({"1", "", "Ann"}));
  // A profile for an id that is not shown is ignored, so none of "other" appears in the texts
  // below.
  pane->applyProfile(QStringLiteral("2"), R"({"username":"other"})");
  pane->applyProfile(QStringLiteral("1"), R"({"username":"ann","online":true,"is_vip":true,"region":"Oslo","bio":" hi ","gender":2})");
  EXPECT_EQ(pane->visibleTexts(), (QStringList{"Ann", "♀", "VIP", "Tessavo ID: ann", "● Online", "Oslo", "hi"}));
  // A profile replaces the previous one completely: fields absent from the new reply disappear,
  // and a gender of 3 has no mark.
  pane->applyProfile(QStringLiteral("1"), R"({"gender":3})");
  EXPECT_EQ(pane->visibleTexts(), QStringList{"Ann"});
  pane->applyProfile(QStringLiteral("1"), "not json");
  EXPECT_EQ(pane->visibleTexts(), QStringList{"Ann"});

  QTemporaryDir dir;
  const QString picture = dir.filePath(QStringLiteral("p.png"));
  // The pixels are left unset, since it matters only that the file can be read as a picture.
  QImage(80, 40, QImage::Format_RGB32).save(picture);
  pane->setAlbumPreview(QStringLiteral("2"), {picture});
  EXPECT_EQ(pane->albumThumbCount(), 0);
  // One readable picture, one missing file and one empty path still make three thumbnails, so a
  // failed picture does not shift the others.
  pane->setAlbumPreview(QStringLiteral("1"), {picture, dir.filePath(QStringLiteral("missing.png")), QString()});
  EXPECT_EQ(pane->albumThumbCount(), 3) << "unreadable pictures stay as empty thumbnails";
  pane->setAvatarVideo(QStringLiteral("2"), QStringLiteral("/x.mp4"));
  pane->setAvatarVideo(QStringLiteral("1"), QStringLiteral("/v.mp4"));
  pane->setFriend(entryOf({"1", "", "Ann"}));
  EXPECT_EQ(pane->albumThumbCount(), 3) << "the same contact keeps its album";
  pane->setFriend(entryOf({"3", "", "Cy"}));
  EXPECT_EQ(pane->albumThumbCount(), 0);
  // The first empty path comes from showing contact 1 at the start, then its video, then the stop
  // for contact 3. The call for contact 2 and the repeated `setFriend` for contact 1 add nothing.
  EXPECT_EQ(videos, (QList<QString>{"", "/v.mp4", ""})) << "a new contact stops the video";
}

TEST_F(ContactDetailTest, ResultLineAndCalls) {
  pane->setFriend(entryOf({"1", "", "Ann"}));
  // Code -1 stands for a failed connection and gets its own text; code 0 means no error and
  // empties the line.
  pane->showError(-1);
  EXPECT_EQ(pane->resultText(), "Network connection failed. Check network and try again");
  pane->showError(0);
  EXPECT_EQ(pane->resultText(), QString());
  pane->showNotice(QStringLiteral("Added to Blacklist"));
  EXPECT_EQ(pane->resultText(), "Added to Blacklist");
  // The call buttons start hidden and each is switched on by its own setter.
  EXPECT_FALSE(pane->isCallVisible());
  pane->setCallVisible(true);
  pane->setVideoCallVisible(true);
  EXPECT_TRUE(pane->isCallVisible());
  EXPECT_TRUE(pane->isVideoCallVisible());
  EXPECT_EQ(pane->starText(), "Star friend");
  QSignalSpy star(pane.get(), &ContactDetail::starRequested);
  // The same friend comes again with the starred flag set, and the button's text turns to the
  // opposite action.
  pane->setFriend(entryOf({"1", "", "Ann", "A", {}, true}));
  EXPECT_EQ(pane->starText(), "Unstar friend");
  EXPECT_EQ(genderMark(1), QStringLiteral("♂"));
  EXPECT_EQ(genderMark(0), QString());
}

}  // namespace
}  // namespace pellumo::desktop
