/*
 * Checks the chat lock at three levels: the plain helpers for format, minutes and error texts, the
 * request functions, and the widget that covers a locked chat. The request tests give a test peer
 * a canned reply, start a call and wait until its callback overwrites a start value that no reply
 * can produce. The gate tests need no peer: they type into the widget, count its submitted signal
 * and answer with setBusy() or fail() as its owner would.
 */
#include "desktop/security/chat_lock_gate.h"
#include "desktop/security/chat_lock_requests.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "tests/desktop/auth/auth_test_support.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop::testing {
namespace {

using test::englishTexts;

const QString kSix = QStringLiteral("123456");

// The last but one row holds six Arabic-Indic digits. QChar::isDigit() accepts those, so a check
// built on it would let them through. The newline row catches a pattern ending in $, which can
// match before a final line break.
TEST(ChatLockPassword, OnlySixAsciiDigitsWithNothingAround) {
  const struct {
    QString text;
    bool ok;
  } cases[] = {
      {kSix, true},
      {QStringLiteral("12345"), false},
      {QStringLiteral("1234567"), false},
      {QStringLiteral("12a456"), false},
      {QStringLiteral(" 123456"), false},
      {QStringLiteral("123456 "), false},
      {QStringLiteral("123456\n"), false},
      {QString::fromUtf8("١٢٣٤٥٦"), false},
      {QString(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isChatLockPassword(c.text), c.ok) << c.text.toStdString();
}

TEST(ChatLockPassword, LockoutMinutesCountStartedMinutes) {
  // Minutes round up and are at least 1: 60000 ms is one full minute, 60001 has started a second
  // and gives 2. Zero and negative times still give 1, so a text never promises a wait of 0
  // minutes.
  const qint64 cases[][2] = {{-5, 1}, {0, 1}, {60000, 1}, {60001, 2}, {90000, 2}, {120000, 2}, {120001, 3}};
  for (const auto& c : cases) EXPECT_EQ(lockoutMinutes(c[0]), c[1]) << c[0];
}

TEST(ChatLockPassword, ErrorTexts) {
  // The time matters for 2013 alone: 1001 and -1 ignore the milliseconds passed with them. 90000
  // ms reads as 2 minutes, and 0 ms takes the counted form for 1. A code without a text of its
  // own, such as 987654, falls back to that of 1003.
  const I18n& i18n = englishTexts();
  EXPECT_EQ(chatLockErrorText(i18n, 1001, 5), i18n.tr("chatlock.format_error"));
  EXPECT_EQ(chatLockErrorText(i18n, 2013, 0), i18n.trCount("chatlock.locked_wait", 1, {{"minutes", "1"}}));
  EXPECT_EQ(chatLockErrorText(i18n, 2013, 90000), i18n.tr("chatlock.locked_wait", {{"minutes", "2"}}));
  EXPECT_EQ(chatLockErrorText(i18n, -1, 90000), i18n.tr("common.network_error"));
  EXPECT_EQ(chatLockErrorText(i18n, 2012, 0), i18n.errorText(2012));
  EXPECT_EQ(chatLockErrorText(i18n, 987654, 0), i18n.tr("error.1003"));
}

class ChatLockRequests : public PeerTest {
 protected:
  // Receiver for the callbacks, which are dropped once it is gone. As a member of the derived
  // fixture it is destroyed before the members of PeerTest.
  QObject context;
};

TEST_F(ChatLockRequests, MalformedPasswordsAreRefusedAtOnceAndSendNothing) {
  const QString bad[] = {QStringLiteral("12345"), QStringLiteral("1234567"), QStringLiteral("12a456"),
                         QStringLiteral(" 123456"), QStringLiteral("123456 ")};
  for (const QString& password : bad) {
    // These locals are compared right after the calls with no waiting, so a refusal has to reach
    // the callback before the function returns. retry starts at -1 to show that the callback
    // really wrote the 0.
    int set = 0, disabled = 0, verified = 0;
    qint64 retry = -1;
    setChatLockPassword(*api, password, QString(), &context, [&set](int code) { set = code; });
    disableChatLock(*api, password, &context, [&disabled](int code) { disabled = code; });
    verifyChatLock(*api, password, &context, [&](int code, qint64 r) {
      verified = code;
      retry = r;
    });
    EXPECT_EQ(set, 1001);
    EXPECT_EQ(disabled, 1001);
    EXPECT_EQ(verified, 1001);
    EXPECT_EQ(retry, 0);
  }
  int changed = 0;
  // The new password is valid here, so the refusal comes from the old one. An empty old password
  // is a different case: it means that none is sent.
  setChatLockPassword(*api, kSix, QStringLiteral("12"), &context, [&changed](int code) { changed = code; });
  EXPECT_EQ(changed, 1001);
  int reset = 0;
  // A tab inside the code is refused, while a space is accepted and stripped, as the reset in the
  // next test shows.
  resetChatLock(*api, QStringLiteral("123\t456"), kSix, &context, [&reset](int code) { reset = code; });
  EXPECT_EQ(reset, 1001);
  // Gives a request sent by mistake time to arrive before the list is checked for being empty.
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
}

TEST_F(ChatLockRequests, BodiesOfTheWrites) {
  peer.route("PUT", "/v1/chat-lock", ok());
  peer.route("DELETE", "/v1/chat-lock", ok());
  peer.route("POST", "/v1/chat-lock/reset", refusal(2011));
  QList<int> codes;
  auto note = [&codes](int code) { codes.append(code); };
  // An empty old password leaves old_password out of the body altogether; the second call passes
  // one and the key appears.
  setChatLockPassword(*api, kSix, QString(), &context, note);
  setChatLockPassword(*api, QStringLiteral("654321"), kSix, &context, note);
  disableChatLock(*api, kSix, &context, note);
  resetChatLock(*api, QStringLiteral("123 456"), QStringLiteral("000111"), &context, note);
  ASSERT_TRUE(TestPeer::waitFor([&] { return codes.size() == 4; }));
  // Codes are appended as the replies come in, so this also expects the replies in the order of
  // the calls, with the refused reset last.
  EXPECT_EQ(codes, QList<int>({0, 0, 0, 2011}));
  const QList<PeerRequest> sent = realRequests();
  ASSERT_EQ(sent.size(), 4);
  // The bodies are compared byte for byte, so the order of the keys counts too. In the last one
  // the code typed as "123 456" goes out without its space.
  EXPECT_EQ(sent[0].body, QByteArray(R"({"password":"123456"})"));
  EXPECT_EQ(sent[1].body, QByteArray(R"({"old_password":"123456","password":"654321"})"));
  EXPECT_EQ(sent[2].method, QByteArray("DELETE"));
  EXPECT_EQ(sent[2].body, QByteArray(R"({"password":"123456"})"));
  EXPECT_EQ(sent[3].body, QByteArray(R"({"code":"123456","password":"000111"})"));
}

// Odd data still ends with code 0. A fraction is cut, so 1500.9 becomes 1500, and a field of the
// wrong type counts as missing: the string "90000" gives 0 and the string "true" gives false. An
// array in place of an object reads like an empty one.
TEST_F(ChatLockRequests, StatusReadsItsFieldsTolerantly) {
  const struct {
    QByteArray data;
    bool enabled;
    qint64 retry;
  } cases[] = {
      {"{}", false, 0},
      {R"({"enabled":true,"retry_after_ms":1500.9})", true, 1500},
      {R"({"enabled":"true","retry_after_ms":"90000"})", false, 0},
      {"[1,2]", false, 0},
  };
  for (const auto& c : cases) {
    peer.route("GET", "/v1/chat-lock", ok(c.data));
    int code = -5;
    ChatLockStatus status;
    loadChatLockStatus(*api, &context, [&](int k, const ChatLockStatus& s) {
      code = k;
      status = s;
    });
    ASSERT_TRUE(TestPeer::waitFor([&] { return code != -5; }));
    EXPECT_EQ(code, 0) << c.data.toStdString();
    EXPECT_EQ(status.enabled, c.enabled) << c.data.toStdString();
    EXPECT_EQ(status.retryAfterMs, c.retry) << c.data.toStdString();
  }
}

// Code 2013 makes verifyChatLock() follow up with a GET of the status to learn the wait. The 2012
// row offers a wait of 5 that must not be picked up, and in the fourth row the GET itself is
// refused: the caller still hears 2013, with a wait of 0.
TEST_F(ChatLockRequests, VerifyReadsTheRetryTimeOnlyWhenLockedOut) {
  struct Case {
    PeerResponse verify;
    PeerResponse status;
    int code;
    qint64 retry;
    int statusReads;
  };
  const Case cases[] = {
      {ok(), ok(), 0, 0, 0},
      {refusal(2012), ok(R"({"retry_after_ms":5})"), 2012, 0, 0},
      {refusal(2013), ok(R"({"enabled":true,"retry_after_ms":90000})"), 2013, 90000, 1},
      {refusal(2013), refusal(1003), 2013, 0, 1},
      {dropped(), ok(), -1, 0, 0},
  };
  for (const Case& c : cases) {
    // The request log is emptied for each case, because the number of status reads is counted per
    // case.
    peer.clearRequests();
    peer.route("POST", "/v1/chat-lock/verify", c.verify);
    peer.route("GET", "/v1/chat-lock", c.status);
    int code = -5;
    qint64 retry = -1;
    verifyChatLock(*api, kSix, &context, [&](int k, qint64 r) {
      code = k;
      retry = r;
    });
    ASSERT_TRUE(TestPeer::waitFor([&] { return code != -5; }));
    // The callback may already have run when a needless status read arrives, so the count waits a
    // little longer.
    settle();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(retry, c.retry);
    EXPECT_EQ(peer.requestsTo("/v1/chat-lock").size(), c.statusReads);
  }
}

// The first context dies after the call but before the reply is handled, the second is null from
// the start. Both requests still reach the peer; just the callbacks are dropped.
TEST_F(ChatLockRequests, AGoneOrMissingContextHearsNothing) {
  peer.route("POST", "/v1/chat-lock/verify", ok());
  bool called = false;
  auto gone = std::make_unique<QObject>();
  verifyChatLock(*api, kSix, gone.get(), [&called](int, qint64) { called = true; });
  gone.reset();
  verifyChatLock(*api, kSix, nullptr, [&called](int, qint64) { called = true; });
  ASSERT_TRUE(waitRequests(2));
  settle();
  EXPECT_FALSE(called);
}

// ---- the gate ----

class ChatLockGateTest : public ::testing::Test {
 protected:
  // The two children stand for the controls behind the gate. The host owns them, and it is shown
  // so that focus and key events work as in a real window.
  void SetUp() override {
    test::qtApp();
    host.resize(500, 400);
    composer = new QLineEdit(&host);
    button = new QPushButton(QStringLiteral("Call"), &host);
    button->move(0, 40);
    host.show();
  }
  ChatLockGate* gate(const QString& title = QStringLiteral("Ann")) {
    return new ChatLockGate(&host, QStringLiteral("s_1_2"), title, englishTexts());
  }
  QWidget host;
  QLineEdit* composer = nullptr;
  QPushButton* button = nullptr;
};

TEST_F(ChatLockGateTest, TheSixthDigitSubmitsOnceAndShorterInputWaits) {
  ChatLockGate* g = gate();
  QSignalSpy spy(g, &ChatLockGate::submitted);
  // Five digits followed by Return and a click on OK neither submit nor show an error: short input
  // simply waits. The sixth digit then submits with no further key.
  QTest::keyClicks(g->passwordField(), QStringLiteral("12345"));
  QTest::keyClick(g->passwordField(), Qt::Key_Return);
  g->okButton()->click();
  EXPECT_EQ(spy.count(), 0);
  EXPECT_TRUE(g->shownError().isEmpty());
  QTest::keyClick(g->passwordField(), Qt::Key_6);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("s_1_2"));
  EXPECT_EQ(spy.at(0).at(1).toString(), kSix);
  // Busy: nothing more goes out.
  g->setBusy(false);
  // Return and OK are both tried while the gate is busy, and the count has to stay at the one
  // submission from before.
  g->setBusy(true);
  QTest::keyClick(g->passwordField(), Qt::Key_Return);
  g->okButton()->click();
  EXPECT_EQ(spy.count(), 1);

  // A failure empties the field and enables it again, so the next attempt starts from nothing. An
  // empty text clears the message shown earlier.
  g->fail(QStringLiteral("Wrong"));
  EXPECT_EQ(g->shownError(), QStringLiteral("Wrong"));
  EXPECT_TRUE(g->passwordField()->text().isEmpty());
  EXPECT_TRUE(g->passwordField()->isEnabled());
  g->fail(QString());
  EXPECT_TRUE(g->shownError().isEmpty());
  // Letters can't be typed.
  QTest::keyClicks(g->passwordField(), QStringLiteral("12ab34"));
  // The field was emptied by fail(), so the exact text shows that the letters were dropped one by
  // one and the digits around them kept.
  EXPECT_EQ(g->passwordField()->text(), QStringLiteral("1234"));
}

TEST_F(ChatLockGateTest, CoversTheHostKeepsTabInsideAndReleasesOnRemoval) {
  ChatLockGate* g = gate();
  // The host is resized after the gate was made, so the gate has to follow its size and not just
  // copy it once.
  host.resize(640, 480);
  EXPECT_EQ(g->geometry(), host.rect());
  EXPECT_FALSE(composer->isEnabled());
  EXPECT_FALSE(button->isEnabled());
  host.activateWindow();
  g->passwordField()->setFocus();
  // Tab and Backtab alternate, so focus is pushed out in both directions. Having no focus widget
  // is accepted; one outside the gate is not.
  for (int i = 0; i < 20; ++i) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : g->passwordField(),
                    i % 2 ? Qt::Key_Backtab : Qt::Key_Tab);
    QWidget* focus = host.focusWidget();
    ASSERT_TRUE(focus == nullptr || g->isAncestorOf(focus)) << i;
  }
  // Keys sent straight to the covered field must be ignored too, since it is disabled and not
  // merely hidden from view.
  QTest::keyClicks(composer, QStringLiteral("hi"));
  EXPECT_TRUE(composer->text().isEmpty());

  composer->setEnabled(true);  // enabled by someone else meanwhile
  button->setEnabled(true);
  button->setEnabled(false);  // and this one disabled by its owner: it stays so
  removeChatLockGate(&host);
  EXPECT_EQ(findChatLockGate(&host), nullptr);
  // A second removal finds no gate and has to do nothing.
  removeChatLockGate(&host);
  EXPECT_TRUE(composer->isEnabled());
  QTest::keyClicks(composer, QStringLiteral("hi"));
  EXPECT_EQ(composer->text(), QStringLiteral("hi"));
}

// The gate sits in a child of the host, so a search from the host must miss it and one from its
// direct parent must find it. Otherwise a gate deeper in the window would be taken for the host's
// own.
TEST_F(ChatLockGateTest, OnlyADirectChildCountsAndTheTitleStaysPlain) {
  auto* inner = new QWidget(&host);
  new ChatLockGate(inner, QStringLiteral("g_1"), QStringLiteral("<b>x</b>"), englishTexts());
  EXPECT_EQ(findChatLockGate(&host), nullptr);
  ChatLockGate* nested = findChatLockGate(inner);
  ASSERT_NE(nested, nullptr);
  // Stays false if no label holds the raw title, so a missing title fails as well. With Qt's
  // automatic text format the tags would be rendered as bold.
  bool plain = false;
  for (QLabel* label : nested->findChildren<QLabel*>()) {
    if (label->text().contains(QStringLiteral("<b>x</b>"))) plain = label->textFormat() == Qt::PlainText;
  }
  EXPECT_TRUE(plain);
  EXPECT_EQ(findChatLockGate(nullptr), nullptr);
  removeChatLockGate(nullptr);
}

}  // namespace
}  // namespace pellumo::desktop::testing
