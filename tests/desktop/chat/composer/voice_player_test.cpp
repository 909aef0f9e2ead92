/*
 * Checks the order in which VoicePlayer reports its changes, using a fake backend that ends or
 * fails on demand. play() takes a key and a file path, stateChanged carries the key whose state
 * changed, and the current key is empty when nothing plays. Listeners can rely on hearing that the
 * old key stopped before the new one starts, and on a failure coming after the stop it causes.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "desktop/chat/composer/voice_player.h"
#include "tests/desktop/chat/composer/composer_test_support.h"
#include "tests/desktop/chat/composer/fake_voice_backends.h"

namespace pellumo::desktop {
namespace {

class VoicePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    auto backend = std::make_unique<test::FakeVoicePlayback>();
    // The raw pointer is taken before the move; from then on the player owns the backend, so fake_
    // is valid only as long as player_ lives.
    fake_ = backend.get();
    player_ = std::make_unique<VoicePlayer>(nullptr, std::move(backend));
  }

  static QStringList keys(const QSignalSpy& spy) {
    QStringList out;
    for (const QList<QVariant>& args : spy) out.append(args.at(0).toString());
    return out;
  }

  test::FakeVoicePlayback* fake_ = nullptr;
  std::unique_ptr<VoicePlayer> player_;
};

TEST_F(VoicePlayerTest, PlayingBWhileAPlaysStopsAFirst) {
  QSignalSpy changed(player_.get(), &VoicePlayer::stateChanged);
  player_->play(QStringLiteral("A"), QStringLiteral("/tmp/a.ogg"));
  player_->play(QStringLiteral("B"), QStringLiteral("/tmp/b.ogg"));
  // Three reports: A starts, A stops, B starts. The extra parentheses keep the commas inside the
  // braces from splitting the macro's arguments.
  EXPECT_EQ(keys(changed), (QStringList{QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("B")}));
  EXPECT_EQ(player_->currentKey(), QStringLiteral("B"));
  EXPECT_EQ(fake_->played, (QStringList{QStringLiteral("/tmp/a.ogg"), QStringLiteral("/tmp/b.ogg")}));
}

TEST_F(VoicePlayerTest, ReplayingTheCurrentKeyReportsItTwice) {
  player_->play(QStringLiteral("A"), QStringLiteral("/tmp/a.ogg"));
  // Attached after the first play, so it counts only the replay: one report for the stop and one
  // for the new start.
  QSignalSpy changed(player_.get(), &VoicePlayer::stateChanged);
  player_->play(QStringLiteral("A"), QStringLiteral("/tmp/a.ogg"));
  EXPECT_EQ(keys(changed), (QStringList{QStringLiteral("A"), QStringLiteral("A")}));
}

TEST_F(VoicePlayerTest, EndOfMediaAndStopClearTheKey) {
  player_->play(QStringLiteral("A"), QStringLiteral("/tmp/a.ogg"));
  QSignalSpy changed(player_.get(), &VoicePlayer::stateChanged);
  fake_->finish();
  EXPECT_TRUE(player_->currentKey().isEmpty());
  EXPECT_EQ(keys(changed), QStringList{QStringLiteral("A")});
  player_->stop();
  EXPECT_EQ(changed.size(), 1) << "stop with nothing playing says nothing";
}

// Runs once with the failure arriving later and once with it arriving inside play(). Only the last
// two entries are compared, because the start can add an "sK" of its own in front of them.
TEST_F(VoicePlayerTest, FailureReportsTheStopBeforeTheFailure) {
  for (const bool atOnce : {false, true}) {
    fake_->failAtOnce = atOnce;
    QList<QString> order;
    auto c1 = QObject::connect(player_.get(), &VoicePlayer::stateChanged, [&](const QString& k) { order.append(u's' + k); });
    auto c2 = QObject::connect(player_.get(), &VoicePlayer::failed, [&](const QString& k) { order.append(u'f' + k); });
    player_->play(QStringLiteral("K"), QStringLiteral("/tmp/missing.ogg"));
    if (!atOnce) fake_->fail();
    EXPECT_EQ(order.mid(order.size() - 2), (QList<QString>{QStringLiteral("sK"), QStringLiteral("fK")})) << atOnce;
    EXPECT_TRUE(player_->currentKey().isEmpty());
    // The lambdas hold a reference to this round's list, so they must be disconnected before it
    // goes out of scope.
    QObject::disconnect(c1);
    QObject::disconnect(c2);
  }
}

}  // namespace
}  // namespace pellumo::desktop
