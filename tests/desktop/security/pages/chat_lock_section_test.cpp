/*
 * Checks the section that sets, changes, disables and resets the chat lock password. The section
 * reads its status when constructed, and that status decides whether the current password is asked
 * for and what the main button says. Entries are checked locally before anything is sent; after a
 * successful answer the section updates its own state and message. The cases read the message
 * text, the changed signal and the bodies the peer received.
 */
#include "desktop/security/pages/chat_lock_section.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "desktop/security/code_reset_dialog.h"
#include "tests/desktop/auth/auth_test_support.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop::testing {
namespace {

using test::englishText;
using test::englishTexts;


class ChatLockSectionTest : public PeerTest {
 protected:
  // Builds a section whose first status read gets the given JSON. The route has to be in place
  // before construction, because the constructor sends the request.
  std::unique_ptr<ChatLockSection> section(const QByteArray& status) {
    peer.route("GET", "/v1/chat-lock", ok(status));
    auto s = std::make_unique<ChatLockSection>(*api, englishTexts());
    // Answers the confirmation without a window and counts how often it was asked.
    s->confirmDisable = [this](QWidget*, const QString&, const QString&) {
      ++asked;
      return confirmAnswer;
    };
    // The status read at construction is answered before the test goes on.
    EXPECT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/chat-lock").isEmpty(); }));
    settle();
    // Only an enabled status changes something that can be waited for. The match is on the exact
    // text, so a status must be written without a space after the colon.
    if (status.contains(R"("enabled":true)")) {
      EXPECT_TRUE(TestPeer::waitFor([&] { return s->isEnabledState(); }));
    }
    return s;
  }
  bool confirmAnswer = true;
  int asked = 0;
};

TEST_F(ChatLockSectionTest, ALockoutIsShownWithTheStatus) {
  auto s = section(R"({"enabled":true,"retry_after_ms":90000})");
  EXPECT_TRUE(s->isEnabledState());
  EXPECT_TRUE(s->isCurrentFieldShown());
  // 90000 ms is a minute and a half, shown as 2 minutes.
  EXPECT_EQ(s->messageText(), englishTexts().tr("chatlock.locked_wait", {{"minutes", "2"}}));
  EXPECT_EQ(s->setButton()->text(), englishText("chatlock.change"));
  // A later plain reload keeps the message.
  peer.route("GET", "/v1/chat-lock", ok(R"({"enabled":true})"));
  s->reload();
  settle();
  EXPECT_EQ(s->messageText(), englishTexts().tr("chatlock.locked_wait", {{"minutes", "2"}}));
}

// A status without an enabled key reads as off, so no current password is asked for.
TEST_F(ChatLockSectionTest, AFirstSetSendsNoOldPasswordAndChecksInOrder) {
  auto s = section("{}");
  EXPECT_FALSE(s->isCurrentFieldShown());
  EXPECT_EQ(s->setButton()->text(), englishText("chatlock.set"));
  // This pair is both too short and different; the format error winning shows that format is
  // checked before equality.
  s->submitPassword(QString(), QStringLiteral("12345"), QStringLiteral("99999"));
  EXPECT_EQ(s->messageText(), englishText("chatlock.format_error"));
  s->submitPassword(QString(), QStringLiteral("123456"), QStringLiteral("123457"));
  EXPECT_EQ(s->messageText(), englishText("chatlock.mismatch"));
  settle();
  EXPECT_TRUE(peer.requestsTo("/v1/chat-lock").size() == 1);  // the status read only

  peer.route("PUT", "/v1/chat-lock", ok());
  QSignalSpy changed(s.get(), &ChatLockSection::changed);
  s->newField()->setText(QStringLiteral("123456"));
  s->confirmField()->setText(QStringLiteral("123456"));
  s->setButton()->click();
  ASSERT_TRUE(TestPeer::waitFor([&] { return changed.count() == 1; }));
  EXPECT_TRUE(changed.at(0).at(0).toBool());
  EXPECT_EQ(s->messageText(), englishText("chatlock.set_done"));
  // Without a current password the old_password key is left out, not sent empty.
  EXPECT_EQ(peer.requestsTo("/v1/chat-lock").last().body, QByteArray(R"({"password":"123456"})"));
  // The section now counts as enabled without another status read, so the next change will ask for
  // the current password.
  EXPECT_TRUE(s->isCurrentFieldShown());
  EXPECT_TRUE(s->newField()->text().isEmpty());
}

TEST_F(ChatLockSectionTest, AChangeSendsTheCurrentPassword) {
  auto s = section(R"({"enabled":true})");
  // The new pair is fine, so the short current password alone stops this.
  s->submitPassword(QStringLiteral("12"), QStringLiteral("654321"), QStringLiteral("654321"));
  EXPECT_EQ(s->messageText(), englishText("chatlock.current_required"));
  peer.route("PUT", "/v1/chat-lock", ok());
  s->submitPassword(QStringLiteral("111111"), QStringLiteral("654321"), QStringLiteral("654321"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return s->messageText() == englishText("chatlock.changed"); }));
  EXPECT_EQ(peer.requestsTo("/v1/chat-lock").last().body, QByteArray(R"({"old_password":"111111","password":"654321"})"));
}

// The order is local check, question, request. A missing password never reaches the question, and
// a declined question never reaches the peer.
TEST_F(ChatLockSectionTest, DisablingAsksFirstAndADeclineSendsNothing) {
  auto s = section(R"({"enabled":true})");
  s->disable(QString(), true);
  EXPECT_EQ(s->messageText(), englishText("chatlock.current_required"));
  EXPECT_EQ(asked, 0);
  confirmAnswer = false;
  s->disable(QStringLiteral("111111"), true);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(s->disableButton()->isEnabled());
  settle();
  // The one request is the status read from construction.
  EXPECT_EQ(peer.requestsTo("/v1/chat-lock").size(), 1);

  confirmAnswer = true;
  peer.route("DELETE", "/v1/chat-lock", ok());
  QSignalSpy changed(s.get(), &ChatLockSection::changed);
  s->disable(QStringLiteral("111111"), true);
  ASSERT_TRUE(TestPeer::waitFor([&] { return changed.count() == 1; }));
  EXPECT_FALSE(changed.at(0).at(0).toBool());
  EXPECT_EQ(s->messageText(), englishText("chatlock.disabled_done"));
  // Turning the lock off hides the current password field again, since there is nothing left to
  // confirm against.
  EXPECT_FALSE(s->isCurrentFieldShown());
}

TEST_F(ChatLockSectionTest, AResetClosesTheDialogAndTurnsTheLockOn) {
  auto s = section(R"({"enabled":true})");
  s->setResetTarget(QStringLiteral("ann@example.com"), false);
  s->openReset();
  // The dialog is deleted once the reset succeeds; QPointer turns null then, where a plain pointer
  // would dangle.
  QPointer<CodeResetDialog> dialog = s->resetDialog();
  ASSERT_NE(dialog, nullptr);
  peer.route("POST", "/v1/chat-lock/reset", refusal(2011));
  // Emitting the signal stands in for filling the form. A refusal is shown inside the dialog,
  // which stays open for another try.
  emit dialog->submitted(QStringLiteral("123 456"), QStringLiteral("654321"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !dialog->errorText().isEmpty(); }));
  EXPECT_EQ(dialog->errorText(), englishTexts().errorText(2011));

  peer.route("POST", "/v1/chat-lock/reset", ok());
  emit dialog->submitted(QStringLiteral("123456"), QStringLiteral("654321"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return s->messageText() == englishText("chatlock.reset_done"); }));
  // Deletion may come after the message appears, so it is waited for separately.
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.isNull(); }));
  EXPECT_TRUE(s->isEnabledState());
  EXPECT_EQ(peer.requestsTo("/v1/chat-lock/reset").last().body, QByteArray(R"({"code":"123456","password":"654321"})"));
}

}  // namespace
}  // namespace pellumo::desktop::testing
