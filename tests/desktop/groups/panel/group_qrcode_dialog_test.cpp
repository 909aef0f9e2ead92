/*
 * Drives the group panel's QR code dialog against a scripted peer, and its validity note once
 * without any request. The panel tests script the group, open the panel, and only then set the
 * answer for the qrcode route, so a test decides how late the reply comes or whether it fails.
 * They then compare the widgets with the loaded texts and count the requests on that route,
 * because a needless second request would not show in the widgets.
 */
#include "desktop/groups/panel/group_qrcode_dialog.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include "desktop/capture/qr_code_view.h"
#include "desktop/channels/invite/channel_invite_link.h"
#include "tests/desktop/groups/panel/panel_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// With expire_ms at 0 the dialog has no end of validity to tell, so its hint is expected to stay
// empty.
constexpr char kLink[] = R"({"token":"abcdefghijklmnop","share_url":"https://example.test/g/abcdefghijklmnop","expire_ms":0})";

TEST_F(PanelTest, QrcodeTwoClicksOpenOneDialogAndOneRequest) {
  script(0, people(2));
  GroupInfoPanel* p = open();
  // The delay keeps the first request under way while the loading state is checked and the second
  // click is made.
  answers["GET /v1/groups/12/qrcode"] = delayed(ok(kLink), 200);
  p->qrcodeButton()->click();
  GroupQrcodeDialog* first = p->qrcodeDialog();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->codeView()->placeholder(), texts().tr(QStringLiteral("common.loading")));
  EXPECT_FALSE(first->copyButton()->isEnabled());
  p->qrcodeButton()->click();
  EXPECT_EQ(p->qrcodeDialog(), first);
  ASSERT_TRUE(TestPeer::waitFor([first] { return first->copyButton()->isEnabled(); }));
  EXPECT_EQ(to("/v1/groups/12/qrcode").size(), 1);
  EXPECT_EQ(first->link(), "https://example.test/g/abcdefghijklmnop");
  EXPECT_TRUE(first->codeView()->placeholder().isEmpty());
  EXPECT_TRUE(first->hintLabel()->text().isEmpty());
  first->copyButton()->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), first->link());
}

TEST_F(PanelTest, QrcodeClosedBeforeTheAnswerLeavesNothingAndLoadsAgain) {
  script(0, people(2));
  GroupInfoPanel* p = open();
  answers["GET /v1/groups/12/qrcode"] = delayed(ok(kLink), 300);
  p->showQrcode();
  ASSERT_NE(p->qrcodeDialog(), nullptr);
  p->qrcodeDialog()->close();
  // Carries out pending deferred deletions now, so that a dialog that deletes itself on closing is
  // gone before the late answer comes.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(p->qrcodeDialog(), nullptr);
  // The count is read while the 300 ms answer is still outstanding, so one more finished reply is
  // the answer to the closed dialog.
  ASSERT_TRUE(waitReplies(finishedReplies + 1));
  QCoreApplication::processEvents();
  EXPECT_EQ(p->qrcodeDialog(), nullptr);

  answers["GET /v1/groups/12/qrcode"] = failure(4003);
  p->showQrcode();
  GroupQrcodeDialog* again = p->qrcodeDialog();
  ASSERT_NE(again, nullptr);
  // The copy button is disabled both while loading and after a failure, so the changed placeholder
  // is what tells that the answer is in.
  ASSERT_TRUE(TestPeer::waitFor([again] { return again->codeView()->placeholder() != texts().tr("common.loading"); }));
  // One request from the closed dialog and one from this one: closing in mid-load does not stop
  // the next dialog from asking.
  EXPECT_EQ(to("/v1/groups/12/qrcode").size(), 2);
  EXPECT_EQ(again->codeView()->placeholder(), texts().errorText(4003));
  EXPECT_FALSE(again->copyButton()->isEnabled());
}

// The "Group QR Code" row opens the code wherever it is clicked, not only on its small icon; a code
// that cannot be had offers to ask again, and the second answer shows.
TEST_F(PanelTest, QrcodeRowOpensFromItsTextAndAFailureOffersARetry) {
  script(0, people(2));
  GroupInfoPanel* p = open();
  p->show();
  answers["GET /v1/groups/12/qrcode"] = failure(1005);
  QWidget* row = p->qrcodeButton()->parentWidget();
  ASSERT_NE(row, nullptr);
  auto* key = row->findChild<QLabel*>(QStringLiteral("groupInfoKey"));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->text(), texts().tr(QStringLiteral("group.qrcode")));
  QTest::mouseClick(key, Qt::LeftButton, Qt::NoModifier, key->rect().center());
  GroupQrcodeDialog* dialog = p->qrcodeDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([dialog] { return dialog->retryButton()->isVisible(); }));
  EXPECT_EQ(dialog->codeView()->placeholder(), texts().errorText(1005));
  EXPECT_FALSE(dialog->copyButton()->isVisible());
  EXPECT_EQ(dialog->retryButton()->text(), texts().tr(QStringLiteral("common.retry")));

  answers["GET /v1/groups/12/qrcode"] = ok(kLink);
  dialog->retryButton()->click();
  ASSERT_TRUE(TestPeer::waitFor([dialog] { return dialog->copyButton()->isEnabled(); }));
  EXPECT_EQ(to("/v1/groups/12/qrcode").size(), 2);
  EXPECT_EQ(dialog->link(), "https://example.test/g/abcdefghijklmnop");
  EXPECT_TRUE(dialog->copyButton()->isVisible());
  EXPECT_FALSE(dialog->retryButton()->isVisible());
  // The retry fills the dialog that is already open instead of replacing it.
  EXPECT_EQ(p->qrcodeDialog(), dialog);
}

TEST(GroupQrcodeDialog, ValidityNoteUsesTheShortDateOfTheLanguage) {
  test::qtApp();
  GroupQrcodeDialog dialog(QStringLiteral("Team"), texts(), nullptr);
  ChannelInviteLink link;
  link.token = QStringLiteral("abcdefghijklmnop");
  // This moment is 08:00 UTC, so in a zone more than eight hours behind it falls on the day
  // before. The expected date is therefore worked out in local time too.
  link.expireMs = 1'800'000'000'000;
  dialog.showLink(link, QUrl(QStringLiteral("http://127.0.0.1:9")));
  const QString date =
      QLocale(texts().language).toString(QDateTime::fromMSecsSinceEpoch(link.expireMs).toLocalTime().date(),
                                         QLocale::ShortFormat);
  EXPECT_EQ(dialog.hintLabel()->text(), texts().tr(QStringLiteral("group.qrcode_valid"), {{"date", date}}));
  // Only the token and the expiry are set on the link, and only the end of the address is checked.
  EXPECT_TRUE(dialog.link().endsWith(QStringLiteral("/g/abcdefghijklmnop")));
}

}  // namespace
}  // namespace pellumo::desktop::testing
