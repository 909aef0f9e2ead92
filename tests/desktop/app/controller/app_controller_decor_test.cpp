// Chat backgrounds and stickers as the controller wires them: the choice of a picture, its upload
// and PATCH, the panels that show it, downloads tried again, and saved stickers sent by file id.
#include <QDir>
#include <algorithm>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSignalSpy>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QLabel>
#include <QMessageBox>

#include "core/store/message_store.h"
#include "desktop/app/controller/avatar_wiring.h"
#include "desktop/app/controller/background_wiring.h"
#include "desktop/app/controller/call_wiring.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/favorites_wiring.h"
#include "desktop/app/controller/sticker_wiring.h"
#include "desktop/calls/call_window.h"
#include "desktop/calls/group_call_window.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/media_downloader.h"
#include "desktop/contacts/my_profile_card.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/auth/login_info.h"
#include "desktop/auth/pages/login_page.h"
#include "desktop/chat/items/coin_card_ref.h"
#include "desktop/directory/avatar_binding.h"
#include "desktop/directory/avatar_images.h"
#include "desktop/directory/group_grid.h"
#include "desktop/directory/my_profile.h"
#include "desktop/directory/title_cache.h"
#include "desktop/favorites/sticker.h"
#include "desktop/favorites/stickers.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_uploader.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/picture_loader.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/wallet/coin_form_dialog.h"
#include "desktop/wallet/coin_form_values.h"
#include "desktop/wallet/red_packet_dialog.h"
#include "desktop/app/controller/coin_wiring.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/support/gallery.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/ink.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// Each test plays the server's side through one request hook that reads the fixture's fields when
// a request arrives, so a change to a field shows in the next answer. A test usually prepares
// those fields, signs in, shows a chat, emits the signal a widget would emit, then polls until the
// effect can be seen. Effects are read from the panel's toast, the recorded requests and the local
// file store. Data the first load must carry has to be set before signing in. Tests that need
// other answers move the hook out, wrap it and pass on what they do not handle.
const QString kDecorGroup = QStringLiteral("g_77");

// The account has one direct chat and one group. What the server side holds (background,
// chatVersion, stickerList, wallet) is kept apart from what it has seen (patches, walletCalls,
// memberListCalls), so a test can set the first and count the second.
class AppControllerDecor : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // A fatal assertion only leaves the function it stands in, so a failed base set-up still
    // returns here. Stopping now keeps the lines below from working with a half-prepared peer and
    // directory.
    if (HasFatalFailure()) return;
    files = std::make_unique<FakeFileService>(peer);
    scratch = dir.filePath(QStringLiteral("outside"));
    QDir().mkpath(scratch);
    // The conversation list carries the background the PATCH stored; stickers are served too.
    files->intercept = [this](const PeerRequest& request, PeerResponse& response) {
      if (request.path == "/v1/conversations" && request.method == "GET") {
        // The list is built anew for each request, so it carries the background and version of
        // that moment. Without a background the key is left out altogether rather than sent as an
        // empty string. The group's entry is the same each time.
        QJsonObject chat{{"conv_id", kChat}, {"conv_type", 1}, {"version", chatVersion}};
        if (!background.isEmpty()) chat.insert("background_file_id", background);
        QJsonObject group{{"conv_id", kDecorGroup}, {"conv_type", 2}, {"version", 1}};
        const QJsonObject data{{"conversations", QJsonArray{chat, group}}, {"has_more", false}};
        response = PeerResponse::envelope(0, QJsonDocument(data).toJson(QJsonDocument::Compact));
        return true;
      }
      if (request.path == "/v1/conversations/" + kChat.toUtf8() && request.method == "PATCH") {
        // The body is recorded before the result code is looked at, so a refused PATCH counts in
        // patches too. Only an accepted one changes what the next conversation list says.
        patches << QJsonDocument::fromJson(request.body).object();
        if (patchCode == 0) {
          const QString id = patches.last().value("background_file_id").toString();
          // A file id of "0" means the background is removed: it is stored as an empty string,
          // which drops the key from the list. Any other id is kept as it came, for example
          // "9001".
          background = id == QLatin1String("0") ? QString() : id;
          ++chatVersion;
        }
        response = PeerResponse::envelope(patchCode);
        return true;
      }
      // Three members, of whom 10001 is the signed-in user. The red packet form test relies on
      // exactly this: two people to choose from, three who can take a share.
      if (request.path == "/v1/groups/77/members" && request.method == "GET") {
        ++memberListCalls;
        response = PeerResponse::envelope(
            0, R"({"members":[{"user_id":"10001","role":2},{"user_id":"10002","role":0},{"user_id":"10003","role":0}]})");
        return true;
      }
      if (request.path.startsWith("/v1/wallet")) {
        walletCalls << request.method + " " + request.path;
        // Replies are looked up by method and full path, such as "POST /v1/wallet/transfers". A
        // wallet request without an entry still succeeds and gets a balance of 10, so tests only
        // list the replies they care about; the call is recorded either way.
        const auto it = wallet.constFind(request.method + " " + request.path);
        response = it == wallet.constEnd() ? PeerResponse::envelope(0, R"({"balance":10})") : *it;
        return true;
      }
      if (request.path == "/v1/stickers" && request.method == "GET") {
        response = PeerResponse::envelope(0, stickerList);
        return true;
      }
      if (request.path == "/v1/stickers" && request.method == "POST") {
        response = addReply;
        return true;
      }
      // False leaves the request to the other answers, such as uploads and downloads or a route a
      // test has set on the peer. A branch above that fills the response has to return true.
      return false;
    };
    // The saved session holds the tokens "a" and "r"; a refresh hands out this second pair. The
    // route must stand before any test starts the controller.
    routeRefresh(tokensJson(QStringLiteral("a2"), QStringLiteral("r2")));
  }

  // Stores a session first, so the controller starts with an account instead of the login window,
  // then replaces the file chooser. The chooser answers with whatever `chosen` holds when it is
  // asked, so a test can change the pick between two requests without installing it again. It also
  // keeps the filter it was offered.
  AppController& signedIn() {
    EXPECT_TRUE(saveSession(store, makeSession(QStringLiteral("10001"), QStringLiteral("Ann"), QStringLiteral("a"),
                                               QStringLiteral("r"))));
    AppController& app = startOnline();
    seams().chooseImageFile = [this](QWidget*, const QString&, const QString& filter) {
      offeredFilter = filter;
      return chosen;
    };
    return app;
  }

  // Returns the panel the window has after the switch. The failed download test goes on using the
  // direct chat's panel after visiting the group and coming back, so such a pointer has to stay
  // valid across switches.
  ChatPanel* showChat(const QString& convId) {
    mainWindow()->showConversation(convId);
    return mainWindow()->chatPanel();
  }

  StickerWiring& stickers() { return *favorites()->stickerWiring(); }

  // Writes a small PNG and, when asked, fills the file up to exactly padTo bytes. The zeros come
  // after the picture's end, where a PNG reader no longer looks, so the file still decodes at any
  // size. padTo is the total size and has to exceed the encoded picture's own size to have an
  // effect.
  QString writeImage(const QString& name, qint64 padTo = 0) const {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = scratch + QLatin1Char('/') + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    if (padTo > 0) {
      QFile file(path);
      EXPECT_TRUE(file.open(QIODevice::Append));
      file.write(QByteArray(padTo - file.size(), '\0'));
    }
    return path;
  }

  // The list publishes its state as a dynamic property. One that was never set reads as an invalid
  // value and so as false.
  static bool shows(ChatPanel* panel) { return panel->messageList()->property("hasBackground").toBool(); }

  // Counts by substring: "777" matches every path containing "/777", including one that goes on
  // after the id. Ids used in one test must therefore not be the beginning of one another.
  int fileRequests(const QString& id) const {
    int count = 0;
    for (const PeerRequest& request : peer.requests()) {
      if (request.path.contains("/" + id.toUtf8())) ++count;
    }
    return count;
  }

  std::unique_ptr<FakeFileService> files;
  QString scratch;
  QString chosen;
  QString offeredFilter;
  QString background;
  // The code every background PATCH is answered with. Anything but 0 leaves background and
  // chatVersion as they were.
  int patchCode = 0;
  int chatVersion = 1;
  // The PATCH bodies in order of arrival, so last() is the newest choice and size() shows whether
  // a superseded upload still got through.
  QList<QJsonObject> patches;
  QByteArray stickerList = R"({"stickers":[]})";
  PeerResponse addReply = PeerResponse::envelope(0);
  // Canned replies keyed by method, a space and the path. Entries are copied into the answer and
  // stay, so the same request can be made again.
  QHash<QByteArray, PeerResponse> wallet;
  int memberListCalls = 0;
  QList<QByteArray> walletCalls;
};

// Finds every T below the panel at any depth, hidden or closed ones included, as long as the
// object exists. Tests that look twice therefore delete what they found before the next round.
template <typename T>
QList<T*> open(ChatPanel* panel) {
  return panel->findChildren<T*>();
}

// Values handed straight to the form's submitted signal. The form's own fields are not filled by
// this, so a test that checks a field has to set it itself.
CoinFormValues transferValues() {
  CoinFormValues values;
  values.amount = 5;
  values.payPassword = QStringLiteral("123456");
  return values;
}

// The form depends on the conversation id passed in, not on the chat being shown: one panel,
// showing the direct chat, serves all five cases. A direct chat offers transfers and red packets,
// a group only red packets, and the channel id c_5 no form at all.
TEST_F(AppControllerDecor, TheCoinFormFollowsTheConversationKind) {
  signedIn();
  struct Case {
    QString convId;
    bool redPacket;
    int form;  // -1: none opens
  };
  const QList<Case> cases = {
      {kChat, false, int(CoinForm::Transfer)},
      {kChat, true, int(CoinForm::RedPacket)},
      {kDecorGroup, true, int(CoinForm::RedPacket)},
      {kDecorGroup, false, -1},
      {QStringLiteral("c_5"), true, -1},
  };
  ChatPanel* panel = showChat(kChat);
  for (const Case& c : cases) {
    coins()->sendCoin(panel, c.convId, c.redPacket);
    const QList<CoinFormDialog*> forms = open<CoinFormDialog>(panel);
    if (c.form < 0) {
      EXPECT_TRUE(forms.isEmpty()) << c.convId.toStdString();
    } else {
      ASSERT_EQ(forms.size(), 1) << c.convId.toStdString();
      EXPECT_EQ(int(forms[0]->kind()), c.form);
    }
    // Deleted at once rather than later, because open() would count a form left from the previous
    // case and the size check would see 2.
    qDeleteAll(forms);
  }
  // The panel's own buttons reach the same form.
  emit panel->coinRequested(kChat, false);
  EXPECT_EQ(open<CoinFormDialog>(panel).size(), 1);
}

// The shown chat is the direct one while the form is for the group, so nothing in this test has
// shown the group before and the form has to appear without waiting for its members.
TEST_F(AppControllerDecor, AGroupRedPacketFormOpenedFirstGainsTheMembersWhenTheyArrive) {
  signedIn();
  ChatPanel* panel = showChat(kChat);
  coins()->sendCoin(panel, kDecorGroup, true);
  CoinFormDialog* form = open<CoinFormDialog>(panel).value(0);
  ASSERT_NE(form, nullptr);
  // The member list is fetched once the form is open; the form then offers everyone but the sender.
  ASSERT_TRUE(TestPeer::waitFor([&] { return form->targetCombo()->count() == 2; }, 8000));
  EXPECT_EQ(memberListCalls, 1);
  QStringList offered;
  for (int i = 0; i < form->targetCombo()->count(); ++i) offered << form->targetCombo()->itemData(i).toString();
  EXPECT_EQ(offered, (QStringList{QStringLiteral("10002"), QStringLiteral("10003")}));
  // The sender is not offered as a target but still counts among those who can take a share:
  // members 10001, 10002 and 10003 give two targets and a maximum of 3.
  EXPECT_EQ(form->countSpin()->maximum(), 3);
}

TEST_F(AppControllerDecor, AWrongPayPinKeepsTheFormOpenAndEmptiesThePin) {
  wallet.insert("POST /v1/wallet/transfers", PeerResponse::envelope(5004));
  signedIn();
  ChatPanel* panel = showChat(kChat);
  coins()->sendCoin(panel, kChat, false);
  CoinFormDialog* form = open<CoinFormDialog>(panel).value(0);
  ASSERT_NE(form, nullptr);
  // The submitted signal is emitted by hand below, so the PIN field would otherwise be empty from
  // the start and the last check would pass even if nothing had emptied it.
  form->payPasswordEdit()->setText(QStringLiteral("123456"));
  emit form->submitted(transferValues());
  ASSERT_TRUE(TestPeer::waitFor([&] { return !form->shownError().isEmpty(); }, 8000));
  EXPECT_EQ(form->shownError(), i18n.errorText(5004));
  EXPECT_TRUE(form->payPasswordEdit()->text().isEmpty());
}

TEST_F(AppControllerDecor, ASendAnsweredAfterItsFormClosedStillReachesThePanel) {
  PeerResponse slow = PeerResponse::envelope(0, R"({"transfer_id":"t1","amount":5,"status":"pending"})");
  // The delay holds the answer back until the form has been closed a few lines below; without it
  // the order of the two would be left to chance.
  slow.delayMs = 400;
  wallet.insert("POST /v1/wallet/transfers", slow);
  signedIn();
  ChatPanel* panel = showChat(kChat);
  coins()->sendCoin(panel, kChat, false);
  CoinFormDialog* form = open<CoinFormDialog>(panel).value(0);
  ASSERT_NE(form, nullptr);
  emit form->submitted(transferValues());
  form->close();
  // A marker that replaces whatever toast is showing. The text waited for next must have been set
  // after the form was closed.
  panel->showToast(QStringLiteral("-"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return panel->toastText() == i18n.tr(QStringLiteral("coin.sent")); }, 8000));
  EXPECT_TRUE(TestPeer::waitFor([&] { return walletCalls.contains("GET /v1/wallet"); }, 8000));
}

// Opening a card claims the packet only if it is ongoing, the user has no share yet, and it is not
// the user's own in a direct chat. The user's own packet in a group is claimed. With an amount of
// 3 already received, or with the status "expired", only the details are shown.
TEST_F(AppControllerDecor, RedPacketsAreClaimedOnlyByTheRightPeople) {
  signedIn();
  ChatPanel* panel = showChat(kChat);
  struct Case {
    QString convId;
    bool mine;
    QByteArray status;
    qint64 myAmount;
    bool claims;
  };
  const QList<Case> cases = {
      {kChat, false, "ongoing", 0, true},   {kChat, true, "ongoing", 0, false},  {kDecorGroup, true, "ongoing", 0, true},
      {kDecorGroup, false, "ongoing", 3, false}, {kDecorGroup, false, "expired", 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a packet id of its own, p1 to p5. walletCalls is not emptied between cases,
    // so a shared id would let an earlier claim answer for a later one.
    const QByteArray id = "p" + QByteArray::number(++n);
    wallet.insert("GET /v1/wallet/red-packets/" + id,
                  PeerResponse::envelope(0, R"({"packet_id":")" + id + R"(","total_amount":10,"count":2,"status":")" +
                                                c.status + R"(","my_amount":)" + QByteArray::number(c.myAmount) + "}"));
    CoinCardRef card;
    card.convId = c.convId;
    card.redPacket = true;
    card.id = QString::fromLatin1(id);
    card.mine = c.mine;
    emit chatBinder()->coinOpenRequested(panel, card);
    ASSERT_TRUE(TestPeer::waitFor([&] { return !open<RedPacketDialog>(panel).isEmpty(); }, 8000)) << n;
    // The dialog's appearance serves as the end of the decision: a claim must already be in the
    // record by then. The open request has no reply of its own and gets the default wallet answer.
    EXPECT_EQ(walletCalls.contains("POST /v1/wallet/red-packets/" + id + "/open"), c.claims) << n;
    qDeleteAll(open<RedPacketDialog>(panel));
  }
}

TEST_F(AppControllerDecor, APendingTransferToTheUserIsAcceptedOnlyOnYes) {
  wallet.insert("GET /v1/wallet/transfers/t9",
                PeerResponse::envelope(0, R"({"transfer_id":"t9","amount":1234567,"status":"pending","to_id":"10001"})"));
  wallet.insert("POST /v1/wallet/transfers/t9/accept",
                PeerResponse::envelope(0, R"({"transfer_id":"t9","amount":1234567,"status":"accepted","to_id":"10001"})"));
  signedIn();
  ChatPanel* panel = showChat(kChat);
  CoinCardRef card;
  card.convId = kChat;
  card.id = QStringLiteral("t9");
  // The refusal has to come first. The recorded calls add up over both rounds, so an accept from
  // the yes round would make the check for no accept fail if the order were turned around.
  for (const bool yes : {false, true}) {
    emit chatBinder()->coinOpenRequested(panel, card);
    ASSERT_TRUE(TestPeer::waitFor([&] { return !open<QMessageBox>(panel).isEmpty(); }, 8000));
    QMessageBox* box = open<QMessageBox>(panel).first();
    // The question names the unit once.
    EXPECT_EQ(box->text(), QStringLiteral("Confirm receiving 1,234,567 DedoZezo?"));
    EXPECT_EQ(coins()->coinAmountText(1234567), QStringLiteral("1,234,567 DedoZezo"));
    // Ends the box with the button's result code instead of a click. The box is deleted right
    // after, so that first() finds the new box in the second round and not this one.
    box->done(yes ? QMessageBox::Yes : QMessageBox::No);
    delete box;
    // A condition that is never true keeps the wait going for its full 300 ms. An accept request
    // that should not be sent gets that time to show up; checking at once would prove nothing in
    // the refusal round.
    TestPeer::waitFor([] { return false; }, 300);
    EXPECT_EQ(walletCalls.contains("POST /v1/wallet/transfers/t9/accept"), yes);
  }
  EXPECT_TRUE(TestPeer::waitFor(
      [&] { return panel->toastText() == i18n.tr(QStringLiteral("coin.accepted_toast")); }, 8000));
}

// A transfer's box in a right-to-left page: the status line under the amount starts at the right,
// where the amount's line starts, though both read left to right here.
TEST_F(AppControllerDecor, ATransfersBoxStartsItsLinesAtTheLeadingEdgeOfARightToLeftPage) {
  wallet.insert("GET /v1/wallet/transfers/t8",
                PeerResponse::envelope(0, R"({"transfer_id":"t8","amount":990,"status":"refunded","to_id":"20002"})"));
  signedIn();
  ChatPanel* panel = showChat(kChat);
  panel->setLayoutDirection(Qt::RightToLeft);
  CoinCardRef card;
  card.convId = kChat;
  card.id = QStringLiteral("t8");
  emit chatBinder()->coinOpenRequested(panel, card);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !open<QMessageBox>(panel).isEmpty(); }, 8000));
  QMessageBox* box = open<QMessageBox>(panel).first();
  TestPeer::waitFor([] { return false; }, 100);
  // The object name QMessageBox gives to the label holding its main text.
  auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  ASSERT_NE(text, nullptr);
  const QStringList lines = text->text().split(u'\n');
  ASSERT_EQ(lines.size(), 2);
  // The two lines' ink, each on its own half of the label.
  const QImage picture = test::pictureOf(*text, false);
  // Returns the highest column with ink between the two rows, or -1 for an empty strip. An
  // unpainted line therefore fails the check below instead of passing it.
  const auto lastInked = [&picture](int top, int bottom) {
    const QList<test::InkColumn> columns = test::inkColumns(picture.copy(0, top, picture.width(), bottom - top));
    int last = -1;
    for (int x = 0; x < columns.size(); ++x) {
      if (columns.at(x).inked()) last = x;
    }
    return last;
  };
  // Cuts the label into an upper and a lower half. This only separates the lines because there are
  // exactly two, which the assertion above makes sure of.
  const int half = picture.height() / 2;
  const int first = lastInked(0, half);
  const int second = lastInked(half, picture.height());
  // Six pixels are allowed between the last ink and the right edge. On a label 200 wide the ink
  // must reach column 194 or beyond; a short line set at the left would end well before that.
  EXPECT_GE(first, text->width() - 6) << lines.at(0).toStdString() << ": ink ends at " << first << " of " << text->width();
  EXPECT_GE(second, text->width() - 6) << lines.at(1).toStdString() << ": ink ends at " << second << " of " << text->width();
  delete box;
}

// Each pick is judged while the signal is being handled, so the toast can be read directly after
// the emit. The refused picks that follow must not disturb the upload the first one started: its
// PATCH still arrives, and only one upload was opened in all.
TEST_F(AppControllerDecor, BackgroundFilesAreCheckedBeforeAnyUpload) {
  signedIn();
  ChatPanel* panel = showChat(kChat);
  // The name ends in .png while the content is plain text, so a check by file extension would let
  // it through.
  QFile bogus(scratch + QStringLiteral("/not-a-picture.png"));
  ASSERT_TRUE(bogus.open(QIODevice::WriteOnly));
  bogus.write("this is text, not a picture");
  bogus.close();
  struct Case {
    QString path;
    QString toast;
  };
  const QList<Case> cases = {
      {writeImage(QStringLiteral("exact.png"), 10'485'760), i18n.tr(QStringLiteral("chat.background_uploading"))},
      {writeImage(QStringLiteral("over.png"), 10'485'761), i18n.tr(QStringLiteral("chat.background_too_large"))},
      {bogus.fileName(), i18n.tr(QStringLiteral("chat.background_invalid"))},
      {scratch + QStringLiteral("/missing.png"), i18n.tr(QStringLiteral("chat.background_invalid"))},
  };
  for (const Case& c : cases) {
    panel->showToast(QStringLiteral("-"));
    chosen = c.path;
    emit mainWindow()->chatBackgroundRequested(kChat, true);
    EXPECT_EQ(panel->toastText(), c.toast) << c.path.toStdString();
  }
  EXPECT_TRUE(offeredFilter.endsWith(QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.gif *.bmp)")));
  // Only the accepted file went up.
  ASSERT_TRUE(TestPeer::waitFor([&] { return patches.size() == 1; }, 10000));
  EXPECT_EQ(peer.requestsTo("/v1/files/init").size(), 1);
}

TEST_F(AppControllerDecor, AnUploadedBackgroundIsStoredAndShownFromTheChosenFile) {
  signedIn();
  ChatPanel* panel = showChat(kChat);
  EXPECT_FALSE(shows(panel));
  chosen = writeImage(QStringLiteral("sea.png"));
  emit mainWindow()->chatBackgroundRequested(kChat, true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return shows(panel); }, 10000));
  ASSERT_EQ(patches.size(), 1);
  // "9001" is the id the fake service gives to the upload made here. The same id then leads to the
  // chosen file in the local store, which is why no download is needed.
  EXPECT_EQ(patches[0].value("background_file_id").toString(), QStringLiteral("9001"));
  EXPECT_EQ(QString::fromStdString(engineHost()->store()->localFile("9001")), chosen);
  EXPECT_EQ(panel->toastText(), i18n.tr(QStringLiteral("chat.background_done")));
  // Shown from the chosen file: nothing was downloaded.
  EXPECT_EQ(peer.requestsTo("/v1/files/9001").size(), 0);

  // With false the signal asks for removal. The PATCH then carries "0", the hook drops the key
  // from the list, and the panel has to lose its picture.
  emit mainWindow()->chatBackgroundRequested(kChat, false);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !shows(panel); }, 10000));
  EXPECT_EQ(patches.last().value("background_file_id").toString(), QStringLiteral("0"));
  EXPECT_EQ(panel->toastText(), i18n.tr(QStringLiteral("chat.background_cleared")));
}

// The first file is 8192 bytes in chunks of 1024, so 8 chunks with 300 ms each keep it busy for
// about 2.4 seconds if they go one after another. The second pick is made while that upload has
// hardly begun.
TEST_F(AppControllerDecor, ASecondBackgroundSupersedesTheFirstUpload) {
  signedIn();
  showChat(kChat);
  files->chunkDelayMs = 300;
  files->chunkSize = 1024;
  chosen = writeImage(QStringLiteral("first.png"), 8192);
  emit mainWindow()->chatBackgroundRequested(kChat, true);
  chosen = writeImage(QStringLiteral("second.png"));
  emit mainWindow()->chatBackgroundRequested(kChat, true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !patches.isEmpty(); }, 15000));
  // Runs for the full 3 seconds, longer than the first upload would need, so a late PATCH from it
  // would be counted below.
  TestPeer::waitFor([] { return false; }, 3000);
  ASSERT_EQ(patches.size(), 1);
  const QString stored = patches[0].value("background_file_id").toString();
  // `chosen` holds the second path by now. The stored id must lead to that file, which tells a
  // second upload that won from a first one that merely finished alone.
  EXPECT_EQ(QString::fromStdString(engineHost()->store()->localFile(stored.toStdString())), chosen);
}

// Success without a text key leaves the toast alone, which the "-" marker shows; success with a
// key shows that text. Code -1 is a network failure, three codes share the invalid picture text,
// and 6001 stands for those that keep their general error text.
TEST_F(AppControllerDecor, BackgroundResultCodesHaveTheirTexts) {
  signedIn();
  ChatPanel* panel = showChat(kChat);
  const QList<std::tuple<int, QString, QString>> cases = {
      {0, QString(), QStringLiteral("-")},
      {0, QStringLiteral("chat.background_done"), i18n.tr(QStringLiteral("chat.background_done"))},
      {-1, QString(), i18n.tr(QStringLiteral("common.network_error"))},
      {1001, QString(), i18n.tr(QStringLiteral("chat.background_invalid"))},
      {1004, QString(), i18n.tr(QStringLiteral("chat.background_invalid"))},
      {6003, QString(), i18n.tr(QStringLiteral("chat.background_invalid"))},
      {6001, QString(), i18n.errorText(6001)},
  };
  for (const auto& [code, key, text] : cases) {
    panel->showToast(QStringLiteral("-"));
    backgrounds()->showBackgroundResult(code, key);
    EXPECT_EQ(panel->toastText(), text) << code;
  }
}

TEST_F(AppControllerDecor, AFailedBackgroundDownloadIsTriedAgainWhenTheChatIsShownAgain) {
  background = QStringLiteral("777");  // set on another device; the server has lost the file
  signedIn();
  ChatPanel* panel = showChat(kChat);
  ASSERT_TRUE(TestPeer::waitFor([&] { return fileRequests("777") >= 1; }, 8000));
  // Gives the failed answer time to come back and be remembered, so the count taken next no longer
  // moves by itself.
  TestPeer::waitFor([] { return false; }, 500);
  const int first = fileRequests("777");
  // A list update reloads the panels but does not ask again for a remembered failure.
  backgrounds()->reloadChatBackgrounds();
  TestPeer::waitFor([] { return false; }, 500);
  EXPECT_EQ(fileRequests("777"), first);
  // Now the file is there; showing the chat again tries once more.
  files->addFile(QStringLiteral("777"), plainPng(32, 32, Qt::red));
  showChat(kDecorGroup);
  showChat(kChat);
  EXPECT_TRUE(TestPeer::waitFor([&] { return shows(panel); }, 8000));
  EXPECT_GT(fileRequests("777"), first);
}

// Two picks are needed for one message. The first finds no local file, starts the download and
// sends nothing; the second finds the file and sends. No upload may be opened, since the message
// names the file the server already has.
TEST_F(AppControllerDecor, ASavedStickerIsDownloadedOnPickThenSentByItsFileId) {
  stickerList = R"({"stickers":[{"id":"s1","file_id":"555","mime":"image/png","width":32,"height":32}]})";
  signedIn();
  ASSERT_TRUE(TestPeer::waitFor([&] { return stickers().stickers()->items().size() == 1; }, 8000));
  ChatPanel* panel = showChat(kDecorGroup);
  EXPECT_TRUE(panel->isStickerButtonVisible());
  // The file is not on the server yet: the first download fails and is remembered.
  ASSERT_TRUE(TestPeer::waitFor([&] { return fileRequests("555") >= 1; }, 8000));
  TestPeer::waitFor([] { return false; }, 500);
  const Sticker sticker = stickers().stickers()->items().first();

  // The content is not a picture at all, so the download and its record must work without decoding
  // it. The ending .png expected below fits the sticker's declared type, image/png.
  files->addFile(QStringLiteral("555"), QByteArray(200, 'x'));
  stickers().sendCustomSticker(panel, kDecorGroup, sticker);
  EXPECT_EQ(panel->toastText(), i18n.tr(QStringLiteral("sticker.downloading")));
  EXPECT_TRUE(frames.sentMessages().empty());
  // The pick forgot the failure: the download runs and is recorded under the sticker's name.
  ASSERT_TRUE(
      TestPeer::waitFor([&] { return !stickers().stickerLocalPath(QStringLiteral("555")).isEmpty(); }, 8000));
  EXPECT_TRUE(stickers().stickerLocalPath(QStringLiteral("555")).endsWith(QStringLiteral("sticker_555.png")));

  stickers().sendCustomSticker(panel, kDecorGroup, sticker);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !frames.sentMessages().empty(); }, 8000));
  const v1::Message sent = frames.sentMessages().back();
  EXPECT_EQ(sent.media().file_id(), "555");
  EXPECT_EQ(sent.conv_type(), v1::CONV_GROUP);
  // The message goes out as a GIF message although this sticker's type is image/png.
  EXPECT_EQ(sent.type(), v1::MSG_GIF);
  EXPECT_EQ(peer.requestsTo("/v1/files/init").size(), 0);
}

TEST_F(AppControllerDecor, ALongStickerListAsksForItsFilesAFewAtATimeUntilEveryOneIsAsked) {
  // None of the files is on the server: each download fails and is remembered.
  constexpr int kCount = 300;
  QByteArray list = R"({"stickers":[)";
  for (int i = 0; i < kCount; ++i) {
    if (i > 0) list += ',';
    list += R"({"id":"s)" + QByteArray::number(i) + R"(","file_id":"many)" + QByteArray::number(i) +
            R"(","mime":"image/png","width":32,"height":32})";
  }
  stickerList = list + "]}";
  signedIn();
  // Hides the fixture's member of the same name: from here on `files` is the client's downloader,
  // not the fake file service.
  MediaDownloader* files = downloader();
  ASSERT_NE(files, nullptr);
  int most = 0;
  // Keeps the highest number of downloads seen running. It is sampled whenever one ends and at
  // each poll, so the value covers the whole run and not just its end.
  const auto note = [&] { most = std::max(most, files->inFlightCount()); };
  // The downloader outlives this body: the connections end with it, before `most` does.
  QObject watching;
  QObject::connect(files, &MediaDownloader::failed, &watching, note);
  QObject::connect(files, &MediaDownloader::finished, &watching, note);
  // Done only when all 300 ids, many0 to many299, are remembered as failed. A queue that stalls
  // after its first batch never meets this and runs into the 30 second limit.
  const auto allAsked = [&] {
    note();
    for (int i = 0; i < kCount; ++i)
      if (!files->hasFailed(QStringLiteral("many%1").arg(i))) return false;
    return true;
  };
  EXPECT_TRUE(TestPeer::waitFor(allAsked, 30000));
  EXPECT_EQ(stickers().stickers()->items().size(), kCount);
  EXPECT_LE(most, StickerWiring::kFilesAtOnce);
}

// A refusal with code 1001 is told apart by its reason: the one for a video that is too big has a
// text of its own, and a missing reason gives the general rejection. Code 1005 falls back to the
// common error text. The reply is read when the request comes, so it is set before each emit.
TEST_F(AppControllerDecor, AddingAStickerReportsTheServersAnswer) {
  signedIn();
  ChatPanel* panel = showChat(kChat);
  const QList<std::pair<PeerResponse, QString>> cases = {
      {PeerResponse::envelope(0), i18n.tr(QStringLiteral("sticker.added"))},
      {PeerResponse::envelope(1001, R"({"reason":"sticker_video_too_big"})"),
       i18n.tr(QStringLiteral("stickers.video_too_big"))},
      {PeerResponse::envelope(1001), i18n.tr(QStringLiteral("sticker.add_rejected"))},
      {PeerResponse::envelope(1005), i18n.errorText(1005)},
  };
  for (const auto& [reply, text] : cases) {
    addReply = reply;
    panel->showToast(QStringLiteral("-"));
    emit chatBinder()->addStickerRequested(panel, QStringLiteral("42"));
    EXPECT_TRUE(TestPeer::waitFor([&] { return panel->toastText() != QStringLiteral("-"); }, 8000));
    EXPECT_EQ(panel->toastText(), text);
  }
}

// A picture in three bands across its long side: red up to `firstEnd`, blue up to `secondEnd`,
// green after it; wide pictures are banded by column, tall ones by row.
QImage bands(int width, int height, int firstEnd, int secondEnd) {
  QImage image(width, height, QImage::Format_RGB32);
  const bool wide = width >= height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int at = wide ? x : y;
      // An empty band comes from equal limits: firstEnd 0 leaves out red, and a secondEnd at the
      // full side leaves out green. bands(640, 640, 0, 640) is therefore blue all over, and a
      // square picture is banded by column.
      image.setPixel(x, y, at < firstEnd ? qRgb(255, 0, 0) : at < secondEnd ? qRgb(0, 0, 255) : qRgb(0, 255, 0));
    }
  }
  return image;
}

// Each channel may differ by up to 39. Scaling and JPEG compression shift colours slightly, and
// the test colours lie far enough apart for this not to confuse them.
bool near(QRgb pixel, QRgb expected) {
  return std::abs(qRed(pixel) - qRed(expected)) < 40 && std::abs(qGreen(pixel) - qGreen(expected)) < 40 &&
         std::abs(qBlue(pixel) - qBlue(expected)) < 40;
}

// For 300 x 200 the square has side 200 and starts at column (300 - 200) / 2 = 50, just where blue
// begins. For 1000 x 3000 it covers rows 1000 to 1999 and is then scaled from 1000 down to 640.
// Smaller squares keep their size: 200 stays 200.
TEST(AvatarSquare, CropsACentredSquareOfAtMost640Pixels) {
  QTemporaryDir dir;
  struct Case {
    QImage image;
    int side;
  };
  // Every picture is blue exactly where the centred square falls.
  const QList<Case> cases = {
      {bands(300, 200, 50, 250), 200},
      {bands(301, 200, 50, 250), 200},
      {bands(1000, 3000, 1000, 2000), 640},
      {bands(640, 640, 0, 640), 640},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString path = dir.filePath(QStringLiteral("in%1.png").arg(++n));
    ASSERT_TRUE(c.image.save(path, "PNG"));
    const QImage square = AvatarWiring::avatarSquare(path);
    ASSERT_EQ(square.size(), QSize(c.side, c.side)) << n;
    // The corners are sampled one pixel in. With a width of 301 there are 101 columns to spare, so
    // the square may start at 50 or 51, and both leave these points blue.
    for (const QPoint at : {QPoint(1, 1), QPoint(c.side - 2, 1), QPoint(1, c.side - 2), QPoint(c.side - 2, c.side - 2)}) {
      EXPECT_TRUE(near(square.pixel(at), qRgb(0, 0, 255))) << n << " at " << at.x() << "," << at.y();
    }
  }
}

TEST(AvatarSquare, TransparencyTurnsWhiteAndTheStoredRotationIsApplied) {
  QTemporaryDir dir;
  QImage clear(100, 100, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  const QString png = dir.filePath(QStringLiteral("clear.png"));
  ASSERT_TRUE(clear.save(png, "PNG"));
  EXPECT_EQ(AvatarWiring::avatarSquare(png).pixel(50, 50), qRgb(255, 255, 255));

  // Red columns 0-99 of a 300 x 200 picture stored turned by 90 degrees: upright they are the top
  // rows, so the crop keeps red along its top edge only.
  const QString jpeg = dir.filePath(QStringLiteral("turned.jpg"));
  QImageWriter writer(jpeg, "jpeg");
  // The writer stores the turn as a note in the file and leaves the pixels as they are. Only a
  // reader that applies it sees the picture upright, 200 wide and 300 high.
  writer.setTransformation(QImageIOHandler::TransformationRotate90);
  ASSERT_TRUE(writer.write(bands(300, 200, 100, 300)));
  const QImage square = AvatarWiring::avatarSquare(jpeg);
  ASSERT_EQ(square.size(), QSize(200, 200));
  // Upright, red fills rows 0 to 99 and the centred square takes rows 50 to 249, so its first 50
  // rows are red. Column 190 is chosen on purpose: without the turn, red would be a strip at the
  // left and this point would be blue.
  EXPECT_TRUE(near(square.pixel(190, 5), qRgb(255, 0, 0)));
  EXPECT_TRUE(near(square.pixel(190, 190), qRgb(0, 0, 255)));
  EXPECT_EQ(AvatarWiring::avatarSquare(dir.filePath(QStringLiteral("missing.png"))), QImage());
}

// Three uploads are asked for and two answers arrive. The undecodable one reports its error before
// the call returns, the second good one reports its id, and the first, superseded while it runs,
// never calls back.
TEST_F(AppControllerDecor, ASecondAvatarChangeSupersedesTheFirst) {
  signedIn();
  AvatarWiring& avatars = *this->avatars();
  files->chunkDelayMs = 300;
  files->chunkSize = 1024;
  const QString first = writeImage(QStringLiteral("first.png"), 8192);
  QStringList answers;
  avatars.uploadAvatarImage(first, [&](const QString& id, const QString& error) { answers << "first:" + id + error; });
  // A pick that does not decode answers at once and leaves the running upload alone.
  avatars.uploadAvatarImage(scratch + QStringLiteral("/none.png"),
                        [&](const QString& id, const QString& error) { answers << "bad:" + id + error; });
  ASSERT_EQ(answers, QStringList{"bad:" + i18n.tr(QStringLiteral("group.invalid_avatar"))});
  avatars.uploadAvatarImage(writeImage(QStringLiteral("second.png")),
                        [&](const QString& id, const QString& error) { answers << "second:" + id + error; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return answers.size() == 2; }, 15000));
  // Waits on after both answers are there, so that a late answer from the superseded upload would
  // still raise the count.
  TestPeer::waitFor([] { return false; }, 2500);
  ASSERT_EQ(answers.size(), 2);
  ASSERT_TRUE(answers[1].startsWith(QStringLiteral("second:")));
  // Skips the 7 characters of "second:", which leaves the file id. Had the upload failed, the
  // error text would stand here and lead to no local file.
  const std::string fileId = answers[1].mid(7).toStdString();
  const QString jpeg = QString::fromStdString(engineHost()->store()->localFile(fileId));
  EXPECT_TRUE(jpeg.startsWith(engineHost()->filesDir() + QStringLiteral("/avatar-")));
  // The source is 64 x 48, so the centred square has side 48. What was uploaded is a new file in
  // the account's folder, not the picture that was picked.
  EXPECT_EQ(QImage(jpeg).size(), QSize(48, 48));
}

// Starts without a stored session, because the registered signal comes from the login window. The
// picture's path travels with that signal and can only be uploaded once the new account's tokens
// are in use.
TEST_F(AppControllerDecor, TheRegistrationAvatarIsUploadedAndSavedAfterSignUp) {
  makeController();
  start();
  ASSERT_TRUE(waitLogin());
  const QString picture = writeImage(QStringLiteral("me.png"));
  emit loginWindow()->registered(LoginInfo::fromJson(tokensJson("a", "r", "10001", "Ann")), picture);
  ASSERT_TRUE(waitMain());
  EXPECT_TRUE(TestPeer::waitFor(
      [&] {
        for (const PeerRequest& request : peer.requests()) {
          // Looks for the exact text in any request body, so it depends on the JSON being written
          // without spaces. The path is not checked.
          if (request.body.contains(R"("avatar_file_id":"9001")")) return true;
        }
        return false;
      },
      10000));
}

// Only the user added to the cache has a file id. An unknown user, a group without a picture and a
// channel all give an empty string, so the caller has one case to test for.
TEST_F(AppControllerDecor, AvatarOwnersResolveFromTheTitleCache) {
  signedIn();
  AvatarWiring& avatars = *this->avatars();
  TitleCache* titles = titleCache();
  titles->addUnknownUser(QStringLiteral("30003"), QStringLiteral("f30"));
  const QList<std::pair<QString, QString>> cases = {
      {QStringLiteral("30003"), QStringLiteral("f30")},
      {QStringLiteral("40004"), QString()},
      {kDecorGroup, QString()},
      {QStringLiteral("c_9"), QString()},
  };
  for (const auto& [owner, fileId] : cases) EXPECT_EQ(avatars.resolveAvatarOwner(owner), fileId) << owner.toStdString();
  // A group without a picture of its own is drawn from its members, none cached yet.
  EXPECT_TRUE(avatars.resolveGridMembers(kDecorGroup).isEmpty());
}

// A group's grid shows a letter on every tile from the start: a member the cache cannot name yet
// (here the user who made the group) is looked up, and the grid is drawn again with the name.
TEST_F(AppControllerDecor, GridMembersWithoutANameAreLookedUpForTheirLetter) {
  peer.route("GET", "/v1/groups/mine",
             PeerResponse::envelope(0, R"({"groups":[{"conv_id":"g_77","name":"Team","member_count":2,)"
                                       R"("grid_members":[{"user_id":"10001","avatar_file_id":""},{"user_id":"20002","avatar_file_id":""}]}]})"));
  peer.route("GET", "/v1/users/10001", PeerResponse::envelope(0, R"({"id":"10001","nickname":"Ann"})"));
  peer.route("GET", "/v1/users/20002", PeerResponse::envelope(0, R"({"id":"20002","nickname":"Bob"})"));
  signedIn();
  AvatarWiring& avatars = *this->avatars();
  ASSERT_TRUE(TestPeer::waitFor([&] { return avatars.resolveGridMembers(kDecorGroup).size() == 2; }, 8000));
  // Attached before the wait for the names, so the redraw they bring about is counted even if it
  // comes before that wait ends.
  QSignalSpy redrawn(AvatarImages::instance(), &AvatarImages::changed);
  ASSERT_TRUE(TestPeer::waitFor(
      [&] {
        const QList<GridMember> members = avatars.resolveGridMembers(kDecorGroup);
        return members.size() == 2 && members.at(0).name == QStringLiteral("Ann") && members.at(1).name == QStringLiteral("Bob");
      },
      8000));
  EXPECT_TRUE(TestPeer::waitFor([&] { return !redrawn.isEmpty(); }, 8000)) << "the grid is drawn again with the letters";
}

// A group listing more picture members than its grid draws resolves only those drawn, in the
// list's order: a group may list 100,000.
TEST_F(AppControllerDecor, GridMembersResolveOnlyTheTilesDrawn) {
  QByteArray grid;
  for (int i = 0; i < 20; ++i) grid += QByteArray(i > 0 ? "," : "") + R"({"user_id":")" + QByteArray::number(10001 + i) + R"(","avatar_file_id":""})";
  peer.route("GET", "/v1/groups/mine",
             PeerResponse::envelope(0, R"({"groups":[{"conv_id":"g_77","name":"Team","member_count":20,"grid_members":[)" + grid + "]}]}"));
  signedIn();
  AvatarWiring& avatars = *this->avatars();
  // Waits until the cache has all 20 ids. Otherwise a short result could come from a list not yet
  // loaded and not from the limit.
  ASSERT_TRUE(TestPeer::waitFor([&] { return titleCache()->groupMemberIds(kDecorGroup).size() == 20; }, 8000));
  const QList<GridMember> members = avatars.resolveGridMembers(kDecorGroup);
  ASSERT_EQ(members.size(), kGridTileLimit);
  for (int i = 0; i < kGridTileLimit; ++i) EXPECT_EQ(members.at(i).id, QString::number(10001 + i));
}

TEST_F(AppControllerDecor, AvatarFilesResolveLocallyOrAreFetchedThenRenderOnce) {
  signedIn();
  AvatarWiring& avatars = *this->avatars();
  // A picture already here (an upload's own file) answers at once, with no request.
  const QString local = writeImage(QStringLiteral("mine.png"));
  engineHost()->store()->setLocalFile("f-local", local.toStdString());
  // Drops the requests made while signing in, so the count below covers this lookup alone.
  peer.clearRequests();
  EXPECT_EQ(avatars.resolveAvatarPath(QStringLiteral("f-local")), local);
  EXPECT_EQ(fileRequests(QStringLiteral("f-local")), 0);

  QSignalSpy cleared(AvatarImages::instance(), &AvatarImages::changed);
  files->addFile(QStringLiteral("f-far"), plainPng(16, 16, Qt::yellow));
  // The first call for an unknown file returns an empty path and starts the download; the caller
  // is expected to ask again. The loop below does so until the path is there.
  EXPECT_TRUE(avatars.resolveAvatarPath(QStringLiteral("f-far")).isEmpty());
  ASSERT_TRUE(TestPeer::waitFor([&] { return !avatars.resolveAvatarPath(QStringLiteral("f-far")).isEmpty(); }, 8000));
  ASSERT_TRUE(TestPeer::waitFor([&] { return cleared.count() >= 1; }, 2000));
  // Lets the clearing that follows the download settle, so the count taken next is a firm base for
  // the burst.
  TestPeer::waitFor([] { return false; }, 400);
  const int afterDownload = cleared.count();
  // A burst of title changes clears the rendered avatars once, 200 ms after the last one.
  for (int i = 0; i < 10; ++i) emit titleCache()->changed();
  TestPeer::waitFor([] { return false; }, 100);
  EXPECT_EQ(cleared.count(), afterDownload);
  TestPeer::waitFor([] { return false; }, 400);
  EXPECT_EQ(cleared.count(), afterDownload + 1);
}


TEST_F(AppControllerDecor, TheOwnPictureAvatarShowsOnAnOfflineStart) {
  files->addFile(QStringLiteral("f-me"), plainPng(96, 96, QColor(230, 120, 60)));
  bool offline = false;
  auto serve = std::move(files->intercept);
  // The earlier hook is copied into this one and gets every request not handled here. `offline` is
  // captured by reference, so setting it later cuts off a server that is already running.
  files->intercept = [&, serve](const PeerRequest& request, PeerResponse& response) {
    if (offline) {
      response.drop = true;
      return true;
    }
    if (request.method == "GET" && request.path == "/v1/users/me") {
      response = PeerResponse::envelope(0, R"({"id":"10001","nickname":"Ann","avatar_file_id":"f-me"})");
      return true;
    }
    return serve(request, response);
  };
  signedIn();
  // An image that is not null shows that the profile arrived and the file was downloaded and
  // decoded. Ending the run earlier could leave nothing on disk for the next start to find.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !AvatarImages::instance()->ownerImage("10001").isNull(); }, 8000));
  resetController();

  // The next start finds no server: the picture comes from what this run kept.
  offline = true;
  makeController();
  start();
  ASSERT_TRUE(waitMain(2));
  // The profile kept from that run stands in until the server's arrives.
  EXPECT_EQ(myProfile()->profile().id, QStringLiteral("10001"));
  EXPECT_EQ(avatars()->resolveAvatarOwner(QStringLiteral("10001")), QStringLiteral("f-me"));
  const QImage shown = AvatarImages::instance()->ownerImage(QStringLiteral("10001"));
  ASSERT_FALSE(shown.isNull());
  EXPECT_TRUE(near(shown.pixel(shown.width() / 2, shown.height() / 2), qRgb(230, 120, 60)));
}

// Signed in once, the nickname and the picture changed, the program closed: the next start
// without a server shows the new name with the ID, the new picture, and the group's tiles with the
// pictures this computer has.
TEST_F(AppControllerDecor, AnOfflineStartShowsTheProfileAndPicturesOfTheLastRun) {
  files->addFile(QStringLiteral("f-bob"), plainPng(96, 96, QColor(30, 160, 60)));
  files->addFile(QStringLiteral("f-cat"), plainPng(96, 96, QColor(200, 40, 160)));
  QJsonObject profile{{"id", "10001"}, {"nickname", "Ann"}, {"username", "ada_trial"}};
  bool offline = false;
  auto serve = std::move(files->intercept);
  files->intercept = [&, serve](const PeerRequest& request, PeerResponse& response) {
    if (offline) {
      response.drop = true;
      return true;
    }
    // One branch serves both methods. A PATCH merges its keys into the profile and returns the
    // result; a GET has no body, so the parsed object is empty, the loop does nothing and the
    // profile comes back unchanged.
    if (request.path == "/v1/users/me" && (request.method == "GET" || request.method == "PATCH")) {
      const QJsonObject patch = QJsonDocument::fromJson(request.body).object();
      for (auto it = patch.constBegin(); it != patch.constEnd(); ++it) profile.insert(it.key(), it.value());
      response = PeerResponse::envelope(0, QJsonDocument(profile).toJson(QJsonDocument::Compact));
      return true;
    }
    if (request.method == "GET" && request.path == "/v1/users/20002") {
      // Bob's picture is known only from this record, since the group list names none for him.
      // Cat's comes only from the list, and the user's own only from the profile, so the three
      // tiles draw on three sources.
      response = PeerResponse::envelope(0, R"({"id":"20002","nickname":"Bob","avatar_file_id":"f-bob"})");
      return true;
    }
    if (request.method == "GET" && request.path == "/v1/groups/mine") {
      // The list's own pictures of the members date from when the group was made.
      response = PeerResponse::envelope(
          0, R"({"groups":[{"conv_id":"g_77","name":"Team","member_count":3,"grid_members":[)"
             R"({"user_id":"10001","avatar_file_id":""},{"user_id":"20002","avatar_file_id":""},)"
             R"({"user_id":"20003","avatar_file_id":"f-cat"}]}]})");
      return true;
    }
    return serve(request, response);
  };
  signedIn();
  ASSERT_TRUE(TestPeer::waitFor([&] { return myProfile()->profile().nickname == QStringLiteral("Ann"); }, 8000));
  // Bob's picture came with his record and was shown in a chat: it is on disk, as is the tile's.
  AvatarWiring* avatars = this->avatars();
  ASSERT_TRUE(TestPeer::waitFor(
      [&] {
        (void)avatars->resolveGridMembers(kDecorGroup);
        return titleCache()->userAvatarFileId(QStringLiteral("20002")) == QStringLiteral("f-bob");
      },
      8000));
  ASSERT_TRUE(TestPeer::waitFor(
      [&] {
        // A path that is not empty means the file is on disk. Both are needed before the restart,
        // because nothing can be fetched after it.
        return !avatars->resolveAvatarPath(QStringLiteral("f-bob")).isEmpty() &&
               !avatars->resolveAvatarPath(QStringLiteral("f-cat")).isEmpty();
      },
      8000));

  me()->detail()->saveNickname(QStringLiteral("Ada Trial"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return mainWindow()->selfName() == QStringLiteral("Ada Trial"); }, 8000));
  QImage face(120, 120, QImage::Format_RGB32);
  face.fill(QColor(230, 120, 60));
  // The chooser hands out this file when changeMyAvatar() asks for one, so it has to be set and
  // written before that call.
  chosen = scratch + QStringLiteral("/face.png");
  ASSERT_TRUE(face.save(chosen, "PNG"));
  avatars->changeMyAvatar();
  // Waits for the profile to name the uploaded file, which happens only after the upload and the
  // PATCH. The run must not end before that, or the next start would show the old state.
  ASSERT_TRUE(TestPeer::waitFor([&] { return myProfile()->profile().avatarFileId == QStringLiteral("9001"); }, 8000));
  resetController();

  offline = true;
  makeController();
  start();
  ASSERT_TRUE(waitMain(2));
  EXPECT_EQ(mainWindow()->selfName(), QStringLiteral("Ada Trial"));
  const QImage own = AvatarImages::instance()->ownerImage(QStringLiteral("10001"));
  ASSERT_FALSE(own.isNull());
  EXPECT_TRUE(near(own.pixel(own.width() / 2, own.height() / 2), qRgb(230, 120, 60)));
  people()->showMyProfileCard();
  ASSERT_NE(people()->myProfileCard(), nullptr);
  EXPECT_EQ(people()->myProfileCard()->nameText(), QStringLiteral("Ada Trial"));
  EXPECT_EQ(people()->myProfileCard()->usernameText(), QStringLiteral("Tessavo ID: ada_trial"));
  // The group's picture: the own tile with the new picture, Bob's and Cat's with theirs.
  constexpr int kSide = 90;
  const QImage grid = AvatarImages::instance()->avatar(kDecorGroup, kSide, 1.0, 0).toImage();
  ASSERT_FALSE(grid.isNull());
  // Takes the tile positions from the layout function for three members at side 90 and compares
  // each tile's centre. The expected colours stand in the order of the group's member list: own,
  // Bob, Cat.
  const QList<QRectF> tiles = groupGridLayout(3, kSide);
  const QList<QRgb> expected{qRgb(230, 120, 60), qRgb(30, 160, 60), qRgb(200, 40, 160)};
  for (int i = 0; i < 3; ++i) {
    const QPoint centre = tiles.at(i).center().toPoint();
    EXPECT_TRUE(near(grid.pixel(centre), expected.at(i))) << "tile " << i << " " << std::hex << grid.pixel(centre);
  }
}

// A friend sets a hostile avatar and the service pushes "friend_changed": an SVG that points at a
// local file never shows that file, and a PNG declaring 11000 x 11000 pixels is decoded on a worker
// at the avatar's size.
TEST_F(AppControllerDecor, AHostileAvatarPushedForAFriendNeverShowsALocalFileAndIsDecodedSmall) {
  const QString secret = scratch + QStringLiteral("/secret.png");
  ASSERT_TRUE(QImage::fromData(plainPng(64, 64, Qt::red)).save(secret));
  files->addFile(QStringLiteral("f-svg"), test::svgShowingFile(secret));
  files->addFile(QStringLiteral("f-huge"), test::bandedPng({11000, 11000}));
  QString benAvatar;
  auto serve = std::move(files->intercept);
  // benAvatar is captured by reference, so each case changes what the next friend list says. The
  // notification below only tells the client to fetch that list again.
  files->intercept = [&benAvatar, serve](const PeerRequest& request, PeerResponse& response) {
    if (request.method == "GET" && request.path == "/v1/friends") {
      const QJsonObject ben{{"friend_id", "20002"}, {"nickname", "Ben"}, {"initial", "B"}, {"pinyin", "ben"},
                            {"version", 1}, {"avatar_file_id", benAvatar}};
      response = PeerResponse::envelope(0, QJsonDocument(QJsonObject{{"friends", QJsonArray{ben}}}).toJson(QJsonDocument::Compact));
      return true;
    }
    return serve(request, response);
  };
  signedIn();
  AvatarImages* images = AvatarImages::instance();
  struct Case {
    const char* what;
    QString fileId;
    bool shown;
  };
  // The flag says whether a picture may appear at all. For the SVG the owner's image must stay
  // null; the large PNG must be shown, scaled down to the avatar's side.
  const Case cases[] = {{"SVG pointing at a local file", QStringLiteral("f-svg"), false},
                        {"PNG declaring 11000 x 11000", QStringLiteral("f-huge"), true}};
  for (const Case& c : cases) {
    benAvatar = c.fileId;
    ASSERT_TRUE(frames.notify("friend_changed", "{}")) << c.what;
    ASSERT_TRUE(TestPeer::waitFor([&] { return avatars()->resolveAvatarOwner(QStringLiteral("20002")) == c.fileId; }, 8000))
        << c.what;
    ASSERT_TRUE(TestPeer::waitFor([&] { return !avatars()->resolveAvatarPath(c.fileId).isEmpty(); }, 8000)) << c.what;
    // Painting asks for the picture; whatever a worker decodes comes back before the check.
    (void)images->ownerImage(QStringLiteral("20002"));
    ASSERT_TRUE(TestPeer::waitFor(
        [&] {
          (void)PictureLoader::shared().waitForIdle(100);
          // No pending work alone is enough for the SVG, where a null image is the expected end.
          // For the PNG the image must also be there, since a finished worker may not have
          // delivered it yet.
          return images->pendingCount() == 0 && (!c.shown || !images->ownerImage(QStringLiteral("20002")).isNull());
        },
        30000))
        << c.what;
    const QImage shown = images->ownerImage(QStringLiteral("20002"));
    EXPECT_EQ(shown.isNull(), !c.shown) << c.what;
    if (shown.isNull()) continue;
    EXPECT_EQ(shown.size(), QSize(AvatarImages::kImageSide, AvatarImages::kImageSide)) << c.what;
    // Row 2 lies in the topmost band, so it must have that band's colour, with 12 steps of green
    // allowed for scaling. Red would be the colour of the local file the SVG points at.
    const QColor top = shown.pixelColor(AvatarImages::kImageSide / 2, 2);
    EXPECT_NE(top, QColor(Qt::red)) << c.what;
    EXPECT_LE(std::abs(top.green() - test::bandColour(0).green()), 12) << c.what;
  }
}

// Ben has a picture: both call windows show it, as every other place does, where a letter stood.
TEST_F(AppControllerDecor, CallWindowsShowThePictureAvatarsOfTheirPeople) {
  files->addFile(QStringLiteral("f-ben"), plainPng(96, 96, QColor(30, 160, 60)));
  auto serve = std::move(files->intercept);
  files->intercept = [serve](const PeerRequest& request, PeerResponse& response) {
    if (request.method == "GET" && request.path == "/v1/friends") {
      const QJsonObject ben{{"friend_id", "20002"}, {"nickname", "Ben"}, {"initial", "B"}, {"pinyin", "ben"},
                            {"version", 1}, {"avatar_file_id", "f-ben"}};
      response = PeerResponse::envelope(0, QJsonDocument(QJsonObject{{"friends", QJsonArray{ben}}}).toJson(QJsonDocument::Compact));
      return true;
    }
    return serve(request, response);
  };
  signedIn();
  ASSERT_TRUE(TestPeer::waitFor([&] { return avatars()->resolveAvatarOwner(QStringLiteral("20002")) == QStringLiteral("f-ben"); }, 8000));
  // The first test makes sure the label exists and holds a picture before its pixmap is read. The
  // centre pixel then tells Ben's green from a letter drawn on a plain circle.
  auto showsBen = [](QLabel* label) {
    if (label == nullptr || !hasAvatarImage(label)) return false;
    const QImage shown = label->pixmap().toImage();
    return near(shown.pixel(shown.width() / 2, shown.height() / 2), qRgb(30, 160, 60));
  };

  ASSERT_TRUE(frames.notify("call_invite", R"({"call_id":"in1","caller_id":"20002","callee_id":"10001","media":"voice","state":"ringing"})"));
  CallWindow* window = calls()->callWindow();
  ASSERT_TRUE(TestPeer::waitFor([&] { return window->isVisible(); }, 8000));
  EXPECT_TRUE(TestPeer::waitFor([&] { return showsBen(window->avatarLabel()); }, 8000));
  EXPECT_TRUE(window->avatarText().isEmpty());
  // The direct call is ended before the group invitation goes out, so the second window is not
  // tested while the first call still rings.
  ASSERT_TRUE(frames.notify("call_ended", R"({"call_id":"in1","caller_id":"20002","callee_id":"10001","media":"voice","state":"ended"})"));

  ASSERT_TRUE(frames.notify("group_call_invite",
                            R"({"call":{"call_id":"gc1","group_id":"77","media":"voice","state":"active",)"
                            R"("participants":[{"user_id":"20002"}],"invited":["10001"]},"inviter_id":"20002"})"));
  GroupCallWindow* group = calls()->groupCallWindow();
  // A tile exists only once its participant has been added, and tileAvatar() gives null until
  // then. The wait therefore covers both the window and the tile.
  ASSERT_TRUE(TestPeer::waitFor([&] { return group->isVisible() && group->tileAvatar(QStringLiteral("20002")); }, 8000));
  EXPECT_TRUE(TestPeer::waitFor([&] { return showsBen(group->tileAvatar(QStringLiteral("20002"))); }, 8000));
}

// The main window with a chat background and avatars from pictures, letters and a group grid.
class AppControllerDecorGallery : public AppControllerDecor, public ::testing::WithParamInterface<bool> {
 protected:
  // The style sheet belongs to the application and the theme choice to the stored settings, so
  // both outlive the test. Left in place, they would change how later tests look.
  void TearDown() override {
    AppControllerDecor::TearDown();
    qApp->setStyleSheet(QString());
    QSettings().remove(QStringLiteral("ui/theme"));
  }
};

TEST_P(AppControllerDecorGallery, MainWindowWithABackgroundAndResolvedAvatars) {
  setThemeOverrides({}, {});
  // Saved before the theme controller is made and applied, so the picture gets the theme the
  // parameter asks for: true is dark, false is light.
  saveThemePreference(GetParam() ? ThemePreference::Dark : ThemePreference::Light);
  ThemeController theme;
  theme.apply();
  QImage sky(480, 640, QImage::Format_RGB32);
  QPainter painter(&sky);
  QLinearGradient gradient(0, 0, 0, 640);
  gradient.setColorAt(0, GetParam() ? QColor(20, 40, 70) : QColor(170, 210, 240));
  gradient.setColorAt(1, GetParam() ? QColor(40, 20, 60) : QColor(250, 230, 200));
  painter.fillRect(sky.rect(), gradient);
  // Ends painting before the image is encoded below; a painter must not be active on an image that
  // others read or copy.
  painter.end();
  files->addFile(QStringLiteral("777"), pngOf(sky));
  QImage face(96, 96, QImage::Format_RGB32);
  face.fill(QColor(230, 120, 60));
  files->addFile(QStringLiteral("f30"), pngOf(face));
  background = QStringLiteral("777");
  EXPECT_TRUE(saveSession(store, makeSession(QStringLiteral("10001"), QStringLiteral("Ann"), QStringLiteral("a"),
                                             QStringLiteral("r"))));
  makeController();
  // Has to come between making the controller and starting it, which is why this test does not use
  // signedIn().
  setThemeController(&theme);
  start();
  ASSERT_TRUE(waitMain());
  titleCache()->addUnknownUser(QStringLiteral("20002"), QStringLiteral("f30"));
  ChatPanel* panel = showChat(kChat);
  ASSERT_TRUE(TestPeer::waitFor([&] { return shows(panel); }, 10000));
  // The background is up at this point; the extra 800 ms give the avatars time to be fetched and
  // drawn before the window is saved as a picture.
  TestPeer::waitFor([] { return false; }, 800);
  saveGalleryPicture(mainWindow(), QStringLiteral("main_window_chat_background"), GetParam(), QSize(1000, 680));
  // `theme` lives on this function's stack and the controller holds its address, so the controller
  // has to go first.
  resetController();
}

INSTANTIATE_TEST_SUITE_P(Themes, AppControllerDecorGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Dark") : std::string("Light");
                         });

}  // namespace
}  // namespace pellumo::desktop::test
