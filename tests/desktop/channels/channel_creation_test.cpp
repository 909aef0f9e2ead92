// Creating a channel: the request, the dialog's checks and busy state, and the controller's flow.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "desktop/channels/channel_create_dialog.h"
#include "desktop/channels/channel_creation.h"
#include "desktop/channels/channel_creation_flow.h"
#include "tests/desktop/channels/channels_test_support.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerResponse;

// Each character lies outside the basic plane and takes two UTF-16 units, so astralText(64) has a
// QString size of 128. This separates counting characters from counting units.
QString astralText(int n) {
  QString s;
  for (int i = 0; i < n; ++i) s += QString::fromUcs4(U"\U0001F4E2", 1);
  return s;
}

TEST(CreateChannelRequest, BodyAndConversationIdRules) {
  test::PeerFixture fx;
  ASSERT_TRUE(fx.started);
  QObject context;
  // The name is trimmed. The username is trimmed, loses its @ and is lowercased, but it is sent
  // for the exact type "public" alone: "private" and "Public" both leave it out, and the type
  // itself goes out unchanged.
  const struct {
    const char* name;
    const char* type;
    const char* username;
    QByteArray body;
  } bodies[] = {
      {"  News  ", "public", " @My_Channel ", R"({"name":"News","type":"public","username":"my_channel"})"},
      {"News", "private", "ignored", R"({"name":"News","type":"private"})"},
      {"News", "Public", "abcde", R"({"name":"News","type":"Public"})"},
  };
  fx.peer.route("POST", "/v1/channels", PeerResponse::envelope(0, R"({"conv_id":"c_12"})"));
  for (const auto& b : bodies) {
    // Drops the previous case's request, so that at(0) below is the one just sent.
    fx.peer.clearRequests();
    // Marks that no answer has come yet; it differs from the codes expected here.
    int code = -5;
    QString convId;
    createChannel(*fx.api, b.name, b.type, b.username, &context, [&](int c, const QString& id) {
      code = c;
      convId = id;
    });
    ASSERT_TRUE(test::waitUntil([&] { return code != -5; }));
    EXPECT_EQ(fx.peer.requests().at(0).body, b.body);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(convId, QStringLiteral("c_12"));
  }

  // A valid id is a JSON string of "c_" and a positive number without a leading zero or anything
  // after it. Everything else becomes 1003, even though the server reported success. The server's
  // own error code, such as 4004, is passed on as it is.
  const struct {
    QByteArray reply;
    int code;
  } replies[] = {
      {PeerResponse::envelope(0, R"({"conv_id":"c_0"})").body, 1003},
      {PeerResponse::envelope(0, R"({"conv_id":"c_012"})").body, 1003},
      {PeerResponse::envelope(0, R"({"conv_id":"g_12"})").body, 1003},
      {PeerResponse::envelope(0, R"({"conv_id":12})").body, 1003},
      {PeerResponse::envelope(0, R"({"conv_id":"c_12\n"})").body, 1003},
      {PeerResponse::envelope(4004).body, 4004},
  };
  for (const auto& r : replies) {
    fx.peer.route("POST", "/v1/channels", PeerResponse::json(r.reply));
    int code = -5;
    // Starts non-empty so that the check below proves the callback delivered an empty id.
    QString convId = QStringLiteral("unset");
    createChannel(*fx.api, "N", "private", "", &context, [&](int c, const QString& id) {
      code = c;
      convId = id;
    });
    ASSERT_TRUE(test::waitUntil([&] { return code != -5; }));
    EXPECT_EQ(code, r.code) << r.reply.constData();
    EXPECT_TRUE(convId.isEmpty());
  }

  // No context, or one destroyed before the answer: no call.
  bool called = false;
  createChannel(*fx.api, "N", "private", "", nullptr, [&](int, const QString&) { called = true; });
  auto gone = std::make_unique<QObject>();
  createChannel(*fx.api, "N", "private", "", gone.get(), [&](int, const QString&) { called = true; });
  gone.reset();
  // Leaves time for late answers to arrive, so that an unwanted call would be noticed.
  test::settle(200);
  EXPECT_FALSE(called);
}

class ChannelCreateDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { dialog = std::make_unique<ChannelCreateDialog>(test::channelTexts(), nullptr); }
  std::unique_ptr<ChannelCreateDialog> dialog;
};

TEST_F(ChannelCreateDialogTest, StartsPrivateWithTheUsernameHidden) {
  EXPECT_EQ(dialog->objectName(), QStringLiteral("channelCreateDialog"));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("New Channel"));
  EXPECT_FALSE(dialog->usernameShown());
  EXPECT_EQ(dialog->typeBox()->currentData().toString(), QStringLiteral("private"));
  // The field counts UTF-16 units, while the name limit is 64 characters. A limit of 128 lets 64
  // two-unit characters in, and submit() does the exact check.
  EXPECT_EQ(dialog->nameEdit()->maxLength(), 128);
  // Usernames are plain Latin text and stay left to right even when the interface runs the other
  // way.
  EXPECT_EQ(dialog->usernameEdit()->layoutDirection(), Qt::LeftToRight);
  dialog->setPublic(true);
  EXPECT_TRUE(dialog->usernameShown());
}

TEST_F(ChannelCreateDialogTest, ChecksInOrder) {
  QSignalSpy submitted(dialog.get(), &ChannelCreateDialog::submitted);
  // The first row has both a blank name and a short username, and the name's error must win. The
  // limits are tested one step outside: 65 characters for the name and 4 for the username.
  const struct {
    QString name;
    bool isPublic;
    QString username;
    const char* error;
  } cases[] = {
      {QStringLiteral("   "), true, QStringLiteral("x"), "Channel name cannot be empty"},
      {QString(65, u'n'), false, QString(), "Channel name max 64 characters"},
      {QStringLiteral("News"), true, QStringLiteral("abcd"), "Username must be 5–32 characters, start with a letter, and use only letters, digits and underscores"},
      {QStringLiteral("News"), true, QStringLiteral("1abcde"), "Username must be 5–32 characters, start with a letter, and use only letters, digits and underscores"},
      {QStringLiteral("News"), true, QStringLiteral("abc-de"), "Username must be 5–32 characters, start with a letter, and use only letters, digits and underscores"},
  };
  for (const auto& c : cases) {
    dialog->setName(c.name);
    dialog->setPublic(c.isPublic);
    dialog->setUsername(c.username);
    dialog->submit();
    EXPECT_EQ(dialog->shownError(), QString::fromUtf8(c.error)) << c.name.toStdString();
    // A rejected form must not enter the busy state, or the user could not correct it.
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_TRUE(dialog->createButton()->isEnabled());
  }
  EXPECT_TRUE(submitted.isEmpty());
  // Changing the type hides the error line.
  dialog->setPublic(false);
  EXPECT_TRUE(dialog->shownError().isEmpty());
}

TEST_F(ChannelCreateDialogTest, SubmitsTrimmedAndNormalisedThenWaits) {
  QSignalSpy submitted(dialog.get(), &ChannelCreateDialog::submitted);
  // Exactly at the limit: 64 characters pass although they take up 128 units.
  dialog->setName(astralText(64));
  // Typed while the type is private, so the third signal argument must be empty.
  dialog->setUsername(QStringLiteral("whatever"));
  dialog->submit();
  ASSERT_EQ(submitted.size(), 1);
  EXPECT_EQ(submitted.at(0).at(0).toString(), astralText(64));
  EXPECT_EQ(submitted.at(0).at(1).toString(), QStringLiteral("private"));
  EXPECT_TRUE(submitted.at(0).at(2).toString().isEmpty());

  // Waiting: nothing more is submitted, every control but cancel is locked.
  EXPECT_TRUE(dialog->isBusy());
  // The casts give the list a single element type, which the loop needs because the controls have
  // different classes.
  for (QWidget* w : {static_cast<QWidget*>(dialog->createButton()), static_cast<QWidget*>(dialog->nameEdit()),
                     static_cast<QWidget*>(dialog->typeBox()), static_cast<QWidget*>(dialog->usernameEdit())}) {
    EXPECT_FALSE(w->isEnabled());
  }
  // Neither a direct call nor the Return key may send a second request while the first is open.
  dialog->submit();
  QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
  EXPECT_EQ(submitted.size(), 1);

  // An error from outside ends the wait and unlocks the form, so the same dialog can submit again.
  dialog->showError(QStringLiteral("Taken"));
  EXPECT_FALSE(dialog->isBusy());
  EXPECT_TRUE(dialog->createButton()->isEnabled());
  EXPECT_EQ(dialog->shownError(), QStringLiteral("Taken"));
  dialog->setName(QStringLiteral("  News  "));
  dialog->setPublic(true);
  dialog->setUsername(QStringLiteral("  @MY_CHANNEL "));
  dialog->createButton()->click();
  ASSERT_EQ(submitted.size(), 2);
  EXPECT_EQ(submitted.at(1).at(0).toString(), QStringLiteral("News"));
  EXPECT_EQ(submitted.at(1).at(1).toString(), QStringLiteral("public"));
  EXPECT_EQ(submitted.at(1).at(2).toString(), QStringLiteral("my_channel"));
  // An empty text clears the error line and also leaves the dialog ready.
  dialog->showError(QString());
  EXPECT_TRUE(dialog->shownError().isEmpty());
  EXPECT_FALSE(dialog->isBusy());
}

TEST(ChannelCreationFlow, FailureReturnsToTheDialogAndSuccessOpens) {
  test::PeerFixture fx;
  ASSERT_TRUE(fx.started);
  QWidget window;
  QObject controller;
  QStringList opened;
  // Held in a QPointer because the dialog deletes itself on closing, which the end of this case
  // relies on.
  QPointer<ChannelCreateDialog> dialog = startChannelCreation(*fx.api, test::channelTexts(), &window, &controller,
                                                               [&](const QString& convId) { opened << convId; });
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_EQ(dialog->parentWidget(), &window);

  fx.peer.route("POST", "/v1/channels", PeerResponse::envelope(4005));
  dialog->setName(QStringLiteral("News"));
  dialog->submit();
  // The end of the busy state is the sign that the error has come back. The dialog stays open and
  // nothing is opened.
  ASSERT_TRUE(test::waitUntil([&] { return !dialog->isBusy(); }));
  EXPECT_EQ(dialog->shownError(), test::channelTexts().errorText(4005));
  EXPECT_TRUE(opened.isEmpty());

  fx.peer.route("POST", "/v1/channels", PeerResponse::envelope(0, R"({"conv_id":"c_77"})"));
  // The name is still in the form, so the retry needs no new input.
  dialog->submit();
  ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }));
  EXPECT_EQ(opened, QStringList({"c_77"}));
  // Success closes the dialog, and the deletion that follows turns the pointer null.
  ASSERT_TRUE(test::waitUntil([&] { return !dialog; }));
}

TEST(ChannelCreationFlow, ACreationFinishingAfterTheDialogClosedStillOpens) {
  test::PeerFixture fx;
  ASSERT_TRUE(fx.started);
  QWidget window;
  QObject controller;
  QStringList opened;
  QPointer<ChannelCreateDialog> dialog = startChannelCreation(*fx.api, test::channelTexts(), &window, &controller,
                                                               [&](const QString& convId) { opened << convId; });
  PeerResponse slow = PeerResponse::envelope(0, R"({"conv_id":"c_78"})");
  // Holds the answer back for 200 ms so that the dialog is rejected before it arrives.
  slow.delayMs = 200;
  fx.peer.route("POST", "/v1/channels", slow);
  dialog->setName(QStringLiteral("News"));
  dialog->submit();
  // Closing the dialog does not cancel the creation. The channel will exist on the server, so the
  // answer must still reach the callback while the controller lives.
  dialog->reject();
  ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }));
  EXPECT_EQ(opened, QStringList({"c_78"}));
}

}  // namespace
}  // namespace pellumo::desktop
