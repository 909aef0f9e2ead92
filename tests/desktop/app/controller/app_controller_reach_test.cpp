// What a signed-in user reaches through the real controller: each feature is driven from the
// widget the user touches, against the local test peer, and its effect is looked at where it shows.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QNetworkInformation>
#include <QStackedWidget>
#include <QTest>

#include <memory>

#include "core/engine/chat_engine.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/capture_wiring.h"
#include "desktop/app/controller/notes_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/app/controller/shell_wiring.h"
#include "desktop/settings/hotkey_settings.h"
#include "desktop/settings/local_preferences.h"
#include "desktop/ui/connection_notice_bar.h"
#include "desktop/app/shell/global_hotkeys.h"
#include "desktop/app/shell/tray_icon.h"
#include "desktop/chat/actions/chat_panel_parts.h"
#include "desktop/chat/actions/chat_window.h"
#include "desktop/chat/actions/pin_bar.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/composer/qt_voice_capture.h"
#include "desktop/chat/composer/voice_record_bar.h"
#include "desktop/chat/items/link_opener.h"
#include "desktop/chat/items/message_links.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/contacts/new_friends_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/groups/group_manager.h"
#include "desktop/groups/invite/group_join_dialog.h"
#include "desktop/groups/panel/group_info_panel.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/network_watch.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/main/window/main_window.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

// The conversation id of the group; the REST paths for the same group carry only its number, as in
// /v1/groups/77.
const QString kReachGroup = QStringLiteral("g_77");

// Records what would have gone to the browser; `starts` false is a desktop where no browser starts.
class RecordingOpener : public LinkOpener {
 public:
  explicit RecordingOpener(QList<QUrl>* opened, bool starts = true) : opened_(opened), starts_(starts) {}
  // The result is reported before this returns, so a test can look at the toast for a failed start
  // right after it emitted the click.
  void openInBrowser(const QUrl& url, UrlLauncher::Done done) override {
    opened_->append(url);
    done(starts_);
  }

 private:
  // Borrowed from the test, which reads it after each click; no link may be opened through this
  // object once that list is gone.
  QList<QUrl>* opened_;
  bool starts_;
};

// The peer knows one direct chat and one group before anyone signs in, so each test finds both
// conversations. Answers that a test needs during sign-in must be routed before it calls
// signedIn().
class AppControllerReach : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // The conversation list gives only ids, types and versions; the group's name and member count
    // come from the second route, so a title such as "Team(3)" needs both answers.
    peer.route("GET", "/v1/conversations",
               PeerResponse::envelope(0, R"({"conversations":[{"conv_id":"s_10001_20002","conv_type":1,"version":1},)"
                                         R"({"conv_id":"g_77","conv_type":2,"version":1}],"has_more":false})"));
    peer.route("GET", "/v1/groups/mine",
               PeerResponse::envelope(0, R"({"groups":[{"conv_id":"g_77","name":"Team","member_count":3}]})"));
  }

  void TearDown() override {
    // These settings are static and would carry over into the next test in the same process, so
    // they go back to their defaults here, whether or not the test changed them.
    MessageListView::setChatFontSize(QStringLiteral("standard"));
    ChatInput::setChatFontSize(QStringLiteral("standard"));
    MessageListView::setEmojiAutoplay(true);
    ChatPanel::setCaptureStarter({});
    ControllerTest::TearDown();
  }

  // Signs in from a saved session instead of the login form: the stored tokens a and r are
  // exchanged for a2 and r2 by the refresh route, which has to exist before the start.
  AppController& signedIn() {
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    return startOnline();
  }

  // Shows the conversation in the main window and waits for `rows` rows after pushing a message.
  ChatPanel* showWithMessage(const QString& convId, const QString& text, int rows = 1) {
    mainWindow()->showConversation(convId);
    ChatPanel* panel = mainWindow()->chatPanel();
    EXPECT_TRUE(frames.pushMessage(frames.makeIncoming(convId.toStdString(), "20002", text.toStdString())));
    // The count must match exactly, so the default of one row expects a chat that was empty
    // before; a chat with earlier messages needs `rows` to include them.
    EXPECT_TRUE(TestPeer::waitFor([&] { return panel->messageList()->rowCount() == rows; }, 8000));
    return panel;
  }

  // Gives null when no text label exists, so callers assert on the result before they use it.
  static QLabel* firstText(ChatPanel* panel) {
    const auto labels = panel->messageList()->findChildren<QLabel*>(QStringLiteral("msgText"));
    return labels.isEmpty() ? nullptr : labels.first();
  }
};

TEST_F(AppControllerReach, ComposerOffersVoiceMessagesThroughTheAccountsRecorder) {
  signedIn();
  ASSERT_NE(chatBinder()->voiceRecorder, nullptr);
  mainWindow()->showConversation(kChat);
  ChatPanel* panel = mainWindow()->chatPanel();
  EXPECT_TRUE(panel->isVoiceMessageButtonVisible());
  // Compares the objects themselves: the bar has to use the binder's recorder, not merely have one
  // of its own.
  EXPECT_EQ(panel->voiceBar()->recorder(), chatBinder()->voiceRecorder.data());
}

TEST_F(AppControllerReach, SendFriendRequestUnderARefusedMessageOpensTheUsersCardOnNewFriends) {
  signedIn();
  // With acknowledgements off the peer holds the message back, and the test decides how it is
  // answered.
  frames.setAckSends(false);
  mainWindow()->showConversation(kChat);
  ChatPanel* panel = mainWindow()->chatPanel();
  // Emitting the composer's signal takes the place of typing and sending, so the message goes
  // through the same connection as a user's.
  emit panel->input()->sendRequested(kChat, QStringLiteral("hi there"), QString(), {});
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.heldSends() == 1; }, 8000));
  // The held message is the last send frame the peer received; answering it with code 3001 is what
  // brings up the notice waited for below.
  ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_SEND_MSG).back(), 3001, std::string()));

  QLabel* notice = nullptr;
  ASSERT_TRUE(TestPeer::waitFor([&] {
    // Searched again on each pass, because the notice may not exist until the refusal has reached
    // the list, and may exist before it is shown.
    notice = panel->messageList()->findChild<QLabel*>(QStringLiteral("friendVerificationNotice"));
    return notice != nullptr && notice->isVisibleTo(panel);
  }, 8000));
  emit notice->linkActivated(QStringLiteral("verify"));

  NewFriendsPanel* newFriends = people()->newFriendsPanel();
  ASSERT_NE(newFriends, nullptr);
  EXPECT_EQ(mainWindow()->contactsStack()->currentWidget(), newFriends);
  EXPECT_TRUE(newFriends->isCardShown());
}

TEST_F(AppControllerReach, ClickedLinksOpenInTheBrowserOrTheJoinDialog) {
  signedIn();
  QList<QUrl> opened;
  // Set before the first click, so that no real browser is started and each address lands in the
  // list.
  chatBinder()->messageLinks().setOpener(std::make_unique<RecordingOpener>(&opened));

  ChatPanel* panel = showWithMessage(kChat, QStringLiteral("see https://example.com/a"));
  QLabel* text = firstText(panel);
  ASSERT_NE(text, nullptr);
  // The signal carries the address itself, so this one label can stand in for links its text does
  // not contain, as it does for the two further down.
  emit text->linkActivated(QStringLiteral("https://example.com/a"));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://example.com/a")));

  // The service's own group link is not a web page: it opens the join dialog.
  emit text->linkActivated(QStringLiteral("https://pellumo.com/g/abcdefgh23456723"));
  EXPECT_EQ(opened.size(), 1);
  // The count above shows that the browser was left out; the dialog may come later than the click,
  // so it is waited for.
  EXPECT_TRUE(TestPeer::waitFor([&] { return mainWindow()->findChild<GroupJoinDialog*>() != nullptr; }, 4000));
  // Other schemes go nowhere.
  emit text->linkActivated(QStringLiteral("file:///etc/passwd"));
  EXPECT_EQ(opened.size(), 1);
}

// A web link whose browser cannot be started, and a broken link of the application's own scheme,
// each say what happened in the chat they were clicked in; the broken one leaves the chat shown.
TEST_F(AppControllerReach, ClickedLinksThatCannotOpenSaySoInTheChat) {
  signedIn();
  QList<QUrl> opened;
  // The second argument makes the opener record the address and then report failure: one address
  // in the list and a toast in the chat are both expected.
  chatBinder()->messageLinks().setOpener(std::make_unique<RecordingOpener>(&opened, false));
  ChatPanel* panel = showWithMessage(kChat, QStringLiteral("see https://example.com/a"));
  QLabel* text = firstText(panel);
  ASSERT_NE(text, nullptr);
  emit text->linkActivated(QStringLiteral("https://example.com/a"));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(panel->toastText(), i18n.tr(QStringLiteral("common.browser_failed")));

  // The page is noted before the click, so that the check below notices a switch to any other
  // page.
  QWidget* shown = mainWindow()->mainStack()->currentWidget();
  emit text->linkActivated(QStringLiteral("pellumo://group/join?token=%21%21"));
  EXPECT_EQ(panel->toastText(), i18n.tr(QStringLiteral("channel.invite_invalid")));
  // Leaves time for a page change that would come after the click; without it the next checks
  // could pass too early.
  QTest::qWait(100);
  EXPECT_EQ(mainWindow()->mainStack()->currentWidget(), shown);
  EXPECT_EQ(mainWindow()->currentConversationId(), kChat);
  EXPECT_EQ(opened.size(), 1);
}

// The group's information panel, opened while its information is still on its way, names the
// group as its row and its chat do, not "Unnamed Group".
TEST_F(AppControllerReach, TheGroupPanelNamesTheGroupWhileItsInformationLoads) {
  signedIn();
  // The group's name has to be known from the group list first, since the panel cannot get it from
  // the answer held back below.
  ASSERT_TRUE(TestPeer::waitFor([&] { return titleCache()->convTitle(kReachGroup) == QStringLiteral("Team"); }, 8000));
  PeerResponse held = PeerResponse::envelope(0, R"({"id":"77","conv_id":"g_77","name":"Team","member_count":3})");
  // One minute is far longer than the 8 second waits here, so the answer does not come while the
  // panel is being checked.
  held.delayMs = 60000;
  peer.route("GET", "/v1/groups/77", held);
  mainWindow()->showConversation(kReachGroup);
  ChatPanel* chat = mainWindow()->chatPanel();
  emit chat->infoRequested(kReachGroup);
  auto* panel = qobject_cast<GroupInfoPanel*>(chat->sidePanel());
  ASSERT_NE(panel, nullptr);
  // The recorded request proves the panel has asked, and the empty id below proves it has no
  // answer yet; only with both does the name label show the loading state.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/groups/77").isEmpty(); }, 8000));
  EXPECT_TRUE(panel->manager()->info().id.isEmpty()) << "the information came already";
  EXPECT_EQ(panel->nameLabel()->text(), QStringLiteral("Team"));
  // Only the start is compared, because the chat's title may carry the member count, as in
  // "Team(3)".
  EXPECT_TRUE(chat->title().startsWith(QStringLiteral("Team"))) << chat->title().toStdString();
}

// Text typed in a group's composer survives clicks on that chat's own row after a message moved the
// row to the top: a click keeps the composer as it is, a double click takes the text along into the
// chat's own window, and leaving the chat shows it as the row's draft.
TEST_F(AppControllerReach, ClicksOnTheOpenChatsOwnRowNeverDropTheComposersText) {
  signedIn();
  mainWindow()->show();
  ConversationList* list = mainWindow()->conversationList();
  ASSERT_TRUE(TestPeer::waitFor([&] { return list->visibleIds().contains(kReachGroup); }, 8000));
  // The position is worked out anew for each click, since messages move the rows. Pending events
  // run first so that the layout is current, and an id that is not listed gives a null point.
  const auto rowCentre = [&](const QString& id) {
    QCoreApplication::processEvents();
    const int r = static_cast<int>(list->visibleIds().indexOf(id));
    return r < 0 ? QPoint() : list->visualItemRect(list->item(r)).center();
  };
  // The events carry times from this counter, so whether two clicks make a double click depends on
  // the test's numbers and not on how fast the machine runs.
  quint64 clock = 1000;
  // A click as the user makes it: pressed and let go, `after` ms after the last one.
  const auto clickRow = [&](const QString& id, quint64 after) {
    // With the clock at 1000, a click after 5000 presses at 6000, lets go at 6020 and leaves the
    // clock at 6040. A second click after 50 then presses at 6090, only 90 ms after the first
    // press, and so counts as a double click.
    clock += after;
    const QPoint at = rowCentre(id);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      // Qt reports the buttons still down after the event, so a release has none held although the
      // left button caused it.
      const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
      QMouseEvent event(type, QPointF(at), QPointF(list->viewport()->mapToGlobal(at)), Qt::LeftButton, held,
                        Qt::NoModifier);
      event.setTimestamp(clock);
      // Sent to the viewport, because that is the widget of an item view that receives the mouse,
      // and the point is in its coordinates.
      QApplication::sendEvent(list->viewport(), &event);
      clock += 20;
    }
  };
  const QString typed = QStringLiteral("half a thought");
  ChatPanel* panel = mainWindow()->chatPanel();
  // The service's list, newest message first.
  const auto listed = [&](int chatMs, int groupMs) {
    // Each number serves as both version and send time, so a later message also makes a newer
    // record: going from (2000, 1000) to (2000, 3000) renews the group and leaves the chat as it
    // was.
    peer.route("GET", "/v1/conversations",
               PeerResponse::envelope(0, QStringLiteral(
                   R"({"conversations":[{"conv_id":"s_10001_20002","conv_type":1,"version":%1,)"
                   R"("last_message":{"sender_id":"20002","send_time_ms":%1,"text":{"text":"first"}}},)"
                   R"({"conv_id":"g_77","conv_type":2,"version":%2,)"
                   R"("last_message":{"sender_id":"20002","send_time_ms":%2,"text":{"text":"meanwhile"}}}],"has_more":false})")
                   .arg(chatMs).arg(groupMs).toUtf8()));
  };

  // The chat gets a message first, then the group opens and text is typed.
  listed(2000, 1000);
  // The route is changed before the message is pushed, so a list fetched because of the message
  // already has the new order.
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "20002", "first")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return list->visibleIds().value(0) == kChat; }, 8000))
      << list->visibleIds().join(',').toStdString();
  clickRow(kReachGroup, 5000);
  ASSERT_EQ(mainWindow()->currentConversationId(), kReachGroup);
  // Typed key by key, so the composer goes through its own input handling as it would for a user.
  QTest::keyClicks(panel->input(), typed);
  // Someone writes in the group: its row goes to the top.
  listed(2000, 3000);
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kReachGroup.toStdString(), "20002", "meanwhile")));
  // The row must have moved before the next click; otherwise the click would not test a chat whose
  // row changed place while it was open.
  ASSERT_TRUE(TestPeer::waitFor([&] { return list->visibleIds().value(0) == kReachGroup; }, 8000));

  // The long gap keeps this a single click on the chat already open, which must neither reload the
  // composer nor open a window.
  clickRow(kReachGroup, 5000);
  EXPECT_EQ(mainWindow()->currentConversationId(), kReachGroup);
  EXPECT_EQ(panel->input()->toPlainText(), typed);

  // Clicked twice at once: the chat opens in its own window, with the text.
  clickRow(kReachGroup, 5000);
  // The first of the two clicks comes long after the one before it, so just this pair makes the
  // double click.
  clickRow(kReachGroup, 50);
  ChatWindow* window = mainWindow()->findChatWindow(kReachGroup);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->panel()->input()->toPlainText(), typed);
  window->close();
  QCoreApplication::processEvents();
  // Closing the separate window brings the group back into the main window, and the text has to
  // come back with it.
  ASSERT_TRUE(TestPeer::waitFor([&] { return mainWindow()->currentConversationId() == kReachGroup; }, 8000));
  EXPECT_EQ(panel->input()->toPlainText(), typed);

  // Another chat: the group's row shows the text as its draft, and it comes back with the group.
  clickRow(kChat, 5000);
  ASSERT_EQ(mainWindow()->currentConversationId(), kChat);
  // Read without waiting: switching to another chat must have stored the draft by the time the
  // click returns.
  EXPECT_EQ(QString::fromStdString(engineHost()->store()->draft(kReachGroup.toStdString())), typed);
  QLabel* preview = nullptr;
  QLabel* mark = nullptr;
  ASSERT_TRUE(TestPeer::waitFor([&] {
    const int r = static_cast<int>(list->visibleIds().indexOf(kReachGroup));
    // Row and labels are looked up on every pass, so a row widget replaced in the meantime is not
    // read through an old pointer; the null checks come before the text is compared.
    QWidget* row = r < 0 ? nullptr : list->itemWidget(list->item(r));
    preview = row ? row->findChild<QLabel*>(QStringLiteral("convPreview")) : nullptr;
    mark = row ? row->findChild<QLabel*>(QStringLiteral("convMention")) : nullptr;
    return preview && mark && preview->text() == typed;
  }, 8000)) << (preview ? preview->text().toStdString() : std::string("no row"));
  // The label named convMention also carries the draft mark, so its text is compared with the
  // translated word for a draft.
  EXPECT_EQ(mark->text(), i18n.tr(QStringLiteral("conv.draft")));
  clickRow(kReachGroup, 5000);
  EXPECT_EQ(panel->input()->toPlainText(), typed);

  // Typed in the group's own window while another chat shows: once the window closes, the group's
  // row shows the draft.
  clickRow(kChat, 5000);
  ASSERT_EQ(mainWindow()->currentConversationId(), kChat);
  ChatWindow* own = mainWindow()->openChatWindow(kReachGroup);
  ASSERT_NE(own, nullptr);
  // The new window has to start from the stored draft, as the main window's panel shows the other
  // chat now.
  ASSERT_EQ(own->panel()->input()->toPlainText(), typed);
  const QString more = typed + QStringLiteral(" more");
  QTest::keyClicks(own->panel()->input(), QStringLiteral(" more"));
  // Waits until the composer has no draft pending, so that the check after closing is about the
  // row learning of the text, not about text still to be saved.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !own->panel()->input()->isDraftPending(); }, 8000));
  own->close();
  ASSERT_TRUE(TestPeer::waitFor([&] { return mainWindow()->findChatWindow(kReachGroup) == nullptr; }, 8000));
  // The text changed in another window while the main window showed the other chat, so the row can
  // learn of it only from outside its own panel.
  ASSERT_TRUE(TestPeer::waitFor([&] { return list->itemById(kReachGroup).draft == more; }, 8000))
      << list->itemById(kReachGroup).draft.toStdString();
  clickRow(kReachGroup, 5000);
  EXPECT_EQ(panel->input()->toPlainText(), more);
  // Puts the shorter text back, because the remaining steps compare with `typed` again.
  panel->input()->setPlainText(typed);

  // Through the side search, which sets the shown chat aside while it is open.
  SidePaneSearch* search = mainWindow()->sidePaneSearch();
  search->openSearch();
  QTest::keyClicks(search->field(), QStringLiteral("Team"));
  // The search may rebuild the list, so the click waits until the group's row is there to be
  // found.
  ASSERT_TRUE(TestPeer::waitFor([&] { return list->visibleIds().contains(kReachGroup); }, 8000));
  clickRow(kReachGroup, 5000);
  EXPECT_EQ(mainWindow()->currentConversationId(), kReachGroup);
  EXPECT_EQ(panel->input()->toPlainText(), typed);
  // The field is emptied first, since the search closes only when nothing is left in it.
  search->field()->clear();
  search->closeSearchIfEmpty();

  // In the narrow window's list, which hides the chat until a row is clicked.
  mainWindow()->setListMode(true);
  clickRow(kReachGroup, 5000);
  // The click must leave the list mode as well as keep the text: the chat was only hidden, not
  // closed.
  EXPECT_FALSE(mainWindow()->isListMode());
  EXPECT_EQ(mainWindow()->currentConversationId(), kReachGroup);
  EXPECT_EQ(panel->input()->toPlainText(), typed);
}

// Where no microphone exists the voice-message button says so in the chat.
TEST_F(AppControllerReach, TheVoiceButtonWithoutAMicrophoneSaysSo) {
  // The message under test appears only without an input device, so a machine that has one cannot
  // run this test.
  if (QtVoiceCapture().hasDefaultInput()) GTEST_SKIP() << "this machine has a microphone";
  signedIn();
  mainWindow()->show();
  mainWindow()->showConversation(kChat);
  ChatPanel* panel = mainWindow()->chatPanel();
  ASSERT_TRUE(TestPeer::waitFor([&] { return panel->isVisible() && panel->isVoiceMessageButtonVisible(); }));
  QAbstractButton* voice = nullptr;
  // The button is found by its translated tooltip; a changed text key shows up as a null pointer
  // in the assertion below.
  for (QAbstractButton* b : panel->findChildren<QAbstractButton*>())
    if (b->toolTip() == i18n.tr(QStringLiteral("chat.voice_record"))) voice = b;
  ASSERT_NE(voice, nullptr);
  // A real mouse click, unlike the emitted signals elsewhere, which is why the window is shown and
  // the button waited for first.
  QTest::mouseClick(voice, Qt::LeftButton);
  EXPECT_TRUE(TestPeer::waitFor([&] { return panel->toastText() == i18n.tr(QStringLiteral("chat.voice_unavailable_app")); }));
  // The composer stays in place: a recording that could not begin must not leave the recording bar
  // there instead.
  EXPECT_TRUE(panel->isComposerVisible());
}

TEST_F(AppControllerReach, UnpinInThePinBarReachesTheGroupService) {
  peer.route("DELETE", "/v1/groups/77/pins/5", PeerResponse::envelope(0));
  signedIn();
  mainWindow()->showConversation(kReachGroup);
  PinBar* pins = chatPanelParts(mainWindow()->chatPanel()).pinBar;
  ASSERT_NE(pins, nullptr);
  // The bar asks first; this is the confirmed answer.
  emit pins->unpinRequested(5);
  EXPECT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/groups/77/pins/5").isEmpty(); }, 8000));
}

TEST_F(AppControllerReach, GroupChatHidesMemberNamesWhenTheGroupSwitchIsOff) {
  signedIn();
  // The switch is kept per account and group and is set before the message arrives, so the first
  // load already has to respect it.
  setShowGroupMemberNames(QStringLiteral("10001"), kReachGroup, false);
  showWithMessage(kReachGroup, QStringLiteral("from Bob"));
  const QList<MessageItem> hidden = chatBinder()->loadItems(kReachGroup, 0, 10, nullptr);
  // Taking the last item of an empty list is not allowed, so the test stops here if the message is
  // missing.
  ASSERT_FALSE(hidden.isEmpty());
  EXPECT_TRUE(hidden.last().hideSenderName);

  setShowGroupMemberNames(QStringLiteral("10001"), kReachGroup, true);
  // The switch was changed directly and not through the panel, so the binder is told of the change
  // before the items are loaded again.
  chatBinder()->onConversationChanged(kReachGroup);
  const QList<MessageItem> shown = chatBinder()->loadItems(kReachGroup, 0, 10, nullptr);
  EXPECT_FALSE(shown.last().hideSenderName);
}

TEST_F(AppControllerReach, SyncedSettingsSetTranslationTargetFontSizeAndEmojiAutoplay) {
  // Routed before the sign-in, so that the settings are there when the account's start asks for
  // them.
  peer.route("GET", "/v1/users/me/settings",
             PeerResponse::envelope(0, R"({"version":3,"settings":{"chat_font_size":"large","emoji_autoplay":false,)"
                                       R"("desktop_translation_target":"fr"}})"));
  peer.route("POST", "/v1/translate", PeerResponse::envelope(0, R"({"text":"bonjour"})"));
  signedIn();
  // The font size serves as the sign that the settings were applied; autoplay came in the same
  // answer and is read without another wait.
  ASSERT_TRUE(TestPeer::waitFor([&] { return MessageListView::chatFontSize() == QLatin1String("large"); }, 8000));
  EXPECT_FALSE(MessageListView::emojiAutoplay());

  ChatPanel* panel = showWithMessage(kChat, QStringLiteral("good morning"));
  EXPECT_EQ(panel->messageList()->property("chatFont").toString(), QStringLiteral("large"));
  const QString key = panel->messageList()->rowKeys().value(0);
  chatBinder()->requestTranslation(panel, key);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/translate").isEmpty(); }, 8000));
  // The request must name fr, the value of desktop_translation_target, which shows that the synced
  // setting got as far as the service call.
  EXPECT_TRUE(peer.requestsTo("/v1/translate").first().body.contains(R"("target_lang":"fr")"));
}

TEST_F(AppControllerReach, GroupTitleCarriesTheMemberCount) {
  signedIn();
  // Name and count come from the group list: "Team" and 3 make "Team(3)". They arrive after the
  // sign-in, hence the wait.
  ASSERT_TRUE(TestPeer::waitFor([&] { return mainWindow()->displayTitle(kReachGroup) == QLatin1String("Team(3)"); },
                                8000))
      << mainWindow()->displayTitle(kReachGroup).toStdString();
  // A direct chat has no member count, so its title must not contain an opening bracket.
  EXPECT_EQ(mainWindow()->displayTitle(kChat).contains(u'('), false);
}

TEST_F(AppControllerReach, StartedWithoutNetworkShowsWaitingForNetworkAtOnce) {
  // The steps of signedIn() are spelled out here because the watch must hear of the lost network
  // after the controller is made and before it starts.
  EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  AppControllerOptions o = options();
  o.watchNetwork = true;
  AppController& app = makeController(o);
  auto* watch = app.findChild<NetworkWatch*>();
  ASSERT_NE(watch, nullptr);
  // Called directly, so the result does not depend on the machine's real network; the local peer
  // can still be reached, and the notice rests on this report alone.
  watch->onReachabilityChanged(QNetworkInformation::Reachability::Disconnected);
  app.start();
  ASSERT_TRUE(waitMain());
  ConnectionNoticeBar* bar = app.connectionNoticeBar();
  ASSERT_NE(bar, nullptr);
  // Read as soon as the main window is there, with no wait, since the notice has to be right from
  // the first moment.
  EXPECT_EQ(bar->noticeKey(), QStringLiteral("conn.waiting_network"));
  EXPECT_TRUE(bar->isVisibleTo(mainWindow()));
}

TEST_F(AppControllerReach, ProfileChangeRenamesOwnMessages) {
  // The saved session says Ann and the service says Zed, so the two names can be told apart by the
  // letter in the avatar.
  peer.route("GET", "/v1/users/me", PeerResponse::envelope(0, R"({"id":"10001","nickname":"Zed"})"));
  frames.setAckSends(true);
  EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  startOnline();
  mainWindow()->showConversation(kChat);
  ChatPanel* panel = mainWindow()->chatPanel();
  emit panel->input()->sendRequested(kChat, QStringLiteral("mine"), QString(), {});
  QLabel* avatar = nullptr;
  ASSERT_TRUE(TestPeer::waitFor([&] {
    for (QLabel* label : panel->messageList()->findChildren<QLabel*>(QStringLiteral("msgAvatar"))) {
      // The property picks out the user's own message, as avatars of both sides share one object
      // name.
      if (label->property("mine").toBool()) avatar = label;
    }
    return avatar != nullptr;
  }, 8000));
  // The avatar shows the first letter of the name: A for Ann from the session, Z once the
  // profile's Zed has reached the row.
  EXPECT_TRUE(TestPeer::waitFor([&] { return avatar->property("avatarName").toString() == QLatin1String("Z"); }, 8000))
      << avatar->property("avatarName").toString().toStdString();
}

TEST_F(AppControllerReach, EscapeOnAnEmptyNarrowSearchFocusesTheConversationList) {
  signedIn();
  MainWindow* window = mainWindow();
  window->show();
  window->activateWindow();
  // A widget has keyboard focus only in the active window, so the window is activated before the
  // field is given focus.
  QApplication::setActiveWindow(window);
  window->setListMode(true);
  QLineEdit* field = window->searchField();
  field->setFocus();
  ASSERT_TRUE(TestPeer::waitFor([&] { return field->hasFocus(); }, 2000));
  QTest::keyClick(field, Qt::Key_Escape);
  // Focus may rest on the list itself or on a widget inside it; either lets the arrow keys go on
  // from there.
  EXPECT_TRUE(window->conversationList()->hasFocus() ||
              window->conversationList()->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(AppControllerReach, ChatReadInItsOwnWindowRaisesNoBalloon) {
  AppController& app = signedIn();
  TrayIcon* tray = app.shell().trayIcon();
  ASSERT_NE(tray, nullptr);
  ChatWindow* chat = mainWindow()->openChatWindow(kChat);
  ASSERT_NE(chat, nullptr);
  chat->show();
  chat->activateWindow();
  QApplication::setActiveWindow(chat);
  // The test depends on the chat window being the active one; without that, a missing balloon
  // would prove nothing about reading there.
  ASSERT_EQ(QApplication::activeWindow(), chat);

  ConversationItem row;
  row.id = kChat;
  row.title = QStringLiteral("Bob");
  row.preview = QStringLiteral("hello");
  ConversationItem other = row;
  other.id = kReachGroup;
  other.title = QStringLiteral("Team");
  // The first call sets the starting point with nothing unread. Then the chat goes from 0 to 2
  // without a balloon, as its window is active, and the group from 0 to 1 with one, which shows
  // that balloons do work here.
  app.shell().onConversationsUpdated({row, other});
  row.unread = 2;
  app.shell().onConversationsUpdated({row, other});
  EXPECT_TRUE(tray->lastConvId().isEmpty()) << "read in its own window";
  other.unread = 1;
  app.shell().onConversationsUpdated({row, other});
  EXPECT_EQ(tray->lastConvId(), kReachGroup);
  // The separate window outlives the account otherwise, and with it the fixture's texts.
  delete chat;
}

TEST_F(AppControllerReach, CaptureAndSettingsShowOnlyOnceTheirServicesArePluggedIn) {
  AppController& app = signedIn();
  MainWindow* window = mainWindow();
  window->showConversation(kChat);
  ChatPanel* panel = window->chatPanel();
  // Screen capture comes with the controller itself.
  EXPECT_TRUE(panel->isCaptureButtonVisible());
  // The favourites tab comes with the favourites page.
  EXPECT_TRUE(window->navButton(MainWindow::NavFavorites)->isVisibleTo(window));
  EXPECT_TRUE(window->navButton(MainWindow::NavDiscover)->isVisibleTo(window));

  const QString settings = i18n.tr(QStringLiteral("me.settings"));
  // The menu is shown each time before its entries are read, so the texts are those a user would
  // see at that moment, and hidden again so that it does not stay open.
  auto menuTexts = [&] {
    window->showNavMenu();
    QStringList texts;
    for (QAction* action : window->navMenu()->actions()) texts << action->text();
    window->navMenu()->hide();
    return texts;
  };
  // The settings window comes with the Me area at sign-in.
  EXPECT_TRUE(menuTexts().contains(settings));
  // The plus menu offers a note to write, which opens an editor.
  window->showPlusMenu();
  auto* plus = window->findChild<QMenu*>(QStringLiteral("plusMenu"));
  ASSERT_NE(plus, nullptr);
  QAction* writeNote = plus->findChild<QAction*>(QStringLiteral("plusWriteNote"));
  ASSERT_NE(writeNote, nullptr);
  EXPECT_NE(plus->findChild<QAction*>(QStringLiteral("plusGroupChat")), nullptr);
  plus->close();
  // Triggering the action does what choosing the entry does, and works although the menu is closed
  // already.
  writeNote->trigger();
  EXPECT_TRUE(TestPeer::waitFor([&] { return notes()->noteEditors().size() == 1; }, 8000));
  // Closes the editor opened above, so that the rest of the test has only the main window to deal
  // with.
  notes()->closeNoteEditors();

  // A capture service arrives: its button shows.
  int captures = 0;
  int settingsOpened = 0;
  // A starter that does nothing is enough for the button to count as served; being static, it is
  // taken back in TearDown.
  ChatPanel::setCaptureStarter([](const I18n&, QWidget*, QObject*, ChatPanel::CaptureCallbacks) {});
  ASSERT_NE(capture(), nullptr);
  // Replaces the real capture with a counter, so the hotkey can be tested without anything
  // covering the screen.
  capture()->hotkeyAction = [&captures] { ++captures; };
  app.shell().applyHotkeys(true);
  window->settingsOpener = [&settingsOpened](int) { ++settingsOpened; };
  // Going to the other chat and back makes the panel show its conversation anew, after the starter
  // was exchanged.
  window->showConversation(kReachGroup);
  window->showConversation(kChat);
  EXPECT_TRUE(panel->isCaptureButtonVisible());
  EXPECT_TRUE(menuTexts().contains(settings));
  // The hotkey is reported by hand, so no key has to be registered with or pressed on the desktop;
  // exactly one capture must follow.
  app.shell().onHotkey(HotkeyAction::Capture);
  EXPECT_EQ(captures, 1);
}

}  // namespace
}  // namespace pellumo::desktop::test
