// The wheel over the drop-downs, spin boxes and sliders of the dialogs a signed-in user opens, each
// reached the way the program opens it: none of those controls holds a focus the user gave, so the
// wheel leaves every value as it was and nothing reaches the service.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/engine/message_rows.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/moments_wiring.h"
#include "desktop/channels/channel_create_dialog.h"
#include "desktop/chat/dialogs/remind_dialog.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/window/main_window.h"
#include "desktop/moments/moment_compose_dialog.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/ui/wheel_guard.h"
#include "desktop/wallet/coin_form_dialog.h"
#include "desktop/wallet/exchange_dialog.h"
#include "desktop/wallet/wallet_page.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/desktop/app/controller/wheel_turns.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

const QString kWheelGroup = QStringLiteral("g_78");

class DialogWheelTest : public ControllerTest {
 protected:
  AppController& signedIn() {
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    peer.route("GET", "/v1/wallet", PeerResponse::envelope(0, R"({"balance":"700","frozen":0})"));
    peer.route("GET", "/v1/wallet/exchange/apps",
               PeerResponse::envelope(0, R"({"apps":[{"app_id":"a1","name":"Arcade","min":1,"max":1000},)"
                                         R"({"app_id":"a2","name":"Bazaar","min":1,"max":1000}]})"));
    peer.route("GET", "/v1/groups/78/members",
               PeerResponse::envelope(0, R"({"members":[{"user_id":"10001","role":2},{"user_id":"20002","role":0},)"
                                         R"({"user_id":"20003","role":0}]})"));
    AppController& app = makeController();
    start();
    EXPECT_TRUE(waitMain());
    return app;
  }

  ChatPanel* showChat(const QString& convId) {
    mainWindow()->showConversation(convId);
    return mainWindow()->chatPanel();
  }

  // A received text in the one-to-one chat, so that its menu offers a reminder.
  void storeReceivedText(quint64 seq) {
    v1::Message message;
    message.set_conv_id(kChat.toStdString());
    message.set_conv_type(v1::CONV_SINGLE);
    message.set_seq(seq);
    message.set_sender_id("20002");
    message.set_client_msg_id("wheel-" + std::to_string(seq));
    message.set_send_time_ms(1'700'000'000'000);
    message.set_type(v1::MSG_TEXT);
    message.mutable_text()->set_text("lunch at noon");
    ASSERT_TRUE(engineHost()->store()->upsert(toStoredMessage(message, message.SerializeAsString())))
        << engineHost()->store()->lastError();
  }
};

// The visible dialog of that class, or null.
QDialog* shownDialogOf(const QMetaObject& kind) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(kind.cast(window));
    if (dialog != nullptr && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

TEST_F(DialogWheelTest, TheWheelOverADialogsControlsLeavesThemAndSendsNothing) {
  signedIn();
  MainWindow* window = mainWindow();
  ASSERT_NE(window, nullptr);
  // The group's members fill the red packet's count and its "exclusive to" list; a refresh of the
  // lists after sign-in drops a fetch still under way, so it is asked again until it lands.
  ASSERT_TRUE(TestPeer::waitFor([&] {
    titleCache()->ensureGroupMembers(kWheelGroup);
    return titleCache()->groupMemberIds(kWheelGroup).size() == 3;
  }));
  storeReceivedText(1);
  // Opening the chat marks the text read at the service: that write is done before any wheel turns.
  showChat(kChat);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/conversations/peer-read").isEmpty(); }));

  struct DialogCase {
    const char* name;
    const QMetaObject& kind;
    std::function<void()> open;
    // What the user did in the dialog before turning the wheel, or nothing.
    std::function<void(QDialog*)> prepare;
    int controls;  // the drop-downs, spin boxes and sliders it shows at least
  };
  auto selectExclusive = [](QDialog* dialog) {
    for (QComboBox* box : dialog->findChildren<QComboBox*>()) {
      const int exclusive = box->findData(QStringLiteral("exclusive"));
      if (exclusive >= 0) box->setCurrentIndex(exclusive);
    }
  };
  auto waitForApps = [](QDialog* dialog) {
    auto* apps = dialog->findChild<QComboBox*>();
    ASSERT_NE(apps, nullptr);
    ASSERT_TRUE(TestPeer::waitFor([apps] { return apps->count() == 2; }, 15000));
  };
  const DialogCase cases[] = {
      {"reminder", RemindDialog::staticMetaObject,
       [this] {
         ChatPanel* panel = mainWindow()->chatPanel();
         emit panel->messageList()->remindRequested(QStringLiteral("wheel-1"), true);
       },
       nullptr, 1},
      {"channel creation", ChannelCreateDialog::staticMetaObject, [window] { emit window->createChannelRequested(); },
       nullptr, 1},
      {"group red packet", CoinFormDialog::staticMetaObject,
       [this] { emit showChat(kWheelGroup)->coinRequested(kWheelGroup, true); }, nullptr, 2},
      {"exclusive group red packet", CoinFormDialog::staticMetaObject,
       [this] { emit showChat(kWheelGroup)->coinRequested(kWheelGroup, true); }, selectExclusive, 2},
      {"coin exchange", ExchangeDialog::staticMetaObject, [this] { me()->detail()->walletPage()->openExchange(); },
       waitForApps, 1},
      {"moment", MomentComposeDialog::staticMetaObject, [this] { moments()->composeMoment(); }, nullptr, 1},
  };

  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    int turned = 0;
    QStringList writes{QStringLiteral("(not turned)")};
    bool done = false;
    QObject tries;  // takes the timers still waiting with it
    // The reminder's dialog runs a loop of its own: the turns happen from a timer, for every dialog
    // alike, once the dialog shows.
    std::function<void(int)> turnOnceShown = [&](int triesLeft) {
      QPointer<QDialog> dialog = shownDialogOf(c.kind);
      if (dialog == nullptr) {
        if (triesLeft > 0) {
          QTimer::singleShot(20, &tries, [&turnOnceShown, triesLeft] { turnOnceShown(triesLeft - 1); });
        } else {
          done = true;
        }
        return;
      }
      if (c.prepare) c.prepare(dialog);
      QCoreApplication::processEvents();
      peer.clearRequests();
      for (QWidget* control : dialog->findChildren<QWidget*>()) {
        if (!wheelChangesValueOf(control) || !control->isVisible()) continue;
        const std::string before = controlValueOf(control).toStdString();
        turnWheelBackAndForthOver(control);
        EXPECT_EQ(controlValueOf(control).toStdString(), before) << control->metaObject()->className();
        ++turned;
      }
      QTest::qWait(100);
      writes = writeRequestsTo(peer);
      if (dialog) dialog->reject();
      done = true;
    };
    QTimer::singleShot(0, &tries, [&turnOnceShown] { turnOnceShown(250); });
    c.open();
    ASSERT_TRUE(TestPeer::waitFor([&] { return done; }, 10000));
    EXPECT_GE(turned, c.controls);
    EXPECT_TRUE(writes.isEmpty()) << writes.join(QStringLiteral(", ")).toStdString();
  }
}

}  // namespace
}  // namespace pellumo::desktop::test
