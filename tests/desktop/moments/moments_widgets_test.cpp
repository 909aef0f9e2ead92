// The moments page, its cards, the cover and the compose dialog, offscreen.
#include <gtest/gtest.h>

#include <ctime>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "desktop/moments/moment_clock.h"
#include "desktop/moments/moment_comment_list.h"
#include "desktop/moments/moment_text_view.h"
#include "desktop/moments/moment_compose_dialog.h"
#include "desktop/moments/moment_cover.h"
#include "desktop/moments/moment_texts.h"
#include "desktop/moments/moments_page.h"
#include "desktop/ui/app_style_sheet.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/languages.h"
#include "desktop/ui/picture_loader.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/status_tone.h"
#include "desktop/ui/theme_palette.h"
#include "tests/desktop/moments/moments_test_support.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery_theme.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/lengthened_language.h"
#include "tests/support/painted_text.h"
#include "tests/support/text_fit.h"

namespace pellumo::desktop::test {
namespace {

// Drives the moments page, its cover and the compose dialog as a user would, and compares what
// they show with texts looked up in the same translation tables. The page tests write to the
// feed's fields, or let the local peer answer a request, then call render() or wait for the page
// to follow. Work that is delayed or done in steps is awaited by polling; that something does not
// happen is shown by letting time pass first. The later tests check the text helpers, the cover
// and the dialog without any peer.
const I18n& en() { return englishTexts(); }
QString tr(const char* key, const QHash<QString, QString>& args = {}) { return en().tr(QString::fromLatin1(key), args); }
// A name or text from outside as a line holds it: isolated, reading in its own direction.
QString isolated(const QString& text) { return QChar(0x2068) + text + QChar(0x2069); }

// Unlike made(), this stamps the moment with the current time.
Moment moment(const QString& id, const QString& userId, const QString& text = QString()) {
  Moment m;
  m.id = id;
  m.userId = userId;
  m.text = text;
  m.createdMs = QDateTime::currentMSecsSinceEpoch();
  return m;
}

// Pages made here ask the fixture for names, files and answers through lambdas that hold "this".
// Changes to names_, paths_ or answer therefore reach a page that already exists, and a page must
// not outlive its test.
class MomentsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fx.started);
    // Until a test sets its own answers, a request succeeds with an empty object. The test that
    // deletes a moment relies on this.
    fx.peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(0, "{}"); });
  }
  std::unique_ptr<MomentsPage> makePage() {
    auto names = [this](const QString& id) { return names_.value(id); };
    auto thumbs = [this](const QString& id) { return paths_.value(id); };
    auto page = std::make_unique<MomentsPage>(fx.feed.get(), names, thumbs, en());
    // Stands in for the confirmation dialog: it records the question and returns the answer at
    // once, so no test waits for a user.
    page->confirmHook = [this](const QString& question) {
      questions.append(question);
      return answer;
    };
    return page;
  }
  FeedFixture fx;
  // "a&b" is there because a button reads a single & as a shortcut mark. Id "9" has no name, which
  // lets a test see the fallback for unknown users.
  QHash<QString, QString> names_{{"100", "Me"}, {"7", "a&b"}, {"8", "Bo"}};
  QHash<QString, QString> paths_;
  QStringList questions;
  bool answer = true;
};

TEST_F(MomentsPageTest, AnEmptyListShowsTheHintAndLoadMoreOnlyWithMore) {
  auto page = makePage();
  EXPECT_TRUE(page->emptyHintVisible());
  EXPECT_FALSE(page->loadMoreVisible());
  EXPECT_TRUE(page->cardTexts().isEmpty());
  // Writing the field sends no signal, so render() is called by hand. With more to load, the
  // button shows even though the list is still empty.
  fx.feed->hasMore = true;
  page->render();
  EXPECT_TRUE(page->loadMoreVisible());
  fx.feed->items = {moment("1", "7")};
  page->render();
  EXPECT_FALSE(page->emptyHintVisible());
  // A moment without text, media, likes or comments gives only the name, with no empty lines after
  // it.
  EXPECT_EQ(page->cardTexts(), QStringList{"a&b"});
}

TEST_F(MomentsPageTest, AnUnparsablePageKeepsTheCardsAndSaysSo) {
  fx.feed->items = {moment("1", "7", "kept")};
  auto page = makePage();
  // The envelope's code is 0, so the request itself succeeds. The failure comes from "moments"
  // being a string where a list belongs.
  fx.peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(0, R"({"moments":"nope"})"); });
  fx.feed->refresh();
  ASSERT_TRUE(waitUntil([&] { return !page->statusText().isEmpty(); }));
  EXPECT_EQ(page->statusText(), en().errorText(1003));
  // Waits past the error, so that a late render which dropped the card would be noticed.
  settle(150);
  ASSERT_EQ(page->cardTexts().size(), 1);
  EXPECT_TRUE(page->cardTexts()[0].contains(QStringLiteral("kept")));
}

TEST_F(MomentsPageTest, NoticesButtonCountsAndStopsAt99Plus) {
  auto page = makePage();
  EXPECT_EQ(page->noticesText(), tr("moment.notices"));
  fx.feed->unseenNotices = 3;
  emit fx.feed->badgeChanged();
  EXPECT_EQ(page->noticesText(), tr("moment.notices_count", {{"count", "3"}}));
  // 100 is the first count over the limit, so it turns into "99+". The signal alone updates the
  // button; no render() is called.
  fx.feed->unseenNotices = 100;
  emit fx.feed->badgeChanged();
  EXPECT_EQ(page->noticesText(), tr("moment.notices_count", {{"count", "99+"}}));
}

TEST_F(MomentsPageTest, CardTextsNamesAndEscapedButtons) {
  Moment m = moment("1", "7", "hello");
  // An image and a video are counted together, which gives the "[2]" in the card's text.
  m.media = {MomentMedia{"f1", "image", "", 0, 0}, MomentMedia{"f2", "video", "", 0, 0}};
  m.likes = {"8", "100"};
  m.comments = {MomentComment{"c1", "8", "", "nice & fine", 0}, MomentComment{"c2", "100", "8", "thanks", 0},
                MomentComment{"c3", "9", "", "who", 0}};
  fx.feed->items = {m, moment("2", "100")};
  auto page = makePage();
  ASSERT_EQ(page->cardTexts().size(), 2);
  const QString line = QStringLiteral(": ");
  // The card's text is one string with a line per part: name, text, media count, likes, then
  // comments. The second comment names "8" as the one it answers, so it takes the reply form with
  // Me and Bo. The third is by "9", who has no name, so it falls back to the general word for a
  // user.
  EXPECT_EQ(page->cardTexts()[0], QStringList({"a&b", "hello", "[2]", QStringLiteral("Bo, Me"), "Bo" + line + isolated("nice & fine"),
                                               tr("comment.head_reply", {{"name", isolated("Me")}, {"to", isolated("Bo")}}) + line + isolated("thanks"),
                                               tr("conv.title.user") + line + isolated("who")})
                                      .join('\n'));
  EXPECT_EQ(page->cardTexts()[1], QStringLiteral("Me"));
  QWidget* card = page->card(0);
  ASSERT_NE(card, nullptr);
  auto* list = card->findChild<MomentCommentList*>();
  ASSERT_NE(list, nullptr);
  const QStringList comments = list->texts();
  EXPECT_TRUE(comments.contains("Bo" + line + isolated("nice & fine"))) << comments.join('|').toStdString();
  // Reporting is offered on the moment of "7" but not on the second card, whose author is the
  // user's own id "100".
  EXPECT_NE(card->findChild<QPushButton*>(QStringLiteral("momentReport")), nullptr);
  EXPECT_EQ(page->card(1)->findChild<QPushButton*>(QStringLiteral("momentReport")), nullptr);
  // Plain text keeps a name that contains markup from being rendered as rich text.
  EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("momentName"))->textFormat(), Qt::PlainText);
  // "Me" liked it: the button offers to take the like back.
  EXPECT_EQ(card->findChild<QPushButton*>(QStringLiteral("momentLike"))->text(), tr("moment.unlike"));
}

// Moments of any size, as a hostile service may send them: a card holds widgets for what it shows
// only (at most nine pictures, one painted list with a page of comments), a change looks up only
// the names it shows, and "more" shows one page more.
TEST_F(MomentsPageTest, BulkMomentsHoldWhatTheirCardShows) {
  // How many entries of each kind the moment carries.
  struct Case {
    int media;
    int comments;
    int likes;
  };
  // One small moment, one large in media alone, one large in comments alone, and one large in
  // everything, so a cost that grows with a single kind shows up by itself.
  const Case cases[] = {{3, 5, 2}, {1000, 0, 0}, {0, 10000, 0}, {1000, 100000, 100000}};
  // Avatar, name, text, thumbnails, footer, likes row, comment list and "more", with their parts.
  constexpr int kCardWidgetBound = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.media << " media, " << c.comments << " comments, " << c.likes << " likes");
    Moment m = moment("1", "7", QStringLiteral("bulk"));
    for (int i = 0; i < c.media; ++i) m.media.append(MomentMedia{QStringLiteral("f%1").arg(i), "image", "", 0, 0});
    m.comments.reserve(c.comments);
    for (int i = 0; i < c.comments; ++i)
      m.comments.append(MomentComment{QStringLiteral("c%1").arg(i), QString::number(50000000 + i), "", QStringLiteral("comment %1").arg(i), 0});
    // Likers count up from 60000000 and commenters from 50000000. With at most 100000 of each the
    // ranges never meet, so every id belongs to one person.
    for (int i = 0; i < c.likes; ++i) m.likes.append(QString::number(60000000 + i));
    fx.feed->items = {m};
    int lookups = 0;
    // Built without makePage() because the name lookup has to count its calls.
    MomentsPage page(fx.feed.get(), [&lookups](const QString& id) { ++lookups; return QStringLiteral("User ") + id; },
                     [](const QString&) { return QString(); }, en());
    QWidget* card = page.card(0);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->findChildren<QPushButton*>(QStringLiteral("momentThumb")).size(), std::min(c.media, kMaxMomentMedia));
    // Comments are painted by a single list, so there is no button per comment however many there
    // are.
    EXPECT_TRUE(card->findChildren<QPushButton*>(QStringLiteral("momentComment")).isEmpty());
    EXPECT_LE(card->findChildren<QWidget*>().size(), kCardWidgetBound);
    auto* comments = card->findChild<MomentCommentList*>();
    ASSERT_EQ(comments != nullptr, c.comments > 0);
    auto* more = card->findChild<QPushButton*>(QStringLiteral("momentCommentsMore"));
    EXPECT_EQ(more != nullptr, c.comments > MomentsPage::kCommentPage);
    // One thing changes on the moment: its card is built again from the names it shows.
    const int bound = 2 * MomentsPage::kCommentPage + MomentsPage::kShownLikes + 4;
    // The count restarts here so that building the page is left out. The bound allows two names
    // for each comment on a page, its author and the one it answers, plus the shown likes and four
    // to spare.
    lookups = 0;
    fx.feed->items[0].text = QStringLiteral("changed");
    page.render();
    // A render that builds the changed card again may use twice the bound; the next one, with
    // nothing changed, gets it once. In the largest case one lookup per like and comment would
    // make 200000.
    EXPECT_LE(lookups, 2 * bound) << "lookups that grow with the moment";
    lookups = 0;
    page.render();
    EXPECT_LE(lookups, bound) << "lookups that grow with the moment";
    // render() may have replaced the card, so the pointers taken before it can no longer be used.
    card = page.card(0);
    comments = card->findChild<MomentCommentList*>();
    if (c.comments == 0) continue;
    EXPECT_EQ(comments->count(), std::min(c.comments, MomentsPage::kCommentPage));
    EXPECT_EQ(comments->texts().first(), QStringLiteral("User 50000000: ") + isolated("comment 0"));
    if (c.comments <= MomentsPage::kCommentPage) continue;
    card->findChild<QPushButton*>(QStringLiteral("momentCommentsMore"))->click();
    card = page.card(0);
    comments = card->findChild<MomentCommentList*>();
    EXPECT_EQ(comments->count(), 2 * MomentsPage::kCommentPage);
    // Comments are numbered from zero, so the last one on two pages has the number 2 *
    // kCommentPage - 1.
    EXPECT_EQ(comments->texts().last(), QStringLiteral("User %1: ").arg(50000000 + 2 * MomentsPage::kCommentPage - 1) +
                                            isolated(QStringLiteral("comment %1").arg(2 * MomentsPage::kCommentPage - 1)));
    // Twice as many comments add no widgets beyond the same bound, since the list paints its
    // lines.
    EXPECT_LE(card->findChildren<QWidget*>().size(), kCardWidgetBound);
  }
}

// A moment that an older page repeated has two cards: "more" on either shows one page more on both.
TEST_F(MomentsPageTest, MoreCommentsOnARepeatedMomentShowsOnePageMoreOnEachCard) {
  Moment m = moment("1", "100");
  // Three pages of comments leave room to tell the cases apart: a click counted once for each card
  // would show three pages, and the right result is two.
  for (int i = 0; i < 3 * MomentsPage::kCommentPage; ++i)
    m.comments.append(MomentComment{QStringLiteral("c%1").arg(i), "8", "", QStringLiteral("comment %1").arg(i), 0});
  // The same id stands in the feed twice, so both cards belong to one moment.
  fx.feed->items = {m, m};
  auto page = makePage();
  page->resize(600, 700);
  page->show();
  QCoreApplication::processEvents();
  ASSERT_NE(page->card(0), nullptr);
  ASSERT_NE(page->card(1), nullptr);
  page->card(0)->findChild<QPushButton*>(QStringLiteral("momentCommentsMore"))->click();
  QCoreApplication::processEvents();
  // The cards are fetched again because the click may have rebuilt them.
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    ASSERT_NE(page->card(index), nullptr);
    auto* comments = page->card(index)->findChild<MomentCommentList*>();
    ASSERT_NE(comments, nullptr);
    EXPECT_EQ(comments->count(), 2 * MomentsPage::kCommentPage);
  }
}

// A page too narrow for the title and its three buttons on one line keeps the post button beside
// the title and the other two together on the line under it, not each on a line of its own.
TEST_F(MomentsPageTest, ANarrowPageKeepsThePostButtonBesideTheTitle) {
  // Unseen notices make the notices button use its longer text with the count, which leaves less
  // room on the line.
  fx.feed->unseenNotices = 2;
  for (const int width : {330, 900}) {
    SCOPED_TRACE(width);
    auto page = makePage();
    emit fx.feed->badgeChanged();
    page->resize(width, 600);
    page->show();
    QCoreApplication::processEvents();
    const auto* title = page->findChild<QLabel*>(QStringLiteral("contactName"));
    const auto* post = page->findChild<QPushButton*>(QStringLiteral("primaryButton"));
    ASSERT_TRUE(title != nullptr && post != nullptr);
    QList<const QPushButton*> others;
    // Only direct children count, which leaves out buttons deeper in the page. Hidden ones take no
    // room and are skipped as well.
    for (const QPushButton* button : page->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
      if (button->isVisible() && button != post) others.append(button);
    ASSERT_EQ(others.size(), 2);
    // Vertical centres are compared, not tops, so a label and a button of different height can
    // still count as standing on one line.
    const auto line = [](const QWidget* widget) { return widget->geometry().center().y(); };
    EXPECT_NEAR(line(post), line(title), 4);
    EXPECT_EQ(line(others.at(0)), line(others.at(1)));
    if (width > 600) {
      EXPECT_NEAR(line(others.at(0)), line(title), 4) << "wide, all on one line";
    }
  }
}

// A name of one long word (a user's own choice) stays within a narrow feed: the card's name ends in
// "…", the likes and comments that name it break inside it, and nothing is cut or scrolls sideways.
TEST_F(MomentsPageTest, ALongUnbrokenNameStaysWithinANarrowFeed) {
  // The name has no space at which a line could wrap.
  names_.insert(QStringLiteral("9"), QStringLiteral("AdaAugustaLovelaceK\u00f6nigsmarck_20"));
  Moment m = moment("1", "9", QStringLiteral("Sunset walk by the river"));
  // User "9" is author, liker, commenter and the one answered, so the long name appears in every
  // place where a card shows names.
  m.likes = {"9", "8", "100"};
  m.comments = {MomentComment{"c1", "9", "", "Beautiful!", 0}, MomentComment{"c2", "8", "9", "Thanks", 0}};
  fx.feed->items = {m};
  for (const int width : {420, 360, 300}) {
    SCOPED_TRACE(width);
    auto page = makePage();
    page->resize(width, 700);
    page->show();
    QCoreApplication::processEvents();
    QWidget* card = page->card(0);
    ASSERT_NE(card, nullptr);
    const auto* scroll = page->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The feed scrolls sideways only when its content is wider than the viewport, so this rules
    // that out.
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    // Both right edges are mapped to the page's coordinates, since the card and the viewport each
    // measure from their own origin.
    EXPECT_LE(card->mapTo(page.get(), QPoint(card->width(), 0)).x(), scroll->viewport()->mapTo(page.get(), QPoint(scroll->viewport()->width(), 0)).x());
    const QStringList cut = cutPaintedTexts(paintedTexts(*page));
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
  }
}

// A comment line answers its comment on a click and offers its menu on a right click, as the
// comment buttons did.
TEST_F(MomentsPageTest, ACommentLineAnswersItsCommentAndOffersItsMenu) {
  // The moment is the user's own, which is why deleting is offered below on a comment written by
  // "8".
  Moment m = moment("1", "100");
  m.comments = {MomentComment{"c1", "8", "", "first", 0}, MomentComment{"c2", "7", "", "second", 0}};
  fx.feed->items = {m};
  auto page = makePage();
  page->resize(600, 700);
  page->show();
  QCoreApplication::processEvents();
  auto* list = page->card(0)->findChild<MomentCommentList*>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 2);
  QTest::mouseClick(list, Qt::LeftButton, {}, list->lineRect(1).center());
  EXPECT_EQ(page->commentPlaceholder(), tr("comment.reply_to", {{"name", "a&b"}}));
  QStringList offered;
  // Stands in for the popup menu: it notes the keys on offer and returns the one picked.
  page->menuHook = [&](const QStringList& keys) {
    offered = keys;
    return QStringLiteral("comment.delete");
  };
  // The event is sent straight to the list, with the same point in the widget's own and in screen
  // coordinates.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, list->lineRect(0).center(), list->mapToGlobal(list->lineRect(0).center()));
  QCoreApplication::sendEvent(list, &menu);
  EXPECT_EQ(offered, QStringList({"comment.reply", "comment.delete"}));
  // Picking the delete entry asks for confirmation, and asks just once.
  EXPECT_EQ(questions, QStringList{tr("comment.delete_confirm")});
}

TEST_F(MomentsPageTest, SevenThumbsFillRowsOfThreeAndKindsCompareExactly) {
  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("p.png"));
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(png));
  // Only three of the seven media have a file; "i1" to "i4" have none. All seven still get a
  // thumb.
  paths_ = {{"i0", png}, {"I", png}, {"v", png}};
  Moment m = moment("1", "7");
  m.media.append(MomentMedia{"I", "Image", "", 0, 0});
  m.media.append(MomentMedia{"v", "video", "", 0, 0});
  for (int i = 0; i < 5; ++i) m.media.append(MomentMedia{QStringLiteral("i%1").arg(i), "image", "", 0, 0});
  fx.feed->items = {m};
  auto page = makePage();
  const auto thumbs = page->card(0)->findChildren<QPushButton*>(QStringLiteral("momentThumb"));
  ASSERT_EQ(thumbs.size(), 7);
  page->resize(600, 900);
  page->show();
  QCoreApplication::processEvents();
  QSet<int> ys;
  // Each row has its own y, so the number of different values is the number of rows: seven thumbs
  // in rows of three make 3 + 3 + 1. The positions are valid only once the page has been shown and
  // laid out.
  for (QPushButton* thumb : thumbs) ys.insert(thumb->y());
  EXPECT_EQ(ys.size(), 3);
  // "Image" is not "image": the placeholder stays although the file exists; the video's file is a
  // picture and shows as its poster.
  EXPECT_FALSE(thumbs[0]->property("videoPoster").toBool());
  EXPECT_TRUE(thumbs[1]->property("videoPoster").toBool());
  // This is "i0", whose kind is exactly "image" and whose file exists, so its picture is set as
  // the icon.
  EXPECT_FALSE(thumbs[2]->icon().isNull());
}

// The server's poster of a video is a picture from outside: a large one is decoded on a worker while
// the card shows the video icon, and shown once it is ready.
TEST_F(MomentsPageTest, ALargeVideoPosterIsDecodedOffTheGuiThread) {
  QTemporaryDir dir;
  // 11000 by 11000 is 121 million pixels, large enough for the decoding to be left to the worker.
  const QString poster = test::writeBytes(dir.filePath(QStringLiteral("poster.png")), test::bandedPng({11000, 11000}));
  ASSERT_FALSE(poster.isEmpty());
  paths_ = {{"v", poster}};
  Moment m = moment("1", "7");
  m.media = {MomentMedia{"v", "video", "", 0, 0}};
  fx.feed->items = {m};
  auto page = makePage();
  auto* thumb = page->card(0)->findChild<QPushButton*>(QStringLiteral("momentThumb"));
  ASSERT_NE(thumb, nullptr);
  EXPECT_FALSE(thumb->property("videoPoster").toBool()) << "not decoded while the card is built";
  // The thumb found before the wait is checked again after it: the poster reaches the button
  // already in place, without a new card.
  ASSERT_TRUE(PictureLoader::shared().waitForIdle(30'000));
  EXPECT_TRUE(thumb->property("videoPoster").toBool());
  EXPECT_FALSE(thumb->icon().isNull());
}

TEST_F(MomentsPageTest, AVideoWithoutAPosterKeepsItsIconAndClicksOpenMedia) {
  Moment m = moment("1", "7");
  m.media = {MomentMedia{"v", "video", "", 0, 0}};
  // The path is known but no file is there, so there is nothing to use as a poster.
  paths_ = {{"v", QStringLiteral("/nonexistent/clip.mp4")}};
  fx.feed->items = {m};
  auto page = makePage();
  QSignalSpy open(page.get(), &MomentsPage::mediaOpenRequested);
  auto* thumb = page->card(0)->findChild<QPushButton*>(QStringLiteral("momentThumb"));
  ASSERT_NE(thumb, nullptr);
  EXPECT_FALSE(thumb->property("videoPoster").toBool());
  thumb->click();
  ASSERT_EQ(open.size(), 1);
  // The signal carries the media's id, not the path of its file.
  EXPECT_EQ(open[0][0].toString(), QStringLiteral("v"));
}

TEST_F(MomentsPageTest, CommentsSendFromTheInputAndStayOnFailure) {
  fx.feed->items = {moment("1", "7")};
  fx.feed->items[0].comments = {MomentComment{"c1", "8", "", "hey", 0}};
  auto page = makePage();
  // The second id picks the comment to answer. "c1" is by "8", so the placeholder names Bo.
  page->startComment(QStringLiteral("1"), QStringLiteral("c1"));
  EXPECT_EQ(page->commentPlaceholder(), tr("comment.reply_to", {{"name", "Bo"}}));
  // An id that matches no comment falls back to a plain comment on the moment.
  page->startComment(QStringLiteral("1"), QStringLiteral("gone"));
  EXPECT_EQ(page->commentPlaceholder(), tr("moment.comment_placeholder"));
  // Blanks count as empty: Return sends nothing, and the input stays open. An open input is
  // recognised by its placeholder not being empty.
  page->commentInput()->setText(QStringLiteral("   "));
  QTest::keyClick(page->commentInput(), Qt::Key_Return);
  settle(100);
  EXPECT_TRUE(fx.peer.requests().isEmpty());
  EXPECT_FALSE(page->commentPlaceholder().isEmpty());

  // A text of 1001 characters is refused on the spot. The status is checked without waiting, so
  // the refusal comes from the page and not from the peer, and the input keeps the whole text for
  // the user to shorten.
  page->commentInput()->setText(QString(1001, QLatin1Char('x')));
  QTest::keyClick(page->commentInput(), Qt::Key_Return);
  EXPECT_EQ(page->statusText(), en().errorText(1001));
  EXPECT_EQ(page->commentInput()->text().size(), 1001);

  fx.peer.route("POST", "/v1/moments/1/comments", PeerResponse::envelope(1005));
  page->commentInput()->setText(QStringLiteral("ok"));
  QTest::keyClick(page->commentInput(), Qt::Key_Return);
  // With this answer from the server the input closes, and the status tells the reason.
  ASSERT_TRUE(waitUntil([&] { return page->commentPlaceholder().isEmpty(); }));
  EXPECT_EQ(page->statusText(), en().errorText(1005));
}

TEST_F(MomentsPageTest, ACommentWhoseAnswerWasLostFailsInTheFailureColourUntilARefreshShowsIt) {
  const ThemePalette palette = themeColor(false);
  fx.feed->items = {moment("1", "7")};
  auto page = makePage();
  // The label gets its colours from the application's style sheet, so that is set before any
  // colour is compared.
  page->setStyleSheet(buildAppStyleSheet(palette));
  auto* status = page->findChild<QLabel*>(QStringLiteral("groupInfoStatus"));
  ASSERT_NE(status, nullptr);
  PeerResponse lost;
  // The peer drops the connection without an answer. The client cannot know whether the comment
  // was stored and reports a network error.
  lost.drop = true;
  fx.peer.route("POST", "/v1/moments/1/comments", lost);
  // An empty comment id means a comment on the moment itself, not a reply.
  page->startComment(QStringLiteral("1"), QString());
  page->sendComment(QStringLiteral("hello"));
  ASSERT_TRUE(waitUntil([&] { return !page->statusText().isEmpty(); }));
  EXPECT_EQ(page->statusText(), tr("common.network_error"));
  EXPECT_TRUE(page->statusIsError());
  // The colour is read from the label's palette after styling, so this checks what is painted and
  // not just the error flag.
  EXPECT_EQ(status->palette().color(status->foregroundRole()), palette.danger);

  // The comment had reached the server: the refresh shows it and the failure goes.
  fx.peer.route("GET", "/v1/moments",
                ok(R"({"has_more":false,"moments":[{"id":"1","user_id":"7","comments":)"
                   R"([{"id":"c9","user_id":"100","text":"hello"}]}]})"));
  fx.feed->refresh();
  ASSERT_TRUE(waitUntil([&] { return page->statusText().isEmpty(); }));
  EXPECT_FALSE(page->statusIsError());
  ASSERT_EQ(fx.feed->items.size(), 1);
  EXPECT_EQ(fx.feed->items[0].comments.size(), 1);

  // A later success of another write says so in the success colour.
  page->setStatusText(tr("moment.deleted"), false);
  // The same label serves both outcomes; the false passed above switches it from the failure to
  // the success colour.
  EXPECT_EQ(status->palette().color(status->foregroundRole()), palette.success);
}

// Text typed on while a comment is on its way survives its answer: the input keeps it, and the
// next Return sends it.
TEST_F(MomentsPageTest, TextTypedWhileACommentIsOnItsWayStaysInTheInput) {
  fx.feed->items = {moment("1", "7")};
  // The answer is held back for 200 ms so that the second text and the second Return fall while
  // the first comment is still on its way.
  fx.peer.route("POST", "/v1/moments/1/comments", later(PeerResponse::envelope(0, "{}"), 200));
  auto page = makePage();
  page->startComment(QStringLiteral("1"), QString());
  page->commentInput()->setText(QStringLiteral("first"));
  QTest::keyClick(page->commentInput(), Qt::Key_Return);
  page->commentInput()->setText(QStringLiteral("second"));
  QTest::keyClick(page->commentInput(), Qt::Key_Return);
  auto posts = [&] {
    QList<QByteArray> bodies;
    // Requests that are not posts are left out, so a reload of the feed cannot be mistaken for a
    // comment.
    for (const PeerRequest& request : fx.peer.requests())
      if (request.method == "POST") bodies.append(request.body);
    return bodies;
  };
  ASSERT_TRUE(waitUntil([&] { return posts().size() == 1; }));
  // 400 ms is twice the delay of the answer. By then it has arrived, and a second post set off by
  // the early Return would have been counted.
  settle(400);
  ASSERT_EQ(posts().size(), 1);
  EXPECT_TRUE(posts().at(0).contains("first"));
  // The input is still open for the same moment, because its text is no longer the one that was
  // sent.
  EXPECT_FALSE(page->commentPlaceholder().isEmpty());
  EXPECT_EQ(page->commentInput()->text(), QStringLiteral("second"));
  QTest::keyClick(page->commentInput(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return posts().size() == 2; }));
  EXPECT_TRUE(posts().at(1).contains("second"));
  // Nothing was typed during this second post, so its success closes the input.
  ASSERT_TRUE(waitUntil([&] { return page->commentPlaceholder().isEmpty(); }));
}

TEST_F(MomentsPageTest, ALateCommentAnswerForAnotherTargetChangesNothing) {
  fx.feed->items = {moment("1", "7"), moment("2", "7")};
  // The first comment will fail, but only after 200 ms, when the input already belongs to moment
  // "2".
  fx.peer.route("POST", "/v1/moments/1/comments", later(PeerResponse::envelope(4003), 200));
  auto page = makePage();
  page->startComment(QStringLiteral("1"), QString());
  page->sendComment(QStringLiteral("first"));
  page->startComment(QStringLiteral("2"), QString());
  page->commentInput()->setText(QStringLiteral("typing"));
  // 500 ms outlasts the delayed answer, so the old failure has come in and must have left both the
  // status and the typed text alone.
  settle(500);
  EXPECT_TRUE(page->statusText().isEmpty());
  EXPECT_EQ(page->commentInput()->text(), QStringLiteral("typing"));
}

TEST_F(MomentsPageTest, CancelledQuestionsSendNothingAndMenusFollowAuthorship) {
  Moment own = moment("1", "100");
  own.comments = {MomentComment{"c1", "8", "", "x", 0}};
  Moment other = moment("2", "7");
  other.comments = {MomentComment{"c2", "8", "", "x", 0}, MomentComment{"c3", "100", "", "mine", 0}};
  fx.feed->items = {own, other};
  auto page = makePage();
  const QStringList both{"comment.reply", "comment.delete"};
  // Deleting a comment is open to the author of the moment and to the author of the comment. On
  // the user's own moment every comment offers it; on another's moment only "c3", which the user
  // wrote, does.
  EXPECT_EQ(page->commentMenuKeys("1", "c1"), both);
  EXPECT_EQ(page->commentMenuKeys("2", "c2"), QStringList{"comment.reply"});
  EXPECT_EQ(page->commentMenuKeys("2", "c3"), both);
  answer = false;
  page->removeMoment(QStringLiteral("1"));
  page->removeComment(QStringLiteral("2"), QStringLiteral("c3"));
  // Gives a request sent in spite of the refusal time to reach the peer, so the empty list below
  // means something.
  settle(100);
  EXPECT_EQ(questions, QStringList({tr("moment.delete_confirm"), tr("comment.delete_confirm")}));
  EXPECT_TRUE(fx.peer.requests().isEmpty());
  answer = true;
  page->removeMoment(QStringLiteral("1"));
  // This time the question is answered with yes and the peer's default answer is a success, so the
  // moment leaves the feed.
  ASSERT_TRUE(waitUntil([&] { return page->statusText() == tr("moment.deleted"); }));
  EXPECT_EQ(fx.feed->items.size(), 1);
}

TEST_F(MomentsPageTest, AlbumModeHidesComposeAndNoticesAndTheCoverMenu) {
  auto page = makePage();
  page->setAlbumMode(true);
  EXPECT_FALSE(page->composeVisible());
  // A cover that is not changeable offers no menu on a click, as the cover's own test below shows.
  EXPECT_FALSE(page->cover()->changeable);
  page->setAlbumMode(false);
  EXPECT_TRUE(page->composeVisible());
}

TEST_F(MomentsPageTest, BurstsOfTriggersRenderOnceAndBadgesRebuildNoCard) {
  fx.feed->items = {moment("1", "7"), moment("2", "8")};
  auto page = makePage();
  // Building the page already rendered it and built its cards, so the checks compare with these
  // starting counts and not with zero.
  const int renders = page->renderCount();
  const int builds = page->cardBuildCount();
  for (int i = 0; i < 20; ++i) page->posterReady();
  emit fx.feed->changed();
  QCoreApplication::processEvents();
  // Two spacings and 50 ms more leave time for a second render, so a burst that was not merged
  // would raise the count by more than one.
  settle(2 * MomentsPage::kRenderSpacingMs + 50);
  EXPECT_EQ(page->renderCount(), renders + 1);
  EXPECT_EQ(page->cardBuildCount(), builds) << "nothing changed on the cards";
  fx.feed->unseenNotices = 2;
  emit fx.feed->badgeChanged();
  EXPECT_EQ(page->renderCount(), renders + 1);
  fx.feed->items[1].text = QStringLiteral("edited");
  // A direct call renders at once, without the spacing, and rebuilds only the card whose text
  // differs.
  page->render();
  EXPECT_EQ(page->cardBuildCount(), builds + 1) << "only the changed card is built again";
}

// What a long feed shows once its cards are built: per card its name, text and pictures, in order.
QStringList shownCards(const MomentsPage& page, int count) {
  QStringList shown;
  for (int i = 0; i < count; ++i) {
    const QWidget* card = page.card(i);
    // A card out of view may not be built yet. It is marked here, so that lists taken before and
    // after building differ and the order is kept.
    if (card == nullptr) {
      shown.append(QStringLiteral("(missing)"));
      continue;
    }
    // The name label may show a shortened name, so its full text is taken.
    shown.append(card->findChild<ElidingLabel*>(QStringLiteral("momentName"))->fullText() + QLatin1Char('|') +
                 card->findChild<MomentTextView*>(QStringLiteral("momentText"))->text() + QLatin1Char('|') +
                 QString::number(card->findChildren<QPushButton*>(QStringLiteral("momentThumb")).size()));
  }
  return shown;
}

QList<Moment> longFeed(int count) {
  QList<Moment> items;
  for (int i = 0; i < count; ++i) {
    // Ids run downwards from 1000 and stay unique. Even places belong to "8" and odd ones to "7".
    Moment m = moment(QString::number(1000 - i), i % 2 ? "7" : "8", QStringLiteral("moment %1").arg(i));
    // The number of pictures goes from one to nine and starts again: place 0 has 1, place 8 has 9,
    // place 9 has 1.
    for (int k = 0; k < 1 + i % 9; ++k) m.media.append(MomentMedia{QStringLiteral("m%1_%2").arg(i).arg(k), "image", "", 0, 0});
    items.append(m);
  }
  return items;
}

TEST_F(MomentsPageTest, ALongFeedShowsTheCardsInViewAtOnceAndTheSamePageOnceBuilt) {
  constexpr int kCount = 60;
  fx.feed->items = longFeed(kCount);
  fx.feed->hasMore = true;
  auto eager = makePage();
  // Builds all remaining cards at once, which gives the reference that the page built in steps has
  // to match.
  eager->finishBuilding();
  const QStringList expected = shownCards(*eager, kCount);
  ASSERT_FALSE(expected.contains(QStringLiteral("(missing)")));

  auto page = makePage();
  // The first cards are there at once; the page's texts are whole from the start.
  EXPECT_NE(page->card(0), nullptr);
  EXPECT_EQ(page->card(kCount - 1), nullptr);
  EXPECT_TRUE(page->building());
  // Fewer than 15 of the 60 cards may be built up front; the others follow from the event loop.
  EXPECT_LT(page->cardBuildCount(), kCount / 4);
  // The texts come out whole although most cards do not exist yet, so they do not depend on the
  // building.
  EXPECT_EQ(page->cardTexts(), eager->cardTexts());
  EXPECT_FALSE(page->loadMoreVisible()) << "load-more waits under the last card";
  ASSERT_TRUE(waitUntil([&] { return !page->building(); }));
  EXPECT_EQ(shownCards(*page, kCount), expected);
  EXPECT_EQ(page->cardBuildCount(), kCount) << "every card built once";
  EXPECT_TRUE(page->loadMoreVisible());
  // A widget handed to deleteLater() lives on until its event is delivered. Delivering those
  // events first keeps discarded widgets out of the count below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("momentCard")).size(), kCount);
  // Laid out, the cards stand in the list's order.
  page->resize(600, 900);
  page->show();
  QCoreApplication::processEvents();
  // The y must grow strictly from card to card, so two cards at the same height fail as well.
  for (int i = 1; i < kCount; ++i) ASSERT_GT(page->card(i)->y(), page->card(i - 1)->y()) << i;
}

TEST_F(MomentsPageTest, ChangesOutOfViewReachTheirCardsAndNewMomentsOnTopShowAtOnce) {
  constexpr int kCount = 40;
  fx.feed->items = longFeed(kCount);
  auto page = makePage();
  // Building has to finish first; otherwise cards still due from the first pass would be counted
  // as rebuilt.
  ASSERT_TRUE(waitUntil([&] { return !page->building(); }));
  const int builds = page->cardBuildCount();
  fx.feed->items[kCount - 1].text = QStringLiteral("edited far down");
  // The new moment moves every other one down a place, so the edited one goes from index 39 to 40.
  fx.feed->items.prepend(moment("2000", "8", QStringLiteral("brand new")));
  page->render();
  // Place 39 is odd, so its author is "7", shown as "a&b". It has 1 + 39 % 9 = 4 pictures, which
  // ends the text with "[4]".
  EXPECT_EQ(page->cardTexts().at(kCount), QStringLiteral("a&b\nedited far down\n[%1]").arg(1 + (kCount - 1) % 9));
  ASSERT_NE(page->card(0), nullptr) << "a new moment on top is built with the render";
  EXPECT_EQ(page->card(0)->findChild<MomentTextView*>(QStringLiteral("momentText"))->text(), QStringLiteral("brand new"));
  ASSERT_TRUE(waitUntil([&] { return !page->building(); }));
  EXPECT_EQ(page->card(kCount)->findChild<MomentTextView*>(QStringLiteral("momentText"))->text(), QStringLiteral("edited far down"));
  // The other 39 cards keep their widgets although their place in the list has changed.
  EXPECT_EQ(page->cardBuildCount(), builds + 2) << "only the new and the changed card";
}

TEST_F(MomentsPageTest, APageClosedWhileBuildingGoesQuietly) {
  // 120 moments are enough for cards to be still missing when the page has just been made.
  fx.feed->items = longFeed(120);
  {
    auto page = makePage();
    ASSERT_TRUE(page->building());
    QCoreApplication::processEvents();
    // A change arrives while cards are still being built, so the page is destroyed with both kinds
    // of work outstanding.
    fx.feed->items.removeLast();
    emit fx.feed->changed();
  }
  // Nothing of the closed page runs later: no step, no render for the service's next change.
  emit fx.feed->changed();
  // Leaves time for a leftover timer of the closed page to fire, which would then run on a
  // destroyed object.
  settle(2 * MomentsPage::kRenderSpacingMs);
  auto again = makePage();
  // The new page reads the feed as it is now: 120 moments less the one removed.
  EXPECT_EQ(again->cardTexts().size(), 119);
}

TEST_F(MomentsPageTest, ShowingThePageReloadsAndMarksTheLatestSeen) {
  fx.feed->latestMomentId = QStringLiteral("9");
  auto page = makePage();
  page->show();
  // Marking as seen happens within show() and is checked without waiting. The reload travels to
  // the peer, so it is polled for.
  EXPECT_EQ(fx.feed->seenMomentId, QStringLiteral("9"));
  ASSERT_TRUE(waitUntil([&] { return !fx.peer.requestsTo("/v1/moments").isEmpty(); }));
}

TEST(MomentTexts, RelativeTimes) {
  // A fixed zone far from its daylight-saving changes on these dates.
  qputenv("TZ", "Europe/Berlin");
  // Setting the variable alone changes only the environment; tzset() makes the C library read the
  // zone from it.
  tzset();
  auto at = [](int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi)).toMSecsSinceEpoch();
  };
  // One minute after midnight, so times a few minutes back already fall on the day before.
  const qint64 now = at(2026, 3, 10, 0, 1);
  struct Case {
    qint64 created;
    QString text;
  };
  // The cases sit on the borders. 59999 ms is not yet a minute, and a time 5 s ahead also reads as
  // just now. 3599999 ms rounds down to 59 minutes. 23:59 the day before is 2 minutes ago, since
  // minutes win over the calendar day, while 22:30 is over an hour back and reads as yesterday.
  // Older dates have no leading zeros, and the year appears only when it differs.
  const QList<Case> cases = {
      {now - 59999, tr("moment.just_now")},
      {now + 5000, tr("moment.just_now")},
      {now - 60000, QStringLiteral("1 min ago")},
      {now - 3599999, tr("moment.minutes_ago", {{"n", "59"}})},
      {at(2026, 3, 9, 23, 59), tr("moment.minutes_ago", {{"n", "2"}})},
      {at(2026, 3, 9, 22, 30), tr("moment.yesterday")},
      {at(2026, 3, 1, 12, 0), QStringLiteral("3-1")},
      {at(2023, 1, 5, 12, 0), QStringLiteral("2023-1-5")},
  };
  for (const Case& c : cases) EXPECT_EQ(momentRelativeTime(c.created, now, en()), c.text) << c.created;
  // Noon is needed here: an hour back from a minute past midnight would already be yesterday.
  const qint64 noon = at(2026, 3, 10, 12, 0);
  EXPECT_EQ(momentRelativeTime(noon - 3600000, noon, en()), QStringLiteral("1 h ago"));

  // One clock kept across days and a new year says what a fresh one says at every step.
  MomentClock clock;
  const QList<qint64> created = {at(2025, 12, 1, 9, 0), at(2025, 12, 30, 20, 0), at(2025, 12, 31, 8, 0),
                                 at(2025, 12, 31, 23, 30)};
  // The steps cross midnight and the new year, and the last one goes back from January 2 to
  // December 31. What the clock keeps about its day must therefore be renewed in both directions.
  for (const qint64 step : {at(2025, 12, 31, 9, 0), at(2025, 12, 31, 23, 59), at(2026, 1, 1, 0, 10),
                            at(2026, 1, 1, 23, 0), at(2026, 1, 2, 0, 5), at(2025, 12, 31, 12, 0)}) {
    // The clock measures from the last setNow(), so that has to come before the questions.
    clock.setNow(step);
    for (const qint64 c : created)
      EXPECT_EQ(clock.relativeTime(c, en()), momentRelativeTime(c, step, en())) << step << " " << c;
  }
  // Ten minutes into 2026, a date from early December gets its year, while 8:00 on December 31 is
  // still only yesterday.
  clock.setNow(at(2026, 1, 1, 0, 10));
  EXPECT_EQ(clock.relativeTime(at(2025, 12, 1, 9, 0), en()), QStringLiteral("2025-12-1"));
  EXPECT_EQ(clock.relativeTime(at(2025, 12, 31, 8, 0), en()), tr("moment.yesterday"));
}

TEST(MomentTexts, NoticeLinesAndButtonTexts) {
  MomentNotice like{"like", "1", "7", "", false, 0};
  MomentNotice reply{"comment", "1", "7", "yes", true, 0};
  // The kind is compared exactly: "Like" with a capital is not a like, so the line is written as a
  // comment.
  MomentNotice comment{"Like", "1", "7", "no", false, 0};
  EXPECT_EQ(momentNoticeText(like, "A", en()), tr("moment.notice_like", {{"name", isolated("A")}}));
  EXPECT_EQ(momentNoticeText(reply, "A", en()), tr("moment.notice_reply", {{"name", isolated("A")}, {"text", isolated("yes")}}));
  EXPECT_EQ(momentNoticeText(comment, "A", en()), tr("moment.notice_comment", {{"name", isolated("A")}, {"text", isolated("no")}}));
  // A button shows a doubled & as one and takes a single one as a shortcut mark.
  EXPECT_EQ(buttonText(QStringLiteral("a&b")), QStringLiteral("a&&b"));
  // Leading blanks are skipped, and the first letter is raised to upper case beyond ASCII too. A
  // name with nothing in it gives a question mark.
  EXPECT_EQ(momentInitial(QStringLiteral("  ébc")), QStringLiteral("É"));
  EXPECT_EQ(momentInitial(QString()), QStringLiteral("?"));
  EXPECT_EQ(noticeCountText(99), QStringLiteral("99"));
  EXPECT_EQ(noticeCountText(100), QStringLiteral("99+"));
}

// Every language says who liked or commented, and what they wrote.
TEST(MomentTexts, NoticeLinesNameTheSenderAndQuoteTheTextInEveryLanguage) {
  const QString name = QStringLiteral("Ben Okafor");
  const QString text = QStringLiteral("Nice shot!");
  const MomentNotice like{"like", "1", "7", "", false, 0};
  const MomentNotice comment{"comment", "1", "7", text, false, 0};
  const MomentNotice reply{"comment", "1", "7", text, true, 0};
  for (const QString& code : supportedLanguages()) {
    SCOPED_TRACE(code.toStdString());
    const I18n& texts = translationTables(code.toLatin1().constData());
    const QString liked = momentNoticeText(like, name, texts);
    const QString commented = momentNoticeText(comment, name, texts);
    const QString replied = momentNoticeText(reply, name, texts);
    // Only the presence of the name is checked, since word order differs between languages. A
    // remaining brace would mean a placeholder that was not filled in.
    for (const QString& line : {liked, commented, replied}) {
      EXPECT_TRUE(line.contains(name)) << line.toStdString();
      EXPECT_FALSE(line.contains(QLatin1Char('{'))) << line.toStdString();
    }
    EXPECT_TRUE(commented.contains(text)) << commented.toStdString();
    EXPECT_TRUE(replied.contains(text)) << replied.toStdString();
    // A reply must not read like a plain comment in any language.
    EXPECT_NE(commented, replied);
  }
}

TEST(MomentCoverTest, LoadsOnceAndRepaintsOnlyOnChange) {
  QTemporaryDir dir;
  const QString wide = dir.filePath(QStringLiteral("wide.png"));
  QImage image(800, 100, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(wide));
  MomentCover cover(en());
  cover.resize(500, MomentCover::kHeight);
  cover.setInfo({wide, QStringLiteral("Ann"), QStringLiteral("7")});
  EXPECT_EQ(cover.loadedPath(), wide);
  EXPECT_TRUE(cover.hasImage());
  // A file that cannot be loaded clears the picture before it, so the cover does not keep showing
  // the old one.
  cover.setInfo({QStringLiteral("/missing.png"), QStringLiteral("Ann"), QStringLiteral("7")});
  EXPECT_TRUE(cover.loadedPath().isEmpty());
  EXPECT_FALSE(cover.hasImage());
  // The box is 64 wide and 16 from the right edge: 500 - 16 - 64 = 420. The name ends 12 before
  // it, and since QRect::right() is the last pixel inside, that gives 420 - 12 - 1 = 407.
  EXPECT_EQ(cover.boxRect(), QRect(420, 160, 64, 64));
  EXPECT_EQ(cover.nameRect().right(), 420 - 12 - 1);
  cover.setLayoutDirection(Qt::RightToLeft);
  // From right to left the layout is mirrored: the box starts 16 from the left edge and the name
  // at 16 + 64 + 12 = 92.
  EXPECT_EQ(cover.boxRect().left(), 16);
  EXPECT_EQ(cover.nameRect().left(), 16 + 64 + 12);
}

TEST(MomentCoverTest, OnlyALeftClickOnTheBandOffersTheChange) {
  MomentCover cover(en());
  cover.resize(500, MomentCover::kHeight);
  int menus = 0;
  // Stands in for the popup menu; returning true counts as picking the change.
  cover.menuHook = [&](const QPoint&) {
    ++menus;
    return true;
  };
  QSignalSpy change(&cover, &MomentCover::changeRequested);
  // At y = 210 the click is below the band, and the second click uses the wrong button, so neither
  // opens the menu.
  QTest::mouseClick(&cover, Qt::LeftButton, {}, QPoint(100, 210));
  QTest::mouseClick(&cover, Qt::RightButton, {}, QPoint(100, 50));
  EXPECT_EQ(menus, 0);
  QTest::mouseClick(&cover, Qt::LeftButton, {}, QPoint(100, 50));
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(change.size(), 1);
  // The same click that worked before now does nothing, not even open the menu.
  cover.changeable = false;
  QTest::mouseClick(&cover, Qt::LeftButton, {}, QPoint(100, 50));
  EXPECT_EQ(menus, 1);
}

// Likes and comments are punctuated the way the interface language writes: the full-width forms in
// Chinese and Japanese, the Latin ones elsewhere.
TEST(MomentTexts, NamesAndCommentsTakeTheInterfaceLanguagesPunctuation) {
  // The escapes spell out characters that look alike in an editor. U+2068 and U+2069 around the
  // comment keep its reading direction apart from the line's.
  const struct {
    const char* language;
    QString names;
    QString comment;
  } cases[] = {
      {"en", QStringLiteral("Cleo, Ada"), QStringLiteral("Ada: \u2068Lovely view\u2069")},
      {"de", QStringLiteral("Cleo, Ada"), QStringLiteral("Ada: \u2068Lovely view\u2069")},
      {"zh-CN", QStringLiteral("Cleo\uFF0CAda"), QStringLiteral("Ada\uFF1A\u2068Lovely view\u2069")},
      {"ja", QStringLiteral("Cleo\u3001Ada"), QStringLiteral("Ada\uFF1A\u2068Lovely view\u2069")},
      {"ar", QStringLiteral("Cleo\u060C Ada"), QStringLiteral("Ada: \u2068Lovely view\u2069")},
  };
  for (const auto& c : cases) {
    I18n i18n;
    // Each language is loaded into its own object, which leaves the shared English texts as they
    // are.
    ASSERT_TRUE(i18n.load(QString::fromLatin1(c.language), QStringLiteral(":/i18n")));
    EXPECT_EQ(joinNames({QStringLiteral("Cleo"), QStringLiteral("Ada")}, i18n), c.names) << c.language;
    // The empty second name means that the comment answers nobody, so the line has only its
    // author.
    EXPECT_EQ(commentLine(QStringLiteral("Ada"), QString(), QStringLiteral("Lovely view"), i18n), c.comment) << c.language;
  }
}

// In languages 40 % longer, left to right and right to left, the media button, the audience's
// caption and its drop-down each show whole within the dialog.
TEST(MomentCompose, ItsMediaAndAudienceRowsFitInALongerLanguage) {
  GalleryTheme theme;
  theme.apply(false);
  for (const LengthenedScript script : {LengthenedScript::Latin, LengthenedScript::Arabic}) {
    const bool arabic = script == LengthenedScript::Arabic;
    // The direction belongs to the whole application. It is set before the dialog is built, so
    // that the dialog is laid out with it from the start.
    QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    I18n texts;
    ASSERT_TRUE(texts.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
    // Both tables are lengthened, so that no text falls back to its shorter form.
    texts.languageTable = lengthenedTable(texts.languageTable, script);
    texts.languagePending = lengthenedTable(texts.languagePending, script);
    texts.language = QLatin1String(arabic ? kLengthenedArabicCode : kLengthenedLatinCode);
    MomentComposeDialog dialog(texts);
    dialog.show();
    QApplication::processEvents();
    // Comparing the joined texts with an empty string makes a failure print the ones that do not
    // fit.
    EXPECT_EQ(unfitTexts(dialog).join(u'\n').toStdString(), "") << texts.language.toStdString();
  }
  // Puts the global direction back, since later tests in the same process would otherwise run
  // mirrored.
  QApplication::setLayoutDirection(Qt::LeftToRight);
  GalleryTheme::restore();
}

TEST(MomentCompose, StartsDisabledAndChecksTextAndEmptyPosts) {
  MomentComposeDialog dialog(en());
  EXPECT_FALSE(dialog.postEnabled());
  EXPECT_TRUE(dialog.mediaLineText().isEmpty());
  EXPECT_TRUE(dialog.statusText().isEmpty());
  // Blanks alone do not make a post.
  dialog.setText(QStringLiteral("   "));
  EXPECT_FALSE(dialog.postEnabled());
  QSignalSpy post(&dialog, &MomentComposeDialog::postRequested);
  // submit() is called directly and does not depend on the disabled button, so it has to check for
  // an empty post itself.
  dialog.submit();
  EXPECT_EQ(dialog.statusText(), tr("moment.empty_post"));
  const QLabel* status = dialog.findChild<QLabel*>(QStringLiteral("groupInfoStatus"));
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(hasErrorTone(status));
  // This character takes two UTF-16 units, so 2001 of them are 4002 units. That 2000 pass and 2001
  // do not shows that the limit counts characters and not units.
  dialog.setText(QString::fromUcs4(U"\U0001F600").repeated(2001));
  dialog.submit();
  EXPECT_EQ(dialog.statusText(), tr("moment.text_too_long"));
  dialog.setText(QString::fromUcs4(U"\U0001F600").repeated(2000));
  dialog.submit();
  // The two refused attempts before this sent no signal.
  ASSERT_EQ(post.size(), 1);
  EXPECT_TRUE(dialog.isPosting());
  EXPECT_FALSE(hasErrorTone(status));  // "Posting…"
  dialog.submit();
  EXPECT_EQ(post.size(), 1) << "nothing while posting";
  // Typing while a post is on its way does not enable the button again; showError() ends the
  // posting and does.
  dialog.setText(QStringLiteral("more"));
  EXPECT_FALSE(dialog.postEnabled());
  dialog.showError(QStringLiteral("failed"));
  EXPECT_TRUE(dialog.postEnabled());
  EXPECT_TRUE(hasErrorTone(status));
}

TEST(MomentCompose, MediaRules) {
  MomentComposeDialog dialog(en());
  QStringList seven;
  for (int i = 0; i < 7; ++i) seven.append(QStringLiteral("/p/a%1.jpg").arg(i));
  dialog.addMedia(seven);
  // A path that is already in the list is ignored without a message.
  dialog.addMedia({"/p/a0.jpg"});
  EXPECT_EQ(dialog.mediaPaths().size(), 7);
  EXPECT_TRUE(dialog.statusText().isEmpty());
  // Seven are there, so only two more fit. The list is filled up to nine and the status tells that
  // there were too many.
  dialog.addMedia({"/p/b1.jpg", "/p/b2.heic", "/p/b3.png", "/p/b4.png", "/p/b5.png"});
  EXPECT_EQ(dialog.mediaPaths().size(), 9);
  EXPECT_EQ(dialog.statusText(), tr("moment.too_many_images"));
  EXPECT_TRUE(dialog.mediaLineText().startsWith(tr("moment.images_count", {{"count", "9"}}) + QStringLiteral(": ")));
  // The ending is recognised in capitals too. A video cannot join pictures, so the nine stay as
  // they are.
  dialog.addMedia({"/p/c.MP4"});
  EXPECT_EQ(dialog.statusText(), tr("moments.video_alone"));
  EXPECT_EQ(dialog.mediaPaths().size(), 9);
  EXPECT_TRUE(MomentComposeDialog::isVideoPath("/x/y.MP4"));
  EXPECT_FALSE(MomentComposeDialog::isVideoPath("/x/y.heic"));

  MomentComposeDialog video(en());
  // Two videos at once, or a video with a picture, are refused as a whole: the list is still empty
  // after both tries.
  video.addMedia({"/v/a.mp4", "/v/b.mp4"});
  EXPECT_EQ(video.statusText(), tr("moments.video_alone"));
  video.addMedia({"/v/a.mp4", "/v/b.jpg"});
  EXPECT_TRUE(video.mediaPaths().isEmpty());
  video.addMedia({"/v/a.mp4"});
  // A video already chosen keeps its place, and the picture is turned away.
  video.addMedia({"/v/b.jpg"});
  EXPECT_EQ(video.mediaPaths(), QStringList{"/v/a.mp4"});
  QSignalSpy post(&video, &MomentComposeDialog::postRequested);
  video.showError(QString());
  // No text was entered, so media alone is enough for a post.
  video.submit();
  ASSERT_EQ(post.size(), 1);
  EXPECT_EQ(post[0][1].toStringList(), QStringList{"/v/a.mp4"});
  // The last argument checked is true here, where the only medium is a video.
  EXPECT_TRUE(post[0][4].toBool());
}

TEST(MomentCompose, AudiencePickerAndItsCancel) {
  MomentComposeDialog dialog(en());
  QStringList next{"1", "2", "3"};
  // The picker holds "next" by reference, so clearing the list below makes it return an empty
  // choice, which counts as cancelled.
  dialog.audiencePicker = [&](int) { return next; };
  dialog.applyVisibility(2);
  EXPECT_EQ(dialog.visibility(), 2);
  EXPECT_EQ(dialog.audienceLineText(), tr("moment.audience_count", {{"count", "3"}}));
  next.clear();
  // Nobody is picked for 3, so the dialog keeps both the earlier visibility 2 and its three
  // people.
  dialog.applyVisibility(3);
  EXPECT_EQ(dialog.visibility(), 2) << "back to the earlier choice";
  EXPECT_EQ(dialog.audience().size(), 3);
  // 0 needs no list of people, so the audience picked before is dropped and its line goes empty.
  dialog.applyVisibility(0);
  EXPECT_TRUE(dialog.audience().isEmpty());
  EXPECT_TRUE(dialog.audienceLineText().isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop::test
