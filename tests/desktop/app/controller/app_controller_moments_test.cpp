// The moments feed as the controller wires it: seen marks per account, checks on activation,
// pushes, posting with its uploads, albums, notices, media and the contact card's strip.
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "core/store/message_store.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/moments_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/auth/login_info.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/media/file_opener.h"
#include "desktop/contacts/contact_actions.h"
#include "desktop/contacts/contact_detail.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/window/main_window.h"
#include "desktop/moments/moment_comment_list.h"
#include "desktop/moments/moment_compose_dialog.h"
#include "desktop/moments/moment_text_view.h"
#include "desktop/ui/app_style_sheet.h"
#include "desktop/moments/moments.h"
#include "desktop/moments/moments_page.h"
#include "desktop/settings/pages/me_side.h"
#include "desktop/ui/languages.h"
#include "desktop/viewers/image_viewer.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/support/ink.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/support/gallery.h"
#include "tests/support/peer_replies.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// Fixture for the moments feature behind a signed-in controller. Its default routes give an empty
// feed, no notices and a latest moment 9 by user 20002. Tests replace single routes before signing
// in when the start-up requests should already see other data, and count the peer's recorded
// requests afterwards.
class AppControllerMoments : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    if (HasFatalFailure()) return;
    files = std::make_unique<FakeFileService>(peer);
    files->chunkSize = 4096;
    routeRefresh(tokensJson(QStringLiteral("a2"), QStringLiteral("r2")));
    peer.route("GET", "/v1/moments", PeerResponse::envelope(0, R"({"moments":[],"has_more":false})"));
    peer.route("GET", "/v1/moments/notices", PeerResponse::envelope(0, R"({"notices":[],"has_more":false})"));
    peer.route("GET", "/v1/moments/latest", PeerResponse::envelope(0, R"({"latest":{"moment_id":"9","user_id":"20002"}})"));
  }

  AppController& signedIn() {
    EXPECT_TRUE(saveSession(store, makeSession(QStringLiteral("10001"), QStringLiteral("Ann"), QStringLiteral("a"),
                                               QStringLiteral("r"))));
    AppController& app = startOnline();
    EXPECT_NE(moments(), nullptr);
    return app;
  }

  // Valid only while signed in: the login pages have no moments wiring, and `moments()` is then
  // null.
  MomentsWiring& wiring() { return *moments(); }

  // Signed in, on the shown moments page, whose feed holds Ben's moment 5 without comments.
  void openFeedOfOneMoment(MomentsPage*& page) {
    const QByteArray bare = R"({"id":"5","user_id":"20002","text":"Hello","created_ms":1700000000000})";
    peer.route("GET", "/v1/moments", PeerResponse::envelope(0, "{\"moments\":[" + bare + "],\"has_more\":false}"));
    signedIn();
    MainWindow* window = mainWindow();
    window->show();
    window->showMomentsPage();
    page = window->momentsPage();
    // ASSERT macros can only return from a void function, which is why the page comes back through
    // a reference. Callers wrap the call in ASSERT_NO_FATAL_FAILURE so that a failure here ends
    // the test as well.
    ASSERT_NE(page, nullptr);
    Moments* feed = wiring().moments();
    ASSERT_TRUE(TestPeer::waitFor([&] { return feed->items.size() == 1; }, 8000));
  }

  QString writeFile(const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }

  int count(const QByteArray& method, const QByteArray& path) const {
    int n = 0;
    // Adds one for each request where both comparisons hold. The path must match in full, so
    // "/v1/moments" does not count "/v1/moments/latest".
    for (const PeerRequest& request : peer.requests()) n += request.method == method && request.path == path;
    return n;
  }

  QList<QJsonObject> posts() const {
    QList<QJsonObject> bodies;
    for (const PeerRequest& request : peer.requests()) {
      // The feed is read from the same path with GET, so the method has to be checked too. The
      // bodies keep the order in which the requests arrived.
      if (request.method == "POST" && request.path == "/v1/moments") bodies.append(testing::jsonBody(request));
    }
    return bodies;
  }

  int uploadsStarted() const { return count("POST", "/v1/files/init"); }

  std::unique_ptr<FakeFileService> files;
};

TEST_F(AppControllerMoments, SeenMarksArePerAccountAndTheBadgeReachesTheWindow) {
  // The marks are written before sign-in because the feed takes them over when it is set up.
  // Account 10002 never signs in here; its mark is there to show that it stays untouched.
  QSettings().setValue(QStringLiteral("moments/seen/10001"), QStringLiteral("5"));
  QSettings().setValue(QStringLiteral("moments/seen/10002"), QStringLiteral("77"));
  QSettings().setValue(QStringLiteral("moments/notices/seenMs/10001"), qlonglong(1234));
  signedIn();
  Moments* feed = wiring().moments();
  ASSERT_NE(feed, nullptr);
  EXPECT_EQ(feed->seenMomentId, QStringLiteral("5"));
  EXPECT_EQ(feed->noticeSeenMs, 1234);
  EXPECT_EQ(feed->selfUserId, QStringLiteral("10001"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return feed->latestMomentId == QLatin1String("9"); }, 8000));
  MainWindow* window = mainWindow();
  ASSERT_NE(window->momentsPage(), nullptr);
  // The latest moment is 9 and the seen mark is 5, so the dot shows. Marking the latest as seen
  // moves this account's mark to 9 and removes the dot.
  EXPECT_TRUE(window->momentsDotShown());
  feed->markLatestSeen();
  EXPECT_FALSE(window->momentsDotShown());
  EXPECT_EQ(QSettings().value(QStringLiteral("moments/seen/10001")).toString(), QStringLiteral("9"));
  EXPECT_EQ(QSettings().value(QStringLiteral("moments/seen/10002")).toString(), QStringLiteral("77"));

  // The push names moment 12, which is past the mark of 9, so the dot returns without another look
  // at the server's "latest", which still says 9.
  ASSERT_TRUE(frames.notify("moment_new", R"({"moment_id":"12","user_id":"20002"})"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return feed->latestMomentId == QLatin1String("12"); }, 8000));
  EXPECT_TRUE(window->momentsDotShown());
  ASSERT_TRUE(frames.notify("moment_interaction", R"({"moment_id":"3"})"));
  // The notices route stays empty, so this one unseen notice can only come from the push.
  ASSERT_TRUE(TestPeer::waitFor([&] { return feed->unseenNotices == 1; }, 8000));
  EXPECT_EQ(window->momentsPage()->noticesText(),
            i18n.trCount(QStringLiteral("moment.notices_count"), 1, {{QStringLiteral("count"), QStringLiteral("1")}}));
}

TEST_F(AppControllerMoments, OneActivationSendsOnePairAlsoAfterSigningInAgain) {
  signedIn();
  logout(QString());
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(moments(), nullptr);
  // A condition that is never true turns waitFor into a plain 300 ms pause, enough for requests
  // still on their way to arrive before the record is cleared.
  TestPeer::waitFor([] { return false; }, 300);
  peer.clearRequests();
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  // The pointer is null on the login pages and the call is skipped. Should a wiring be left over,
  // it would be activated here and its request counted below.
  if (MomentsWiring* moments = this->moments()) moments->refreshOnActive(Qt::ApplicationActive);
  QCoreApplication::processEvents();
  EXPECT_EQ(count("GET", "/v1/moments/latest"), 0) << "nothing while the login pages show";

  onLoggedIn(LoginInfo::fromJson(tokensJson("b", "c", "10001", "Ann")), QString());
  ASSERT_TRUE(waitMain(2));
  // Signing in sends a check of its own. It has to be over and cleared away before the activation
  // is measured, or it would be counted with it.
  ASSERT_TRUE(TestPeer::waitFor([&] { return count("GET", "/v1/moments/latest") >= 1; }, 8000));
  TestPeer::waitFor([] { return false; }, 300);
  peer.clearRequests();
  // Becoming inactive or hidden must send nothing. Only the last of the three changes may cause
  // the pair of requests.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  emit qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  ASSERT_TRUE(TestPeer::waitFor([&] { return count("GET", "/v1/moments/notices") >= 1; }, 8000));
  TestPeer::waitFor([] { return false; }, 300);
  // Two wirings have existed by now, one for each sign-in. If the first were still listening to
  // the application's state, both counts would be two.
  EXPECT_EQ(count("GET", "/v1/moments/latest"), 1);
  EXPECT_EQ(count("GET", "/v1/moments/notices"), 1);
}

TEST_F(AppControllerMoments, ThreeImagesGoUpTogetherAndPostTheirIdsInTheChosenOrder) {
  signedIn();
  // At 4096 bytes a chunk these files need two, one and two chunks. The smallest is in the middle,
  // so the order in which they finish is likely to differ from the order chosen.
  const QList<QByteArray> contents{QByteArray(5000, 'a'), QByteArray(10, 'b'), QByteArray(7000, 'c')};
  const QStringList paths{writeFile("one.png", contents[0]), writeFile("two.png", contents[1]),
                          writeFile("three.png", contents[2])};
  peer.route("POST", "/v1/moments", PeerResponse::envelope(0, "{}"));
  // Long enough that a busy machine still starts all three before the smallest one is complete.
  files->chunkDelayMs = 1000;
  // The dialog deletes itself once its post is accepted, so a QPointer turning null is the sign of
  // success throughout these tests.
  QPointer<MomentComposeDialog> dialog = wiring().composeMoment();
  ASSERT_NE(dialog, nullptr);
  dialog->addMedia(paths);
  dialog->setText(QStringLiteral("picnic"));
  dialog->submit();
  // Checked before any events run: the first progress text is set within submit itself. Only its
  // beginning is compared, as the text may go on after the count.
  EXPECT_TRUE(dialog->statusText().startsWith(i18n.tr(QStringLiteral("moment.uploading"),
                                                      {{QStringLiteral("index"), QStringLiteral("1")},
                                                       {QStringLiteral("count"), QStringLiteral("3")}})));
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.isNull(); }, 10000)) << "accepted and closed";
  // The three went up together: every upload began before the first one was complete.
  qsizetype lastInit = -1;
  qsizetype firstComplete = -1;
  // Finds the position of the last init and of the first complete. With inits at 10, 11 and 12 and
  // the first complete at 15, 12 is less than 15 and the uploads overlapped. If no complete was
  // recorded, `firstComplete` stays -1 and the comparison below fails.
  for (qsizetype i = 0; i < peer.requests().size(); ++i) {
    const QByteArray& path = peer.requests().at(i).path;
    if (path == "/v1/files/init") lastInit = i;
    if (path.endsWith("/complete") && firstComplete < 0) firstComplete = i;
  }
  EXPECT_EQ(uploadsStarted(), 3);
  EXPECT_LT(lastInit, firstComplete);
  // One post, its ids in the order the pictures were chosen, whatever order they finished in.
  const QList<QJsonObject> bodies = posts();
  ASSERT_EQ(bodies.size(), 1);
  const QJsonArray ids = bodies[0].value(QStringLiteral("file_ids")).toArray();
  ASSERT_EQ(ids.size(), 3);
  for (int i = 0; i < 3; ++i) {
    const QString id = ids.at(i).toString();
    // Each id leads back to the content stored under it, so a wrong order shows even though the
    // ids themselves are not known beforehand.
    EXPECT_EQ(files->files.value(id).content, contents[i]) << i;
    // The store also records which local file each uploaded id came from.
    EXPECT_EQ(QString::fromStdString(engineHost()->store()->localFile(id.toStdString())), paths[i]);
  }
  EXPECT_EQ(bodies[0].value(QStringLiteral("text")).toString(), QStringLiteral("picnic"));
  EXPECT_EQ(wiring().runningPosts(), 0);
}

TEST_F(AppControllerMoments, ARetryAfterALostReplyReusesFilesAndClientId) {
  signedIn();
  // The request arrives and is recorded, but its answer is lost, so the dialog cannot know whether
  // the moment was posted.
  peer.route("POST", "/v1/moments", PeerResponse{200, {}, {}, 0, true, 0});
  QPointer<MomentComposeDialog> dialog = wiring().composeMoment();
  dialog->addMedia({writeFile("a.png", QByteArray(100, 'a')), writeFile("b.png", QByteArray(100, 'b'))});
  dialog->submit();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !dialog->isPosting(); }, 10000));
  EXPECT_EQ(dialog->statusText(), i18n.tr(QStringLiteral("common.network_error")));
  EXPECT_EQ(uploadsStarted(), 2);
  peer.route("POST", "/v1/moments", PeerResponse::envelope(0, "{}"));
  dialog->submit();
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.isNull(); }, 10000));
  // Every attempt, the client's own resend of the lost one included, is the same post.
  const QList<QJsonObject> bodies = posts();
  // At least two and not exactly two, because the client may repeat a request whose answer was
  // lost before it reports the failure.
  ASSERT_GE(bodies.size(), 2);
  for (const QJsonObject& body : bodies) {
    // With the same client id in every attempt, the server is able to recognise a repeat as the
    // post it already has.
    EXPECT_EQ(body.value(QStringLiteral("client_id")), bodies[0].value(QStringLiteral("client_id")));
    EXPECT_EQ(body.value(QStringLiteral("file_ids")), bodies[0].value(QStringLiteral("file_ids")));
  }
  EXPECT_EQ(uploadsStarted(), 2) << "no file went up twice";
}

// A comment whose answer was lost stays in the input with the failure; once the feed shows it
// posted (the page's own look at the moment failed, the user's refresh did not), the input is done
// with it, and Return sends it no second time.
TEST_F(AppControllerMoments, ACommentWhoseAnswerWasLostLeavesTheInputOnceTheFeedShowsIt) {
  // The same moment 5 as in the opened feed, now with the user's own comment. It is served only
  // after the failure has been shown.
  const QByteArray commented = R"({"id":"5","user_id":"20002","text":"Hello","created_ms":1700000000000,)"
                               R"("comments":[{"id":"c1","user_id":"10001","text":"nice one","created_ms":1700000001000}]})";
  MomentsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(openFeedOfOneMoment(page));

  peer.route("POST", "/v1/moments/5/comments", PeerResponse{200, {}, {}, 0, true, 0});
  // The page looks at the moment itself after a lost answer. Refusing that look leaves the comment
  // unsettled, so that only the refresh further down can settle it.
  peer.route("GET", "/v1/moments/5", PeerResponse::envelope(1003));
  page->startComment(QStringLiteral("5"), QString());
  QLineEdit* input = page->commentInput();
  input->setText(QStringLiteral("nice one"));
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(TestPeer::waitFor([&] { return page->statusText() == i18n.tr(QStringLiteral("common.network_error")); },
                                8000));
  // The input stays open with its text, so the user loses nothing while the outcome is unknown.
  EXPECT_TRUE(input->isVisible());
  EXPECT_EQ(input->text(), QStringLiteral("nice one"));

  // The server did take it: the refresh shows it.
  peer.route("GET", "/v1/moments", PeerResponse::envelope(0, "{\"moments\":[" + commented + "],\"has_more\":false}"));
  QPushButton* refresh = nullptr;
  // The button is found by its translated label, so this depends on the same language being loaded
  // in the page and in the test.
  for (QPushButton* button : page->findChildren<QPushButton*>())
    if (button->text() == i18n.tr(QStringLiteral("moment.refresh"))) refresh = button;
  ASSERT_NE(refresh, nullptr);
  refresh->click();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !input->isVisible(); }, 8000));
  EXPECT_TRUE(input->text().isEmpty());
  EXPECT_FALSE(page->statusIsError());
  // The number so far may be above one because of the client's own resends. What matters is that
  // another Return leaves it unchanged.
  const int posts = count("POST", "/v1/moments/5/comments");
  QTest::keyClick(input, Qt::Key_Return);
  QTest::qWait(200);
  EXPECT_EQ(count("POST", "/v1/moments/5/comments"), posts);
}

// Return pressed again while the comment is on its way sends nothing more; a lost answer has the
// page look at the moment itself, and what it finds there ends the comment too.
TEST_F(AppControllerMoments, ACommentGoesOncePerPressAndThePagesOwnLookSettlesALostAnswer) {
  MomentsPage* page = nullptr;
  ASSERT_NO_FATAL_FAILURE(openFeedOfOneMoment(page));

  PeerResponse slow = PeerResponse::envelope(0, "{}");
  // The answer takes 400 ms, so the second Return is pressed while the first comment is still
  // unanswered.
  slow.delayMs = 400;
  peer.route("POST", "/v1/moments/5/comments", slow);
  page->startComment(QStringLiteral("5"), QString());
  QLineEdit* input = page->commentInput();
  input->setText(QStringLiteral("first"));
  QTest::keyClick(input, Qt::Key_Return);
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !input->isVisible(); }, 8000));
  // The input closes with the first answer; a second request could still arrive a little later and
  // would be missed without this pause.
  QTest::qWait(200);
  EXPECT_EQ(count("POST", "/v1/moments/5/comments"), 1);

  peer.route("POST", "/v1/moments/5/comments", PeerResponse{200, {}, {}, 0, true, 0});
  // The answer to the page's own look contains the text just sent, written by the signed-in user
  // 10001. That is enough to treat the comment as posted, although its own answer never came.
  peer.route("GET", "/v1/moments/5",
             PeerResponse::envelope(0, R"({"moment":{"id":"5","user_id":"20002","text":"Hello","created_ms":1700000000000,)"
                                       R"("comments":[{"id":"c2","user_id":"10001","text":"second","created_ms":1700000002000}]}})"));
  page->startComment(QStringLiteral("5"), QString());
  input->setText(QStringLiteral("second"));
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !input->isVisible(); }, 8000));
  EXPECT_TRUE(input->text().isEmpty());
  // The settled comment must not leave the network failure standing in the status line.
  EXPECT_FALSE(page->statusIsError());
}

TEST_F(AppControllerMoments, ARefusedPostShowsItsCodeInTheDialog) {
  signedIn();
  peer.route("POST", "/v1/moments", PeerResponse::envelope(1001));
  QPointer<MomentComposeDialog> dialog = wiring().composeMoment();
  dialog->setText(QStringLiteral("text only"));
  dialog->submit();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !dialog->isPosting(); }, 8000));
  // The text comes from the refusal's code, not from a general failure message.
  EXPECT_EQ(dialog->statusText(), i18n.errorText(1001));
  EXPECT_EQ(uploadsStarted(), 0) << "a text-only moment uploads nothing";
  EXPECT_TRUE(dialog->postEnabled());
  // A refused post leaves the dialog open for another try, so the test has to close it.
  dialog->close();
}

TEST_F(AppControllerMoments, AFailedUploadFailsThePostAndARetrySendsWhatIsMissing) {
  signedIn();
  peer.route("POST", "/v1/moments", PeerResponse::envelope(0, "{}"));
  // Slow chunks: the refusal comes while the others are still going up.
  files->chunkDelayMs = 300;
  int inits = 0;
  files->intercept = [&](const PeerRequest& request, PeerResponse& response) {
    if (request.method != "POST" || !request.path.endsWith("/init")) return false;
    // Counts the inits and refuses just the second. The retry's inits come later in the count, so
    // they go through without the intercept being removed.
    if (++inits != 2) return false;
    response = PeerResponse::envelope(5001);
    return true;
  };
  const QList<QByteArray> contents{"a", "b", "c"};
  QPointer<MomentComposeDialog> dialog = wiring().composeMoment();
  dialog->addMedia({writeFile("a.png", contents[0]), writeFile("b.png", contents[1]), writeFile("c.png", contents[2])});
  dialog->submit();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !dialog->isPosting(); }, 10000));
  EXPECT_EQ(dialog->statusText(), i18n.tr(QStringLiteral("moment.upload_failed")));
  EXPECT_EQ(wiring().runningPosts(), 0) << "the other uploads of the post are abandoned";
  // The pause is longer than one chunk's delay of 300 ms, so an upload that had not been abandoned
  // would get further and could still lead to a post.
  TestPeer::waitFor([] { return false; }, 400);
  EXPECT_TRUE(posts().isEmpty());
  dialog->submit();
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.isNull(); }, 10000));
  ASSERT_EQ(posts().size(), 1);
  const QJsonArray ids = posts()[0].value(QStringLiteral("file_ids")).toArray();
  ASSERT_EQ(ids.size(), 3);
  // After the retry the ids must still follow the chosen order, although the files were not all
  // uploaded in the same attempt.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(files->files.value(ids.at(i).toString()).content, contents[i]) << i;
  // The service numbers its files from 9001, so three files take 9001 to 9003 and leave 9004 as
  // the next. A file stored twice would push the number higher.
  EXPECT_EQ(files->nextFileId, 9004) << "each file reached the server once";
}

TEST_F(AppControllerMoments, TwoDialogsPostingAtOnceBothFinish) {
  signedIn();
  peer.route("POST", "/v1/moments", PeerResponse::envelope(0, "{}"));
  files->chunkDelayMs = 100;
  QPointer<MomentComposeDialog> first = wiring().composeMoment();
  QPointer<MomentComposeDialog> second = wiring().composeMoment();
  first->addMedia({writeFile("1.png", QByteArray(9000, '1')), writeFile("2.png", QByteArray(9000, '2'))});
  second->addMedia({writeFile("3.png", QByteArray(9000, '3'))});
  first->submit();
  second->submit();
  // Each dialog has a post of its own from submit on. The three chunks of a 9000 byte file, each
  // delayed, keep both running side by side.
  EXPECT_EQ(wiring().runningPosts(), 2);
  ASSERT_TRUE(TestPeer::waitFor([&] { return first.isNull() && second.isNull(); }, 15000));
  EXPECT_EQ(posts().size(), 2);
  EXPECT_EQ(wiring().runningPosts(), 0);
}

TEST_F(AppControllerMoments, ClosingTheDialogMidUploadPostsNothing) {
  signedIn();
  peer.route("POST", "/v1/moments", PeerResponse::envelope(0, "{}"));
  files->chunkDelayMs = 200;
  QPointer<MomentComposeDialog> dialog = wiring().composeMoment();
  dialog->addMedia({writeFile("1.png", QByteArray(5000, '1')), writeFile("2.png", QByteArray(5000, '2'))});
  dialog->submit();
  // Closed in the same turn as the submit, while both files still have chunks to send: 5000 bytes
  // make two chunks each.
  dialog->close();
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.isNull(); }, 5000));
  // The post may outlive its dialog for a moment, so the end of the post is waited for separately
  // from the end of the window.
  ASSERT_TRUE(TestPeer::waitFor([&] { return wiring().runningPosts() == 0; }, 10000));
  TestPeer::waitFor([] { return false; }, 300);
  EXPECT_TRUE(posts().isEmpty());
  EXPECT_EQ(uploadsStarted(), 2) << "both files went up together, and nothing after the close";
}

TEST_F(AppControllerMoments, AlbumsOfTwoUsersAndTheOwnAlbum) {
  signedIn();
  peer.route("GET", "/v1/users/20002", PeerResponse::envelope(0, R"({"user_id":"20002","moment_cover_file_id":0})"));
  // The cover id arrives as a JSON number here, while the wiring gives it out as the text "4321".
  peer.route("GET", "/v1/users/20003", PeerResponse::envelope(0, R"({"user_id":"20003","moment_cover_file_id":4321})"));
  peer.route("GET", "/v1/users/10001/moments", PeerResponse::envelope(0, R"({"moments":[],"has_more":false})"));
  MomentsWiring& w = wiring();
  w.openUserAlbum(QStringLiteral("20002"));
  // Held in a QPointer so the test can see this window being destroyed when another user's album
  // takes its place.
  QPointer<MomentsPage> a = w.userAlbumWindow();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->isWindow());
  // A moment can only be composed in one's own album, so the button is absent in another user's.
  EXPECT_FALSE(a->composeVisible());
  ASSERT_TRUE(TestPeer::waitFor([&] { return count("GET", "/v1/users/20002/moments") == 1; }, 8000));
  w.openUserAlbum(QStringLiteral("20002"));
  EXPECT_EQ(w.userAlbumWindow(), a.data()) << "only raised";
  w.openUserAlbum(QStringLiteral("20003"));
  // Opening another user's album destroys the previous window at once; no events are run before
  // this check.
  EXPECT_TRUE(a.isNull());
  ASSERT_TRUE(TestPeer::waitFor([&] { return w.albumCoverFileId() == QLatin1String("4321"); }, 8000));
  EXPECT_EQ(w.userAlbumMoments()->albumUserId, QStringLiteral("20003"));

  // One's own id leads to a separate window with its own feed, even though the same method is
  // called as for other users.
  w.openUserAlbum(QStringLiteral("10001"));
  ASSERT_NE(w.ownAlbumWindow(), nullptr);
  EXPECT_TRUE(w.ownAlbumWindow()->composeVisible());
  EXPECT_EQ(w.ownAlbumMoments()->albumUserId, QStringLiteral("10001"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return count("GET", "/v1/users/10001/moments") >= 1; }, 8000));
  emit me()->side()->momentsRequested();
  EXPECT_EQ(w.ownAlbumWindow(), moments()->ownAlbumWindow());
  saveGalleryPicture(w.ownAlbumWindow(), QStringLiteral("moments_album_window"), false, QSize(600, 760));

  // Signing out with album windows still open must take the whole wiring down.
  logout(QString());
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(moments(), nullptr);
}

TEST_F(AppControllerMoments, NoticeRowsNameTheSenderAndMarkThemSeen) {
  peer.route("GET", "/v1/moments/notices", PeerResponse::envelope(0, R"({"notices":[
      {"type":"like","moment_id":"5","from_user_id":"20009","created_ms":1700000060000},
      {"type":"comment","moment_id":"5","from_user_id":"20009","text":"nice","is_reply":true,"created_ms":1700000000000}]})"));
  signedIn();
  // This account has no seen mark yet, so both notices from the start-up request count as unseen.
  ASSERT_TRUE(TestPeer::waitFor([&] { return wiring().moments()->unseenNotices == 2; }, 8000));
  QPointer<QDialog> dialog = wiring().showMomentNotices();
  ASSERT_NE(dialog, nullptr);
  auto* list = dialog->findChild<QListWidget*>(QStringLiteral("conversationList"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return list->count() == 2; }, 8000));
  // No profile is served for user 20009, so the row falls back to the general word for a user.
  const QString user = i18n.tr(QStringLiteral("conv.title.user"));
  // Row 1 is the older notice, and `is_reply` selects the wording for a reply. U+2068 and U+2069
  // isolate the name and the quoted text, so that neither changes the reading direction of the
  // sentence around it. The time follows after the line break.
  EXPECT_TRUE(list->item(1)->text().startsWith(i18n.tr(QStringLiteral("moment.notice_reply"),
                                                       {{QStringLiteral("name"), QChar(0x2068) + user + QChar(0x2069)},
                                                        {QStringLiteral("text"), QStringLiteral("\u2068nice\u2069")}}) +
                                              QLatin1Char('\n')));
  EXPECT_EQ(wiring().moments()->unseenNotices, 0);
  // The mark is the time of the newest notice shown, 1700000060000, not that of the reply a minute
  // earlier.
  EXPECT_EQ(QSettings().value(QStringLiteral("moments/notices/seenMs/10001")).toLongLong(), 1700000060000);
  saveGalleryPicture(dialog, QStringLiteral("moments_notices"), false, QSize(400, 480));
  dialog->close();
}

// In an Arabic page each notice's time line reads as written, "12-17 04:20", whether the notice
// names its sender in Arabic or quotes a Latin comment: the bidirectional order of the row's text
// neither swaps the date's parts nor puts the time before the date.
TEST_F(AppControllerMoments, NoticeTimesReadAlikeInAnArabicPage) {
  ASSERT_TRUE(i18n.load(QStringLiteral("ar"), QStringLiteral(":/i18n")));
  // The direction belongs to the whole application and would carry over into later tests, so it is
  // set back at the end.
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  peer.route("GET", "/v1/moments/notices", PeerResponse::envelope(0, R"({"notices":[
      {"type":"like","moment_id":"5","from_user_id":"20009","created_ms":1700000060000},
      {"type":"comment","moment_id":"5","from_user_id":"20009","text":"nice","created_ms":1700000060000}]})"));
  signedIn();
  QPointer<QDialog> dialog = wiring().showMomentNotices();
  ASSERT_NE(dialog, nullptr);
  auto* list = dialog->findChild<QListWidget*>(QStringLiteral("conversationList"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return list->count() == 2; }, 8000));
  // Formatted in the machine's local time zone, as the rows are, so no fixed text would do. In UTC
  // it would be "11-14 22:14".
  const QString when = QDateTime::fromMSecsSinceEpoch(1700000060000).toString(QStringLiteral("MM-dd HH:mm"));
  for (int row = 0; row < list->count(); ++row) {
    // Compares what the reader sees from left to right, not the stored characters. The stored text
    // would look correct even if the date's parts were swapped when drawn.
    const QString drawn = test::drawnOrder(list->item(row)->text(), list->layoutDirection());
    EXPECT_TRUE(drawn.endsWith(u'|' + when)) << row << ": " << drawn.toStdString();
  }
  dialog->close();
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

// A long comment breaks onto further lines of its row: every row shows its whole text within the
// dialog's width, nothing scrolls sideways or ends at the window's edge.
TEST_F(AppControllerMoments, LongNoticeLinesWrapWithinTheDialog) {
  peer.route("GET", "/v1/moments/notices", PeerResponse::envelope(0, R"({"notices":[
      {"type":"comment","moment_id":"5","from_user_id":"20009","created_ms":1700000000000,
       "text":"What lovely colours in this picture, the light over the water at dusk is simply wonderful"},
      {"type":"like","moment_id":"5","from_user_id":"20009","created_ms":1700000060000}]})"));
  signedIn();
  QPointer<QDialog> dialog = wiring().showMomentNotices();
  ASSERT_NE(dialog, nullptr);
  // In the program's look: its rows have padding around their text.
  dialog->setStyleSheet(buildAppStyleSheet(themeColor(false)));
  auto* list = dialog->findChild<QListWidget*>(QStringLiteral("conversationList"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return list->count() == 2; }, 8000));
  // A new style sheet and wrapped rows can need more than one round of layout, as a row's height
  // depends on the list's width.
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  // A maximum of 0 means there is nowhere to scroll sideways, whether or not a scroll bar would be
  // shown.
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
  const int room = list->viewport()->width();
  for (int row = 0; row < list->count(); ++row) {
    QListWidgetItem* item = list->item(row);
    const QRect shown = list->visualItemRect(item);
    EXPECT_LE(shown.right(), room) << row;
    // Where the style draws the row's text, inside its padding.
    QStyleOptionViewItem option;
    // Rebuilds the option that the list's delegate would give to the style, so that the style
    // itself reports the rectangle left for the text after its padding.
    option.initFrom(list->viewport());
    option.rect = shown;
    option.text = QString(item->text()).replace(u'\n', QChar::LineSeparator);  // as the delegate hands it on
    option.font = list->font();
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::WrapText;
    const QRect text = list->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, list);
    // Measures how tall the text becomes when wrapped at that inner width. The 10000 is just more
    // height than any row needs, so it never limits the result.
    const QRect need = list->fontMetrics().boundingRect(QRect(0, 0, text.width(), 10000), Qt::TextWordWrap, item->text());
    EXPECT_GE(text.height(), need.height()) << row << ": every line of the row shows";
  }
  saveGalleryPicture(dialog, QStringLiteral("moments_notices_long"), false, QSize(400, 480));
  dialog->close();
}

TEST_F(AppControllerMoments, MediaOpensThroughTheOpenerAfterATypedDownload) {
  // These bytes are not a PNG, while the feed below calls the file image/png. The ".png" in the
  // expected name therefore comes from the type given in the feed, not from the content.
  files->addFile(QStringLiteral("777"), QByteArray("%PDF-1.4 not really"));
  peer.route("GET", "/v1/moments", PeerResponse::envelope(0, R"({"moments":[{"id":"1","user_id":"20002",
      "media":[{"file_id":"777","kind":"image","mime":"image/png"}]}]})"));
  signedIn();
  Moments* feed = wiring().moments();
  feed->refresh();
  // The feed has to hold the moment before its media is opened, as the signal carries only the
  // file id and the type is known from the feed.
  ASSERT_TRUE(TestPeer::waitFor([&] { return feed->items.size() == 1; }, 8000));
  ASSERT_NE(chatBinder(), nullptr);
  QList<QUrl> launched;
  // The hook records the address and reports success, so no program is started on the machine
  // running the test.
  chatBinder()->fileOpener()->setLaunchHook([&](const QUrl& url) {
    launched.append(url);
    return true;
  });
  emit mainWindow()->momentMediaOpenRequested(QStringLiteral("777"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return launched.size() == 1; }, 8000));
  EXPECT_TRUE(launched[0].toLocalFile().endsWith(QStringLiteral("moment-777.png"))) << launched[0].toString().toStdString();
}

TEST_F(AppControllerMoments, APictureOpensInTheProgramsOwnViewerAsChatPicturesDo) {
  // A real picture this time: the viewer can decode it, so it opens there and nothing is handed to
  // the system.
  files->addFile(QStringLiteral("778"), plainPng(40, 30, Qt::darkCyan));
  peer.route("GET", "/v1/moments", PeerResponse::envelope(0, R"({"moments":[{"id":"1","user_id":"20002",
      "media":[{"file_id":"778","kind":"image","mime":"image/png"}]}]})"));
  signedIn();
  Moments* feed = wiring().moments();
  feed->refresh();
  ASSERT_TRUE(TestPeer::waitFor([&] { return feed->items.size() == 1; }, 8000));
  QList<QUrl> launched;
  chatBinder()->fileOpener()->setLaunchHook([&](const QUrl& url) {
    launched.append(url);
    return true;
  });
  emit mainWindow()->momentMediaOpenRequested(QStringLiteral("778"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return chatBinder()->imageViewer() != nullptr; }, 8000));
  auto* viewer = qobject_cast<ImageViewer*>(chatBinder()->imageViewer());
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_FALSE(viewer->loadFailed());
  // The hook would have recorded the file if it had been opened outside the program too.
  EXPECT_TRUE(launched.isEmpty());
  viewer->close();
}

TEST_F(AppControllerMoments, TheContactCardShowsTheAlbumStrip) {
  files->addFile(QStringLiteral("501"), QByteArray("x"));
  peer.route("GET", "/v1/users/20002/moments", PeerResponse::envelope(0, R"({"moments":[{"id":"1","user_id":"20002",
      "media":[{"file_id":"501","kind":"image"},{"file_id":"502","kind":"video"}]}]})"));
  signedIn();
  people()->contactActions()->loadContactProfile(QStringLiteral("20002"));
  // The moment holds an image and a video, and only the image's id, 501, appears in the strip.
  ASSERT_TRUE(TestPeer::waitFor([&] { return wiring().albumPreviewIds() == QStringList{"501"}; }, 8000));
  const QList<PeerRequest> sent = peer.requestsTo("/v1/users/20002/moments");
  ASSERT_FALSE(sent.isEmpty());
  // The strip asks for no more than ten moments. The query is recorded apart from the path, which
  // is why the path alone finds the request.
  EXPECT_EQ(sent.last().query, QByteArray("limit=10"));
}

TEST_F(AppControllerMoments, ANewCoverIsUploadedAndSavedInTheProfile) {
  peer.route("PATCH", "/v1/users/me", PeerResponse::envelope(0, "{}"));
  signedIn();
  // Stands in for the file dialog, which would otherwise block the test waiting for a user.
  wiring().coverPicker = [&] { return writeFile("cover.png", QByteArray(100, 'c')); };
  emit mainWindow()->momentsPage()->coverChangeRequested();
  ASSERT_TRUE(TestPeer::waitFor([&] { return count("PATCH", "/v1/users/me") == 1; }, 8000));
  QJsonObject body;
  // The same path also serves other methods, so only the PATCH body is kept.
  for (const PeerRequest& request : peer.requestsTo("/v1/users/me")) {
    if (request.method == "PATCH") body = testing::jsonBody(request);
  }
  // The cover is the first file uploaded in this test, so it gets the service's first id, 9001. It
  // is sent as text.
  EXPECT_EQ(body.value(QStringLiteral("moment_cover_file_id")).toString(), QStringLiteral("9001"));
}

// Long posts and comments in English, German and Arabic at the main window's default and least
// sizes: each card keeps within the feed's width, long unbroken words too, and the feed never
// scrolls sideways, so the cover's name and every card's like and comment row stay in view.
struct LongFeed {
  // Also the name of the test case and part of the picture names, so it must be unique among the
  // values and made of letters or digits.
  const char* language;
  const char* post;
  const char* comment;
  // A single word without a space to break at, which has to be split somewhere inside to fit a
  // narrow card.
  const char* word;
};

// GoogleTest uses this to describe the parameter in its messages; without it the struct would be
// printed as raw bytes.
void PrintTo(const LongFeed& feed, std::ostream* out) { *out << feed.language; }

class MomentsFeedFit : public AppControllerMoments, public ::testing::WithParamInterface<LongFeed> {
 protected:
  void TearDown() override {
    AppControllerMoments::TearDown();
    // Restored here and not at the end of the test, so that it also happens when an assertion ends
    // the test early.
    QApplication::setLayoutDirection(Qt::LeftToRight);
  }
};

// What in the feed reaches past the width of its view, with the width it takes.
QStringList pastTheView(QScrollArea* scroll) {
  // Collects every problem instead of stopping at the first, so one failing run names all the
  // widgets that are too wide. An empty list means that everything fits.
  QStringList past;
  QWidget* content = scroll->widget();
  const int width = scroll->viewport()->width();
  if (content->width() > width) past << QStringLiteral("content %1 > %2").arg(content->width()).arg(width);
  for (QWidget* child : content->findChildren<QWidget*>()) {
    // A hidden widget may keep a position from an earlier layout, which says nothing about what
    // the user sees.
    if (!child->isVisibleTo(content)) continue;
    const QRect at(child->mapTo(content, QPoint(0, 0)), child->size());
    // QRect's right edge is the last pixel inside. A child 100 wide at 0 ends at 99 and fits a
    // view 100 wide; a right edge of 100 is already one pixel past.
    if (at.left() < 0 || at.right() >= width)
      past << QStringLiteral("%1 %2 [%3, %4] of %5")
                  .arg(QString::fromLatin1(child->metaObject()->className()), child->objectName())
                  .arg(at.left())
                  .arg(at.right())
                  .arg(width);
  }
  // A view can keep within the width while a line drawn inside it does not. The rectangles above
  // would miss that, so the drawn lines are measured as well.
  for (auto* text : content->findChildren<MomentTextView*>()) {
    if (text->widestLine() > text->width()) past << QStringLiteral("a text line %1 > %2").arg(text->widestLine()).arg(text->width());
  }
  for (auto* list : content->findChildren<MomentCommentList*>()) {
    if (list->widestLine() > list->width()) past << QStringLiteral("a comment line %1 > %2").arg(list->widestLine()).arg(list->width());
  }
  return past;
}

TEST_P(MomentsFeedFit, LongPostsAndCommentsWrapWithinTheFeed) {
  const LongFeed& feed = GetParam();
  ASSERT_TRUE(i18n.load(QString::fromLatin1(feed.language), QStringLiteral(":/i18n")));
  // Set before sign-in, so that the window and its pages are built in the direction of the
  // language.
  QApplication::setLayoutDirection(isRtlLanguage(i18n) ? Qt::RightToLeft : Qt::LeftToRight);
  const QString post = QString::fromUtf8(feed.post);
  const QString word = QString::fromUtf8(feed.word);
  QJsonArray media;
  // The ids run from 700 to 703. Four pictures give the first card a grid that has to fit the
  // width too.
  for (int i = 0; i < 4; ++i) media.append(QJsonObject{{"file_id", QStringLiteral("70%1").arg(i)}, {"kind", "image"}});
  // One long comment and one reply made only of the unbroken word cover both ways a comment can
  // become too wide. The times are doubles, which hold whole milliseconds of this size exactly.
  const QJsonArray comments{
      QJsonObject{{"id", "c1"}, {"user_id", "20002"}, {"text", QString::fromUtf8(feed.comment)}, {"created_ms", 1700000001000.0}},
      QJsonObject{{"id", "c2"}, {"user_id", "10001"}, {"reply_to_user_id", "20002"}, {"text", word}, {"created_ms", 1700000002000.0}}};
  // The first card carries everything at once: text, word, pictures, a like and both comments. The
  // second has only its text and one comment, so a fault in the plain layout is not hidden by the
  // pictures.
  const QJsonArray moments{
      QJsonObject{{"id", "7"}, {"user_id", "20002"}, {"text", post + QLatin1Char(' ') + word}, {"media", media},
                  {"likes", QJsonArray{QJsonObject{{"user_id", "10001"}}}}, {"comments", comments}, {"created_ms", 1700000000000.0}},
      QJsonObject{{"id", "6"}, {"user_id", "10001"}, {"text", post}, {"comments", QJsonArray{comments.at(0)}},
                  {"created_ms", 1690000000000.0}}};
  peer.route("GET", "/v1/moments",
             PeerResponse::envelope(0, QJsonDocument(QJsonObject{{"moments", moments}, {"has_more", false}}).toJson(QJsonDocument::Compact)));
  peer.route("GET", "/v1/users/20002", PeerResponse::envelope(0, R"({"id":"20002","nickname":"Ben"})"));
  signedIn();
  MainWindow* window = mainWindow();
  window->show();
  window->showMomentsPage();
  MomentsPage* page = window->momentsPage();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([&] { return wiring().moments()->items.size() == 2; }, 8000));
  auto* scroll = page->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  for (const QSize size : {QSize(678, 640), window->minimumSize()}) {
    SCOPED_TRACE(::testing::Message() << feed.language << " at " << size.width() << "x" << size.height());
    window->resize(size);
    // Asked for again after each resize, as the size may change what the window shows; the
    // visibility check below confirms that it is the feed.
    window->showMomentsPage();
    // The cards are built over several rounds of events. Waiting for the second card and for the
    // end of building keeps the measurements from running on a half-built feed.
    ASSERT_TRUE(TestPeer::waitFor([&] { return page->card(1) != nullptr && !page->building(); }, 8000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(page->isVisible()) << "the feed shows at this size";
    std::printf("feed view at %dx%d: %d px\n", size.width(), size.height(), scroll->viewport()->width());
    // A view without width has not been laid out, and measuring against it would tell nothing
    // about the cards.
    ASSERT_GT(scroll->viewport()->width(), 0);
    const QStringList past = pastTheView(scroll);
    EXPECT_TRUE(past.isEmpty()) << past.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    // A scroll bar may be hidden and the content still be movable sideways, so the range is
    // checked as well as the visibility.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    // Each card's like and comment buttons are there to press.
    for (int i = 0; i < 2; ++i) {
      QWidget* card = page->card(i);
      ASSERT_NE(card, nullptr);
      auto* like = card->findChild<QPushButton*>(QStringLiteral("momentLike"));
      ASSERT_NE(like, nullptr);
      EXPECT_TRUE(like->isVisibleTo(window));
      // This maps the point just past the button's last pixel, so being equal to the view's width
      // still fits. A button 80 wide at 120 gives 200, which is allowed in a view of 200.
      EXPECT_LE(like->mapTo(scroll->widget(), QPoint(like->width(), 0)).x(), scroll->viewport()->width());
    }
    const QString picture = QStringLiteral("moments_feed_long_%1_%2").arg(QString::fromLatin1(feed.language)).arg(size.width());
    saveGalleryPicture(window, picture, false, size);
    // The comments of the first card, scrolled into view.
    scroll->ensureWidgetVisible(page->card(0)->findChild<MomentCommentList*>(), 0, 0);
    saveGalleryPicture(window, picture + QStringLiteral("_comments"), false, size);
    // Back to the top, so that the pictures at the next size start from the same position.
    scroll->verticalScrollBar()->setValue(0);
  }
}

// The last argument names each case after its language, so a failure in the output shows which one
// broke. The texts hold characters outside ASCII, which is why the test reads them as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Languages, MomentsFeedFit,
    ::testing::Values(
        LongFeed{"en",
                 "My new post about the trip to the mountains last weekend: we walked for hours, saw three lakes and a "
                 "waterfall, and came back tired but happy. Next time everyone is welcome to come along with us!",
                 "See you all again next weekend, and this time we take the long way round the lake together",
                 "https://example.com/photos/2026/mountains/the-whole-album-of-the-weekend-trip-with-everyone"},
        LongFeed{"de",
                 "Mein neuer Beitrag über den Ausflug in die Berge am letzten Wochenende: Wir sind stundenlang "
                 "gewandert, haben drei Seen und einen Wasserfall gesehen und kamen müde, aber glücklich zurück.",
                 "Wir sehen uns nächstes Wochenende zusammen wieder, und diesmal nehmen wir den langen Weg um den See",
                 "Donaudampfschifffahrtsgesellschaftskapitänsmützenabzeichenherstellungsbetriebsleiterin"},
        LongFeed{"ar",
                 "منشوري الجديد عن الرحلة إلى الجبال في نهاية الأسبوع الماضي: مشينا لساعات ورأينا ثلاث بحيرات "
                 "وشلالاً، وعدنا متعبين لكن سعداء. في المرة القادمة الجميع مدعوون للانضمام إلينا!",
                 "نراكم مرة أخرى في عطلة نهاية الأسبوع القادم، وهذه المرة نأخذ الطريق الطويل حول البحيرة معًا",
                 "مرحبابالجميعفيرحلتناالقادمةإلىالجبالوالبحيراتوالشلالاتمعالأصدقاءوالعائلة"}),
    [](const auto& info) { return std::string(info.param.language); });

}  // namespace
}  // namespace pellumo::desktop::test
