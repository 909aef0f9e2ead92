// The invite-link section of channels and groups against the local test peer, offscreen, with
// its pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QPushButton>
#include <QLabel>
#include <QListWidget>
#include <QSettings>

#include <memory>

#include "desktop/capture/qr_code_view.h"
#include "desktop/channels/invite/section/channel_invite_section.h"
#include "desktop/host/api_client.h"
#include "desktop/host/server_time.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"
#include "tests/desktop/channels/invite/invite_test_support.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop::testing {
namespace {

// Runs the invite-link section for channels (kind 0) and groups (kind 1) against the local peer.
// Opening a section loads its list; generating or revoking a link sends one request and, on
// success, a second one to reload the list. The numbers passed to waitAnswered are therefore
// running totals: 1 after loading, 3 after a successful generate, 5 after a revoke on top. The
// kinds differ in what they show: a group displays a usable link from its list with a QR code, a
// channel only a link it has just generated.
constexpr char kFirst[] = "abcdefghijklmn27";
// Ends differently from the first token, because the tests tell links apart by their ending and
// rows show only the last four characters.
constexpr char kSecond[] = "zzzzzzzzzzzzqrst";

// The two paths are spelled differently, with an underscore for channels and a hyphen for groups.
const QByteArray kChannelPath = "/v1/channels/7/invite_links";
const QByteArray kGroupPath = "/v1/groups/9/invite-links";

// Sections made here answer their own confirmation questions from confirmAnswer and note the
// wording in confirmTexts. Their callback points back to this object, so a section must not
// outlive the test.
class InviteSectionTest : public InvitePeerTest {
 protected:
  // A section over the peer, confirmations answered with `confirmAnswer`.
  std::unique_ptr<ChannelInviteSection> section(int kind) {
    auto made = std::make_unique<ChannelInviteSection>(*api, kind == 1 ? QStringLiteral("9") : QStringLiteral("7"),
                                                       i18n, nullptr, kind);
    made->setConfirm([this](const QString&, const QString& text) {
      confirmTexts << text;
      return confirmAnswer;
    });
    made->resize(360, 640);
    made->show();
    return made;
  }
  // Waits for the n-th request to have been answered and applied.
  void waitAnswered(int count) {
    // The count covers all replies since finishedReplies was last zero, not just those since the
    // previous wait. A failure here ends only this helper, so the calling test carries on.
    ASSERT_TRUE(waitReplies(count));
    QCoreApplication::processEvents();
  }

  bool confirmAnswer = true;
  QStringList confirmTexts;
};

// A limit of 0 means unlimited uses and an expiry of 0 means none. The time used is already past,
// yet the row reads "Expires" until the expired flag is set: the flag decides, not the clock. A
// set flag then replaces the date.
TEST(InviteLinkRowText, ReadsUsesAndExpiry) {
  test::qtApp();
  I18n i18n;
  ASSERT_TRUE(i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
  ChannelInviteLink link;
  link.usedCount = 3;
  EXPECT_EQ(inviteLinkRowText(link, i18n), "Used 3 times · No Expiry");
  link.maxUses = 10;
  EXPECT_EQ(inviteLinkRowText(link, i18n), "Used 3/10 times · No Expiry");
  link.expireMs = 1702000000000LL;
  // Built in local time with the English short format, as the row is, so the test holds in any
  // time zone.
  const QString time =
      QLocale(QStringLiteral("en")).toString(QDateTime::fromMSecsSinceEpoch(link.expireMs).toLocalTime(), QLocale::ShortFormat);
  EXPECT_EQ(inviteLinkRowText(link, i18n), "Used 3/10 times · Expires " + time);
  link.expired = true;
  EXPECT_EQ(inviteLinkRowText(link, i18n), "Used 3/10 times · Expired");
  // An error of -1 stands for a failed connection; other codes get the text belonging to that
  // code.
  EXPECT_EQ(inviteErrorText(i18n, -1), i18n.tr("common.network_error"));
  EXPECT_EQ(inviteErrorText(i18n, 4003), i18n.errorText(4003));
}

TEST_F(InviteSectionTest, ChannelShowsNoLinkUntilGenerateAndThenTheEncodedWebLink) {
  peer.route("GET", kChannelPath, ok(R"({"links":[{"token":"abcdefghijklmn27","used_count":3}]})"));
  peer.route("POST", kChannelPath, ok(R"({"token":"zzzzzzzzzzzzqrst"})"));
  auto s = section(0);
  waitAnswered(1);
  EXPECT_TRUE(s->shownLink().isEmpty());
  EXPECT_EQ(s->rowTexts(), QStringList{QStringLiteral("…mn27\nUsed 3 times · No Expiry")});
  // The expiry is computed from server time at some moment during generate(), so it is checked
  // against a window: not before this reading plus seven days (604800000 ms), not after a later
  // reading plus the same.
  const qint64 before = serverNowMs();
  s->generate();
  waitAnswered(3);  // create, then the reload
  // The reloaded list still names only the first token, so the shown link comes from the reply to
  // the create request and survives a reload that does not mention it.
  EXPECT_EQ(s->shownLink(), "https://pellumo.com/c/7?token=zzzzzzzzzzzzqrst");
  EXPECT_TRUE(s->shownQrLink().isEmpty());  // channels show no QR code
  // Index 1 is the create request, between the first load and the reload.
  const QJsonObject body = jsonBody(peer.requestsTo(kChannelPath).at(1));
  // The fallback of -1 tells a missing max_uses from a sent 0.
  EXPECT_EQ(body.value("max_uses").toInteger(-1), 0);
  EXPECT_GE(body.value("expire_ms").toInteger(), before + 604800000);
  EXPECT_LE(body.value("expire_ms").toInteger(), serverNowMs() + 604800000);
}

// The first link is expired and is passed over for the second, though both keep their rows. The
// address starts with the peer's own HTTP address, not with the public web host used for channels.
TEST_F(InviteSectionTest, GroupShowsTheFirstUnexpiredLinkWithItsQrCode) {
  peer.route("GET", kGroupPath,
             ok(R"({"links":[{"token":"abcdefghijklmn27","expired":true},{"token":"zzzzzzzzzzzzqrst","max_uses":5}]})"));
  auto s = section(1);
  waitAnswered(1);
  const QString expected = peer.httpUrl() + "/g/" + kSecond;
  EXPECT_EQ(s->shownLink(), expected);
  EXPECT_EQ(s->shownQrLink(), expected);
  auto* qr = s->findChild<QrCodeView*>();
  ASSERT_NE(qr, nullptr);
  EXPECT_GT(qr->symbolSize(), 0);
  EXPECT_EQ(qr->size(), QSize(160, 160));
  EXPECT_EQ(s->rowTexts().size(), 2);
}

// A channel or group listing links without end: the section holds and shows the first ones only,
// read off the GUI thread.
TEST_F(InviteSectionTest, AListOfAnyLengthHoldsAndShowsTheFirstLinksOnly) {
  QByteArray links = R"({"links":[)";
  for (int i = 0; i < 20000; ++i) {
    // Tokens may not contain 0, 1, 8 or 9, so these digits become q, r, s and t. The swap is one
    // to one, which keeps all tokens different, and eleven letters plus five characters make the
    // required sixteen. For i = 0, 10000 becomes "rqqqq", so the first row ends in "qqqq".
    const QByteArray tail = QByteArray::number(10000 + i).replace('0', 'q').replace('1', 'r').replace('8', 's').replace('9', 't');
    links += (i > 0 ? "," : "") + QByteArray(R"({"token":"aaaaaaaaaaa)") + tail + R"(","used_count":1})";
  }
  links += "]}";
  // Guards the test itself: a body below this size would not take the path that decodes away from
  // the GUI thread.
  ASSERT_GT(links.size(), ApiClient::kDecodeAwayBytes);
  peer.route("GET", kChannelPath, ok(links));
  peer.route("GET", kGroupPath, ok(links));
  for (const int kind : {0, 1}) {
    SCOPED_TRACE(kind);
    auto s = section(kind);
    // Waits for the rows, not for the reply, because decoding on another thread can finish after
    // the reply has been counted.
    ASSERT_TRUE(TestPeer::waitFor([&] { return !s->rowTexts().isEmpty(); }));
    EXPECT_EQ(s->rowTexts().size(), kMaxInviteLinks);
    EXPECT_TRUE(s->rowTexts().front().startsWith(QStringLiteral("…qqqq\n")));
  }
}

TEST_F(InviteSectionTest, RevokingTheShownLinkHidesItForAChannelAndShowsTheNextForAGroup) {
  for (int kind : {0, 1}) {
    peer.clearRequests();
    // Starts the count again for each kind, so the totals 1, 3 and 5 hold in both rounds.
    finishedReplies = 0;
    const QByteArray path = kind == 1 ? kGroupPath : kChannelPath;
    peer.route("GET", path, ok(R"({"links":[{"token":"abcdefghijklmn27"},{"token":"zzzzzzzzzzzzqrst"}]})"));
    peer.route("POST", path, ok(R"({"token":"abcdefghijklmn27"})"));
    peer.route("DELETE", path + "/" + kFirst, ok("{}"));
    auto s = section(kind);
    waitAnswered(1);
    s->generate();
    waitAnswered(3);
    ASSERT_TRUE(s->shownLink().endsWith(kFirst)) << kind;
    // Set before revoking, so that the reload that follows the deletion no longer lists the first
    // link.
    peer.route("GET", path, ok(R"({"links":[{"token":"zzzzzzzzzzzzqrst"}]})"));
    s->revoke(kFirst);
    waitAnswered(5);
    EXPECT_EQ(s->statusText(), "Revoked");
    // The group moves on to the remaining link. The channel has no generated link left, so it
    // shows none and hides its copy button, although the list still has an entry.
    if (kind == 1) {
      EXPECT_TRUE(s->shownLink().endsWith(kSecond));
      EXPECT_TRUE(s->shownQrLink().endsWith(kSecond));
    } else {
      EXPECT_TRUE(s->shownLink().isEmpty());
      auto buttons = s->findChildren<QPushButton*>();
      const auto copy = std::find_if(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->text() == "Copy Link"; });
      ASSERT_NE(copy, buttons.end());
      EXPECT_TRUE((*copy)->isHidden());
    }
    EXPECT_EQ(confirmTexts.last(), kind == 1 ? i18n.tr("group.link_revoke_confirm")
                                             : i18n.tr("channel.invite_revoke_confirm"));
  }
}

TEST_F(InviteSectionTest, CancelledConfirmationSendsNothing) {
  peer.route("GET", kChannelPath, ok(R"({"links":[{"token":"abcdefghijklmn27"}]})"));
  auto s = section(0);
  waitAnswered(1);
  confirmAnswer = false;
  s->revoke(kFirst);
  // No reply will come that could be waited for, so the test gives a wrongly sent request time to
  // appear. The single request counted below is the first load.
  settle();
  EXPECT_EQ(sent().size(), 1);
  EXPECT_TRUE(s->statusText().isEmpty());
}

TEST_F(InviteSectionTest, FailuresKeepWhatWasShown) {
  peer.route("GET", kChannelPath, ok(R"({"links":[{"token":"abcdefghijklmn27"}]})"));
  peer.route("POST", kChannelPath, ok(R"({"token":"abcdefghijklmn27"})"));
  auto s = section(0);
  waitAnswered(1);
  s->generate();
  waitAnswered(3);
  const QString shown = s->shownLink();
  const QStringList rows = s->rowTexts();
  peer.route("POST", kChannelPath, dropped());
  s->generate();
  // A failed create is not followed by a reload, so the total rises by one only.
  waitAnswered(4);
  EXPECT_EQ(s->statusText(), i18n.tr("common.network_error"));
  EXPECT_EQ(s->shownLink(), shown);
  peer.route("GET", kChannelPath, PeerResponse::envelope(5001));
  s->reload();
  waitAnswered(5);
  EXPECT_TRUE(s->loadFailedShown());
  // The rows from the last good load stay beside the failure notice.
  EXPECT_EQ(s->rowTexts(), rows);
  // A successful load clears the notice even if it brings no links; the list is then hidden.
  peer.route("GET", kChannelPath, ok(R"({"links":[]})"));
  s->reload();
  waitAnswered(6);
  EXPECT_FALSE(s->loadFailedShown());
  EXPECT_FALSE(s->listShown());
}

// A failed load says so in the list's place, in the danger colour, with a retry; it is no empty
// list and no bare error text under the generate button. A failed write reads in the danger
// colour, a confirmation afterwards in the normal one.
TEST_F(InviteSectionTest, AFailedLoadSaysSoWithARetryAndFailuresShowInTheErrorColour) {
  const test::ThemeScope theme(false);
  for (const int kind : {0, 1}) {
    const QByteArray path = kind == 1 ? kGroupPath : kChannelPath;
    // The count is not reset in this test, so each round waits relative to the replies already in.
    const int answered = finishedReplies;
    peer.route("GET", path, PeerResponse::envelope(1005));
    auto s = section(kind);
    waitAnswered(answered + 1);
    EXPECT_TRUE(s->loadFailedShown()) << kind;
    EXPECT_TRUE(s->statusText().isEmpty()) << kind;
    EXPECT_FALSE(s->listShown()) << kind;
    QPushButton* retry = nullptr;
    for (QPushButton* button : s->findChildren<QPushButton*>()) {
      // The retry button carries the failure message as its own text, which is how it is found.
      if (button->text() == i18n.tr("chatinfo.load_failed")) retry = button;
    }
    ASSERT_NE(retry, nullptr) << kind;
    EXPECT_EQ(retry->palette().color(retry->foregroundRole()), themeColor(false).danger) << kind;

    peer.route("GET", path, ok(R"({"links":[{"token":"abcdefghijklmn27"}]})"));
    retry->click();
    waitAnswered(answered + 2);
    EXPECT_FALSE(s->loadFailedShown()) << kind;
    EXPECT_TRUE(s->listShown()) << kind;
  }

  const int answered = finishedReplies;
  peer.route("GET", kChannelPath, ok(R"({"links":[]})"));
  auto s = section(0);
  waitAnswered(answered + 1);
  // The status label has this object name in the channel section too.
  auto* status = s->findChild<QLabel*>(QStringLiteral("groupInfoStatus"));
  ASSERT_NE(status, nullptr);
  peer.route("POST", kChannelPath, PeerResponse::envelope(5001));
  s->generate();
  waitAnswered(answered + 2);
  EXPECT_EQ(s->statusText(), i18n.errorText(5001));
  EXPECT_TRUE(s->statusIsError());
  EXPECT_EQ(status->palette().color(QPalette::WindowText), themeColor(false).danger);
  peer.route("POST", kChannelPath, ok(R"({"token":"abcdefghijklmn27"})"));
  s->generate();
  // Two more than after the failed attempt: the create request and its reload.
  waitAnswered(answered + 4);
  // Copying writes a new status, which must clear the error flag and change the colour along with
  // the text.
  s->copyLink();
  EXPECT_FALSE(s->statusIsError());
  EXPECT_EQ(status->palette().color(QPalette::WindowText), themeColor(false).success);
}

// The list stays empty throughout, so the link that is copied can only come from the create reply.
TEST_F(InviteSectionTest, CopyPutsTheShownLinkOnTheClipboard) {
  peer.route("GET", kChannelPath, ok(R"({"links":[]})"));
  peer.route("POST", kChannelPath, ok(R"({"token":"abcdefghijklmn27"})"));
  auto s = section(0);
  waitAnswered(1);
  s->generate();
  waitAnswered(3);
  s->copyLink();
  EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), s->shownLink());
  EXPECT_EQ(s->statusText(), "Copied");
}

TEST_F(InviteSectionTest, RepliesAfterTheSectionIsGoneChangeNothing) {
  peer.route("GET", kGroupPath, delayed(ok(R"({"links":[{"token":"abcdefghijklmn27"}]})"), 50));
  auto s = section(1);
  // The section is destroyed while its request is still under way. The reply is counted all the
  // same, and running the event loop gives a leftover handler the chance to touch the dead
  // section; reaching the end without a crash is the check.
  s.reset();
  ASSERT_TRUE(waitReplies(1));
  QCoreApplication::processEvents();
  SUCCEED();
}

class InviteSectionGallery : public InviteSectionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InviteSectionGallery, GroupAndChannelSections) {
  const bool dark = GetParam();
  saveThemePreference(dark ? ThemePreference::Dark : ThemePreference::Light);
  ThemeController theme;
  theme.apply();
  peer.route("GET", kGroupPath,
             ok(R"({"links":[{"token":"abcdefghijklmn27","used_count":3,"expire_ms":1702000000000},)"
                R"({"token":"zzzzzzzzzzzzqrst","max_uses":10,"used_count":10,"expired":true}]})"));
  peer.route("GET", kChannelPath, ok(R"({"links":[{"token":"abcdefghijklmn27","used_count":1}]})"));
  peer.route("POST", kChannelPath, ok(R"({"token":"zzzzzzzzzzzzqrst"})"));
  auto group = section(1);
  auto channel = section(0);
  // One load for each section; only the channel then generates, which adds two more replies.
  waitAnswered(2);
  channel->generate();
  waitAnswered(4);
  // At the width of an information panel and the height the section asks for there.
  const auto naturalSize = [](QWidget* widget) {
    // heightForWidth() gives -1 for a widget whose height does not depend on its width, so the
    // size hint steps in.
    const int height = widget->heightForWidth(340);
    return QSize(340, height > 0 ? height : widget->sizeHint().height());
  };
  // Lists lay their rows out on the next turn of the event loop: let that happen at this size.
  for (QWidget* widget : {static_cast<QWidget*>(group.get()), static_cast<QWidget*>(channel.get())}) {
    widget->resize(naturalSize(widget));
    QCoreApplication::processEvents();
  }
  const QImage groupPicture = test::saveGalleryPicture(group.get(), "invite_section_group", dark, naturalSize(group.get()));
  const QImage channelPicture =
      test::saveGalleryPicture(channel.get(), "invite_section_channel", dark, naturalSize(channel.get()));
  EXPECT_FALSE(groupPicture.isNull());
  // Every row fits the list, whatever width the list had before.
  auto* list = group->findChild<QListWidget*>();
  ASSERT_NE(list, nullptr);
  // Row widgets sized for an earlier, wider list would reach past the right edge of the viewport.
  for (int row = 0; row < list->count(); ++row) {
    EXPECT_LE(list->itemWidget(list->item(row))->geometry().right(), list->viewport()->width()) << row;
  }
  EXPECT_FALSE(channelPicture.isNull());
  // Both settings are shared by the whole process and must not leak into later tests.
  qApp->setStyleSheet(QString());
  QSettings().remove(QStringLiteral("ui/theme"));
}

// Bool() yields false and true; the function turns them into the name endings Light and Dark.
INSTANTIATE_TEST_SUITE_P(LightAndDark, InviteSectionGallery, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace pellumo::desktop::testing
