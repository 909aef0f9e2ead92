// The group join dialog's states against the local test peer, offscreen, with its pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

#include <memory>

#include "desktop/groups/invite/group_join_dialog.h"
#include "desktop/ui/theme_controller.h"
#include "tests/desktop/channels/invite/invite_test_support.h"
#include "tests/support/gallery.h"

namespace pellumo::desktop::testing {
namespace {

constexpr char kToken[] = "abcdefghijklmn27";
constexpr char kPreview[] = "/v1/groups/join-preview";
constexpr char kJoin[] = "/v1/groups/join";

class GroupJoinDialogTest : public InvitePeerTest {
 protected:
  // A dialog whose preview has been answered.
  std::unique_ptr<GroupJoinDialog> open(const PeerResponse& preview) {
    peer.route("GET", kPreview, preview);
    auto dialog = std::make_unique<GroupJoinDialog>(*api, kToken, i18n, nullptr);
    dialog->show();
    EXPECT_EQ(dialog->titleText(), i18n.tr("common.loading"));
    EXPECT_FALSE(dialog->canJoin());
    EXPECT_TRUE(waitReplies(++answered));
    QCoreApplication::processEvents();
    return dialog;
  }
  void clickJoin(GroupJoinDialog& dialog) {
    auto* button = dialog.findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    button->click();
  }
  int answered = 0;
};

TEST_F(GroupJoinDialogTest, ReadyShowsNameCountAndApprovalNote) {
  auto dialog = open(ok(R"({"group_id":"12","name":"Hikers","member_count":7,"need_approval":true})"));
  EXPECT_EQ(dialog->titleText(), "Hikers");
  EXPECT_EQ(dialog->memberCountText(), "7 members");
  EXPECT_EQ(dialog->statusText(), i18n.tr("group.link_need_approval"));
  EXPECT_EQ(dialog->joinButtonText(), i18n.tr("group.link_join"));
  EXPECT_TRUE(dialog->canJoin());
  EXPECT_FALSE(dialog->canClose());
  EXPECT_EQ(dialog->objectName(), "groupJoinDialog");
  EXPECT_EQ(dialog->width(), 340);
}

TEST_F(GroupJoinDialogTest, NamelessEmptyGroupShowsDefaultNameAndNoCount) {
  auto dialog = open(ok(R"({"group_id":"12","member_count":0})"));
  EXPECT_EQ(dialog->titleText(), i18n.tr("group.default_name"));
  EXPECT_TRUE(dialog->memberCountText().isEmpty());
  EXPECT_TRUE(dialog->statusText().isEmpty());
}

TEST_F(GroupJoinDialogTest, MemberOpensTheChatWithoutJoinRequest) {
  auto dialog = open(ok(R"({"group_id":"12","name":"Hikers","is_member":true,"need_approval":true})"));
  EXPECT_EQ(dialog->joinButtonText(), i18n.tr("group.link_enter"));
  EXPECT_EQ(dialog->statusText(), i18n.tr("group.link_already_member"));
  QSignalSpy requested(dialog.get(), &GroupJoinDialog::conversationRequested);
  clickJoin(*dialog);
  ASSERT_EQ(requested.size(), 1);
  EXPECT_EQ(requested.at(0).at(0).toString(), "g_12");
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  settle();
  EXPECT_TRUE(peer.requestsTo(kJoin).isEmpty());
}

TEST_F(GroupJoinDialogTest, PreviewFailuresShowTheirTextsAndOfferToCloseInsteadOfJoining) {
  struct Case {
    PeerResponse response;
    QString text;
  };
  const QList<Case> cases = {
      {PeerResponse::envelope(4001), i18n.tr("group.link_invalid")},
      {PeerResponse::envelope(1001), i18n.tr("group.link_full")},
      {PeerResponse::envelope(5002), i18n.errorText(5002)},
      {ok(R"({"name":"no id"})"), i18n.errorText(1003)},
      {dropped(), i18n.tr("common.network_error")},
  };
  for (const Case& c : cases) {
    auto dialog = open(c.response);
    EXPECT_EQ(dialog->titleText(), i18n.tr("group.link_join_title"));
    EXPECT_EQ(dialog->statusText(), c.text);
    EXPECT_TRUE(dialog->joinButtonText().isEmpty());
    EXPECT_FALSE(dialog->canJoin());
    // The dialog is a dead end: it says so and closes on the user's click.
    ASSERT_TRUE(dialog->canClose());
    dialog->clickClose();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
  }
}

TEST_F(GroupJoinDialogTest, DoubleClickSendsOneJoinAndJoinedOpensTheChat) {
  auto dialog = open(ok(R"({"group_id":"12","name":"Hikers"})"));
  peer.route("POST", kJoin, delayed(ok(R"({"status":"joined","group_id":"12"})"), 30));
  QSignalSpy requested(dialog.get(), &GroupJoinDialog::conversationRequested);
  dialog->join();
  dialog->join();
  EXPECT_FALSE(dialog->canJoin());
  ASSERT_TRUE(waitReplies(2));
  QCoreApplication::processEvents();
  EXPECT_EQ(peer.requestsTo(kJoin).size(), 1);
  ASSERT_EQ(requested.size(), 1);
  EXPECT_EQ(requested.at(0).at(0).toString(), "g_12");
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(GroupJoinDialogTest, PendingWaitsWithTheButtonDisabled) {
  auto dialog = open(ok(R"({"group_id":"12","name":"Hikers","need_approval":true})"));
  peer.route("POST", kJoin, ok(R"({"status":"pending","group_id":"12"})"));
  QSignalSpy requested(dialog.get(), &GroupJoinDialog::conversationRequested);
  dialog->join();
  ASSERT_TRUE(waitReplies(2));
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog->statusText(), i18n.tr("group.link_pending"));
  EXPECT_FALSE(dialog->canJoin());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->canClose());
  EXPECT_TRUE(requested.isEmpty());
}

TEST_F(GroupJoinDialogTest, FailedJoinCanBeTriedAgain) {
  auto dialog = open(ok(R"({"group_id":"12","name":"Hikers"})"));
  QSignalSpy requested(dialog.get(), &GroupJoinDialog::conversationRequested);
  peer.route("POST", kJoin, dropped());
  dialog->join();
  ASSERT_TRUE(waitReplies(2));
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog->statusText(), i18n.tr("common.network_error"));
  EXPECT_TRUE(dialog->canJoin());
  // An answer naming another group counts as malformed.
  peer.route("POST", kJoin, ok(R"({"status":"joined","group_id":"13"})"));
  dialog->join();
  ASSERT_TRUE(waitReplies(3));
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog->statusText(), i18n.errorText(1003));
  EXPECT_TRUE(dialog->canJoin());
  peer.route("POST", kJoin, ok(R"({"status":"joined","group_id":"12"})"));
  const qsizetype joinsBefore = peer.requestsTo(kJoin).size();
  dialog->join();
  ASSERT_TRUE(waitReplies(4));
  QCoreApplication::processEvents();
  EXPECT_EQ(peer.requestsTo(kJoin).size(), joinsBefore + 1);
  EXPECT_EQ(requested.size(), 1);
}

TEST_F(GroupJoinDialogTest, ClosingWhileLoadingOrJoiningEndsQuietly) {
  peer.route("GET", kPreview, delayed(ok(R"({"group_id":"12"})"), 40));
  auto loading = std::make_unique<GroupJoinDialog>(*api, kToken, i18n, nullptr);
  loading.reset();
  ASSERT_TRUE(waitReplies(++answered));
  auto dialog = open(ok(R"({"group_id":"12","name":"Hikers"})"));
  peer.route("POST", kJoin, delayed(ok(R"({"status":"joined","group_id":"12"})"), 40));
  dialog->join();
  dialog.reset();
  ASSERT_TRUE(waitReplies(3));
  QCoreApplication::processEvents();
  SUCCEED();
}

class GroupJoinDialogGallery : public GroupJoinDialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GroupJoinDialogGallery, ReadyAndFailedStates) {
  const bool dark = GetParam();
  saveThemePreference(dark ? ThemePreference::Dark : ThemePreference::Light);
  ThemeController theme;
  theme.apply();
  auto ready = open(ok(R"({"group_id":"12","name":"Weekend Hikers & Climbers","member_count":128,"need_approval":true})"));
  const QImage readyPicture = test::saveGalleryPicture(ready.get(), "group_join_dialog", dark, ready->sizeHint());
  auto failed = open(PeerResponse::envelope(4001));
  const QImage failedPicture =
      test::saveGalleryPicture(failed.get(), "group_join_dialog_invalid", dark, failed->sizeHint());
  EXPECT_FALSE(readyPicture.isNull());
  EXPECT_FALSE(failedPicture.isNull());
  qApp->setStyleSheet(QString());
  QSettings().remove(QStringLiteral("ui/theme"));
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, GroupJoinDialogGallery, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace pellumo::desktop::testing
