// The call windows, the group call bar and the permission gate, offscreen over the real call
// services with fake media.
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWindow>

#include "desktop/calls/call_permissions.h"
#include "desktop/calls/call_window.h"
#include "desktop/calls/group_call_bar.h"
#include "desktop/calls/group_call_window.h"
#include "desktop/calls/video_view.h"
#include "desktop/ui/notify_preferences.h"
#include "tests/desktop/calls/call_window_fixture.h"
#include "tests/support/gallery.h"
#include "tests/support/virtual_display.h"

namespace pellumo::desktop::test {
namespace {

using pellumo::testing::TestPeer;

// Checks what the call windows, the group call bar and the permission gate show and do, reading
// the widgets back. A window test makes its window over controller or session, moves the call on
// through the fixture's helpers or the fake media's signals, then asks the window for texts,
// buttons, sizes and sounds, or the peer for the requests it got. Signals and pushes act at once,
// while requests and notice timers need a wait. The camera source and the permission hooks belong
// to the whole process, so TearDown resets them. The stacking test runs a second test as its child
// on an X server.
const QStringList kAllButtons{"voice", "answer_voice", "mute", "camera", "switch", "reject", "hangup", "accept"};

// The names come out in the order of kAllButtons, not in that of the window, so expected lists
// have to be written in that order too.
QStringList visibleButtons(const CallWindow& window) {
  QStringList out;
  for (const QString& name : kAllButtons)
    if (window.buttonVisible(name)) out.append(name);
  return out;
}

// Sends the close event by itself, so the window's answer can be read from it. Unlike
// QWidget::close this does not hide the widget; what the handler does with the call is the effect
// under test.
QString closeThrough(QWidget& window) {
  QCloseEvent event;
  QApplication::sendEvent(&window, &event);
  return event.isAccepted() ? QStringLiteral("accepted") : QStringLiteral("ignored");
}

// Builds a roster entry with one audio track (kind 0) and one video track (kind 1). A muted audio
// track marks the tile as muted, and an unmuted video track is what lets the tile take frames.
livekit::Participant member(const char* id, bool audioMuted, bool videoMuted) {
  livekit::Participant p;
  p.identity = QString::fromLatin1(id);
  p.sid = QStringLiteral("PA_") + p.identity;
  p.tracks = {livekit::TrackInfo{QStringLiteral("TA"), 0, audioMuted, 2},
              livekit::TrackInfo{QStringLiteral("TV"), 1, videoMuted, 1}};
  return p;
}

// ---- one-to-one window ----

using CallWindowTest = CallWindowFixture;

// One state of the window: enter brings the call there and the other fields say what the window
// must then show. An empty sound means that none is named.
struct StateRow {
  const char* name;
  std::function<void(CallWindowTest&)> enter;
  QStringList buttons;
  const char* statusKey;  // null: the duration
  const char* titleKey;
  int width;
  int verticalMargin;
  const char* sound;
  bool duration;
  bool remoteVideo;
};

TEST_F(CallWindowTest, EachStateShowsItsCellsStatusTitleSizeAndSound) {
  const std::vector<StateRow> rows = {
      {"dialling voice", [](CallWindowTest& t) { t.dial(false); }, {"mute", "hangup"}, "call.waiting", "call.voice", 300, 48, "ringback", false, false},
      {"dialling video", [](CallWindowTest& t) { t.dial(true); }, {"voice", "mute", "camera", "hangup"}, "call.waiting", "call.video", 400, 48, "ringback", false, true},
      {"ringing voice", [](CallWindowTest& t) { t.ring(false); }, {"reject", "accept"}, "call.voice", "call.voice", 300, 48, "ring", false, false},
      {"ringing video", [](CallWindowTest& t) { t.ring(true); }, {"answer_voice", "reject", "accept"}, "call.video", "call.video", 300, 24, "ring", false, false},
      {"connecting voice", [](CallWindowTest& t) { t.connecting(false); }, {"mute", "hangup"}, "call.connecting", "call.voice", 300, 48, "", false, false},
      {"active video", [](CallWindowTest& t) { t.active(true); }, {"voice", "mute", "camera", "hangup"}, nullptr, "call.video", 400, 48, "", true, true},
      {"ended", [](CallWindowTest& t) { t.dial(false); t.controller->hangup(); }, {}, "call.record_canceled", "call.voice", 300, 48, "", false, false},
  };
  for (const StateRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh services give each row a controller without a call. The window of the row before went
    // at the end of its round, so it does not outlive its controller.
    makeServices();
    CallWindow window(controller.get(), i18n, [](const QString&) { return QStringLiteral("Bo Li"); }, false);
    EXPECT_TRUE(window.isHidden());
    row.enter(*this);
    // The helpers behind enter use ASSERT, which ends just the helper; without this the checks
    // below could run on a state that was never reached.
    if (HasFatalFailure()) return;
    EXPECT_FALSE(window.isHidden());
    EXPECT_EQ(visibleButtons(window), row.buttons);
    // The active row has no key: its clock has only just started, so the status reads 00:00.
    EXPECT_EQ(window.statusText(), row.statusKey ? i18n.tr(QString::fromLatin1(row.statusKey)) : QStringLiteral("00:00"));
    EXPECT_EQ(window.windowTitle(), i18n.tr(QString::fromLatin1(row.titleKey)));
    EXPECT_EQ(window.width(), row.width);
    // Heights are lower bounds, 600 for the wide video layout and 420 for the narrow one, since
    // the contents may need more.
    EXPECT_GE(window.height(), row.width == 400 ? 600 : 420);
    // The sides stay at 24 in every row; only the top and bottom change, to 24 for a ringing video
    // call with its extra button.
    EXPECT_EQ(window.layoutMargins(), QMargins(24, row.verticalMargin, 24, row.verticalMargin));
    EXPECT_EQ(window.ringName(), QString::fromLatin1(row.sound));
    EXPECT_EQ(window.durationRunning(), row.duration);
    EXPECT_EQ(window.remoteVideoVisible(), row.remoteVideo);
    EXPECT_EQ(window.nameText(), QStringLiteral("Bo Li"));
    // The avatar falls back to the first letter of the name, here without a binder that sets a
    // picture.
    EXPECT_EQ(window.avatarText(), QStringLiteral("B"));
  }
}

// A caller's name at its 32 characters in one word ends in "…" within the window, and a caption of
// one word wider than a cell's usual width widens its cell instead of being cut; the window keeps
// its size.
TEST_F(CallWindowTest, ALongNameEndsInAnEllipsisAndACaptionKeepsItsLongestWordWhole) {
  const QString longName = QStringLiteral("CleopatraMarchettiLüdenscheidt_2");
  const QString longWord = QStringLiteral("Anrufablehnung");
  // A copy, so the long captions do not leak into the shared English texts that other tests
  // compare with.
  I18n texts = i18n;
  for (const char* key : {"call.reject", "call.accept", "call.answer_voice"}) texts.languageTable.insert(QLatin1String(key), longWord);
  for (const bool video : {false, true}) {
    SCOPED_TRACE(video ? "video" : "voice");
    makeServices();
    CallWindow window(controller.get(), texts, [longName](const QString&) { return longName; }, false);
    ring(video);
    if (HasFatalFailure()) return;
    QApplication::processEvents();
    // Both kinds ring in the narrow layout, and neither the name nor the captions may push the
    // window beyond it.
    EXPECT_EQ(window.size(), QSize(300, 420));
    EXPECT_EQ(window.nameText(), longName);
    auto* name = window.findChild<QLabel*>(QStringLiteral("callName"));
    ASSERT_NE(name, nullptr);
    // The label holds the shortened text, while nameText above still gives the whole name. U+2026
    // is the ellipsis character.
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    // An ellipsis alone would not show that the text fits, so its measured width is held against
    // the room inside the label.
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->contentsRect().width());
    int captions = 0;
    for (QLabel* caption : window.findChildren<QLabel*>(QStringLiteral("callCaption"))) {
      // Captions of hidden buttons and those with their usual text are passed over; just the
      // replaced ones are measured.
      if (!caption->isVisibleTo(&window) || caption->text() != longWord) continue;
      ++captions;
      EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance(longWord));
      // A widened cell must still lie inside the window, so the caption's place is mapped to
      // window coordinates first.
      EXPECT_TRUE(window.rect().contains(QRect(caption->mapTo(&window, QPoint()), caption->size())));
    }
    // Reject and accept give two captions, and a video call adds answer_voice. The count also
    // keeps the loop from passing because nothing matched.
    EXPECT_EQ(captions, video ? 3 : 2);
  }
}

TEST_F(CallWindowTest, NoCallHidesStopsTimersAndSoundAndDropsFrames) {
  CallWindow window(controller.get(), i18n, {}, true);
  active(true);
  // The pixels are never set, which does not matter: the test asks just whether a frame is held.
  emit lastMedia->remoteVideoFrame(QImage(64, 48, QImage::Format_RGB32));
  EXPECT_FALSE(window.remoteView()->frame().isNull());
  // The call disappears while it is active, without passing through the ended state, so clock,
  // notice, sound and both pictures have to be cleared together.
  controller->dropCurrentCall();
  EXPECT_TRUE(window.isHidden());
  EXPECT_FALSE(window.durationRunning());
  EXPECT_FALSE(window.noticeRunning());
  EXPECT_TRUE(window.ringName().isEmpty());
  EXPECT_TRUE(window.remoteView()->frame().isNull());
  EXPECT_TRUE(window.localPreview()->frame().isNull());
}

TEST_F(CallWindowTest, TheSameCallIsNotBroughtToTheFrontAgainButANewOneIs) {
  CallWindow window(controller.get(), i18n, {}, false);
  ring(false);
  // timesShown counts how often the window was brought up, which is what would take the user away
  // from other work.
  EXPECT_EQ(window.timesShown(), 1);
  window.refresh();
  window.refresh();
  EXPECT_EQ(window.timesShown(), 1);
  controller->reject();
  controller->dropCurrentCall();
  // The new id makes it another call, so the count goes from 1 to 2 even though the window object
  // is the same.
  ring(false, "in2");
  EXPECT_EQ(window.timesShown(), 2);
  // An unknown name falls back to the generic user and its letter.
  EXPECT_EQ(window.nameText(), i18n.tr(QStringLiteral("conv.title.user")));
}

TEST_F(CallWindowTest, ClosingDeclinesRingingHangsUpRunningAndOnlyHidesEnded) {
  {
    CallWindow window(controller.get(), i18n, {}, false);
    ring(false);
    EXPECT_EQ(closeThrough(window), QStringLiteral("accepted"));
    ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/calls/in1/reject").isEmpty(); }, 5000));
    // A ringing call must be declined, not hung up: the two are different requests to the service.
    EXPECT_TRUE(peer.requestsTo("/v1/calls/in1/hangup").isEmpty());
  }
  controller->dropCurrentCall();
  {
    CallWindow window(controller.get(), i18n, {}, false);
    active(false);
    closeThrough(window);
    ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/calls/c1/hangup").isEmpty(); }, 5000));
    // The ended call is still the current one, because the fixture's clear delays are a minute
    // long. That makes the second close below act on an ended call.
    ASSERT_EQ(controller->current()->state, CallState::Ended);
    // The count is taken before the second close, so a further hangup request would show as a
    // difference.
    const int hangups = int(peer.requestsTo("/v1/calls/c1/hangup").size());
    closeThrough(window);
    // The condition never holds, so this simply lets 100 ms of events pass, time in which an
    // unwanted request could still reach the peer.
    TestPeer::waitFor([] { return false; }, 100);
    EXPECT_EQ(peer.requestsTo("/v1/calls/c1/hangup").size(), hangups);
    // Closed in the ended state, it shows again on the next refresh.
    window.hide();
    // The ended call is still there, so refresh has something to show and brings the hidden window
    // back.
    window.refresh();
    EXPECT_FALSE(window.isHidden());
  }
}

TEST_F(CallWindowTest, NoticesFollowTheirPriorityAndThePeersMutingShowsBesideThem) {
  CallWindow window(controller.get(), i18n, {}, false);
  active(true);
  EXPECT_TRUE(window.noticeText().isEmpty());
  EXPECT_TRUE(window.peerMutedText().isEmpty());
  // The peer's muting has its own text and leaves the notice empty, so it can stand beside
  // whichever notice comes later.
  peerSays(R"({"mic":false})");
  const QString muted = i18n.tr(QStringLiteral("call.peer_muted"));
  EXPECT_EQ(window.peerMutedText(), muted);
  EXPECT_TRUE(window.noticeText().isEmpty());
  emit lastMedia->cameraUnavailable();
  EXPECT_EQ(window.noticeText(), i18n.tr(QStringLiteral("scan.no_camera")));
  EXPECT_EQ(window.peerMutedText(), muted);
  // The missing camera still holds, but the weak network comes first and takes its place.
  emit lastMedia->disconnected();
  EXPECT_EQ(window.noticeText(), i18n.tr(QStringLiteral("call.weak_network")));
  EXPECT_EQ(window.peerMutedText(), muted);
  // The connection has to be back before the switch, or the weak network notice could hide the one
  // expected next.
  emit lastMedia->connected();
  controller->switchToVoice();
  EXPECT_TRUE(window.noticeRunning());
  EXPECT_EQ(window.noticeText(), i18n.tr(QStringLiteral("call.switched_to_voice")));
  EXPECT_EQ(window.peerMutedText(), muted);
  // The switch notice shows once per call, and the window is laid out as a voice call.
  EXPECT_EQ(window.width(), 300);
  EXPECT_FALSE(window.buttonVisible(QStringLiteral("voice")));
  EXPECT_FALSE(window.remoteVideoVisible());
  // The switch notice ends by its own timer. Afterwards the text is empty: the missing camera is
  // not named again, as the call is now a voice call.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !window.noticeRunning(); }, 5000));
  EXPECT_TRUE(window.noticeText().isEmpty());
  EXPECT_EQ(window.peerMutedText(), muted);
  peerSays(R"({"mic":true})");
  EXPECT_TRUE(window.peerMutedText().isEmpty());
}

// Without a usable microphone the call goes on with its clock running while the peer hears nothing:
// the window says so for as long as it lasts, a poor connection first, and not after the call ended.
TEST_F(CallWindowTest, AMissingMicrophoneIsNamedWhileItIsMissing) {
  CallWindow window(controller.get(), i18n, {}, false);
  // The call is only connecting, so the test covers a microphone that is missing before the clock
  // starts.
  connecting(false);
  const QString noMicrophone = i18n.tr(QStringLiteral("chat.voice_unavailable_app"));
  // The wording itself is compared once, so an absent text cannot pass by being equal to itself in
  // the checks below.
  EXPECT_EQ(noMicrophone, QStringLiteral("No microphone found"));
  emit lastMedia->microphoneChanged(false);
  EXPECT_EQ(window.noticeText(), noMicrophone);
  emit lastMedia->connected();
  EXPECT_EQ(window.noticeText(), noMicrophone);
  // Trace of the order: the weak network replaces the microphone text, and the reconnection brings
  // it back without a new microphoneChanged signal.
  emit lastMedia->disconnected();
  EXPECT_EQ(window.noticeText(), i18n.tr(QStringLiteral("call.weak_network")));
  emit lastMedia->connected();
  EXPECT_EQ(window.noticeText(), noMicrophone);
  emit lastMedia->microphoneChanged(true);
  EXPECT_TRUE(window.noticeText().isEmpty());
  // The microphone is missing again when the call ends, so the empty text after hangup comes from
  // the ended state and not from a microphone that returned.
  emit lastMedia->microphoneChanged(false);
  controller->hangup();
  EXPECT_TRUE(window.noticeText().isEmpty());
}

// A camera that cannot be opened asks for access only where the system refused it; without such a
// refusal (as always on this platform) there is no camera.
TEST_F(CallWindowTest, ACameraThatCannotOpenIsMissingUnlessTheSystemRefusedIt) {
  struct Row {
    // What the status hook answers for the camera: 0 for granted, 1 for refused. The media signal
    // is the same in both rows, so the answer alone decides between the two texts.
    int cameraStatus;
    const char* key;
  };
  for (const Row& row : {Row{0, "scan.no_camera"}, Row{1, "call.need_camera"}}) {
    SCOPED_TRACE(row.key);
    makeServices();
    MediaPermissionHooks hooks;
    // The microphone stays granted in both rows, so the camera is the sole difference.
    hooks.status = [row](PermissionKind kind) { return kind == PermissionKind::Camera ? row.cameraStatus : 0; };
    setMediaPermissionHooks(hooks);
    CallWindow window(controller.get(), i18n, {}, false);
    active(true);
    emit lastMedia->cameraUnavailable();
    EXPECT_EQ(window.noticeText(), i18n.tr(QString::fromLatin1(row.key)));
    setMediaPermissionHooks({});
  }
}

TEST_F(CallWindowTest, PeerCameraOffDropsTheFrameAndShowsTheText) {
  CallWindow window(controller.get(), i18n, {}, false);
  active(true);
  EXPECT_TRUE(window.localPreviewVisible());
  EXPECT_TRUE(window.remotePlaceholder().isEmpty());
  emit lastMedia->remoteVideoFrame(QImage(64, 48, QImage::Format_RGB32));
  // The frame has to go with the camera, otherwise the last picture would stay under the text.
  peerSays(R"({"camera":false})");
  EXPECT_TRUE(window.remoteView()->frame().isNull());
  EXPECT_EQ(window.remotePlaceholder(), i18n.tr(QStringLiteral("call.peer_camera_off")));
  // The text goes as soon as the peer reports the camera on; it does not wait for the first new
  // frame.
  peerSays(R"({"camera":true})");
  EXPECT_TRUE(window.remotePlaceholder().isEmpty());
}

TEST_F(CallWindowTest, OwnCameraAndASecondCameraDriveTheFlipButton) {
  CallWindow window(controller.get(), i18n, {}, false);
  active(true);
  EXPECT_FALSE(window.buttonVisible(QStringLiteral("switch")));
  // Changing the number alone tells nobody: the window looks again when notifyDevicesChanged is
  // sent.
  cameras = 2;
  CallCameras::instance().notifyDevicesChanged();
  EXPECT_TRUE(window.buttonVisible(QStringLiteral("switch")));
  window.clickButton(QStringLiteral("switch"));
  // The counter is raised by the fixture's switch function, which shows that the button reached
  // CallCameras once.
  EXPECT_EQ(switches, 1);
  // Turns the user's own camera off. With no picture of their own, flip button and preview go,
  // even though two cameras are present. The button is checked while the camera is off.
  window.clickButton(QStringLiteral("camera"));
  EXPECT_FALSE(window.buttonVisible(QStringLiteral("switch")));
  EXPECT_FALSE(window.localPreviewVisible());
  EXPECT_TRUE(window.buttonChecked(QStringLiteral("camera")));
  window.clickButton(QStringLiteral("mute"));
  EXPECT_TRUE(window.buttonChecked(QStringLiteral("mute")));
  // A name without a button is harmless: the click does nothing and the button counts as not
  // visible.
  window.clickButton(QStringLiteral("nothing"));
  EXPECT_FALSE(window.buttonVisible(QStringLiteral("nothing")));
}

TEST_F(CallWindowTest, RingtoneSettingSilencesOnlyTheIncomingRing) {
  setCallRingtoneEnabled(false);
  {
    CallWindow window(controller.get(), i18n, {}, false);
    ring(false);
    // The setting stops the playing but not the choice of sound, so ringName still says ring while
    // ringPlaying is false.
    EXPECT_EQ(window.ringName(), QStringLiteral("ring"));
    EXPECT_FALSE(window.ringPlaying());
  }
  // The incoming call is dropped so that dial can start the user's own call on the same
  // controller.
  controller->dropCurrentCall();
  CallWindow window(controller.get(), i18n, {}, false);
  dial(false);
  EXPECT_EQ(window.ringName(), QStringLiteral("ringback"));
  // The ringback belongs to the user's own call, so it plays although the ringtone is still
  // switched off.
  EXPECT_TRUE(window.ringPlaying());
}

TEST_F(CallWindowTest, AnsweringAsVoiceAsksOnlyForTheMicrophone) {
  QList<PermissionKind> asked;
  MediaPermissionHooks hooks;
  // The hook notes each question and answers 0, granted, so no request to the user follows.
  hooks.status = [&asked](PermissionKind kind) {
    asked.append(kind);
    return 0;
  };
  setMediaPermissionHooks(hooks);
  CallWindow window(controller.get(), i18n, {}, false);
  ring(true);
  window.clickButton(QStringLiteral("answer_voice"));
  // Comparing the whole list also shows that the microphone was asked for once and the camera not
  // at all, although the invite was for video.
  EXPECT_EQ(asked, QList<PermissionKind>{PermissionKind::Microphone});
  // The call itself has become a voice call, not merely one whose camera is off.
  EXPECT_FALSE(controller->current()->video);
  EXPECT_EQ(controller->current()->state, CallState::Connecting);
}

TEST_F(CallWindowTest, FramesAreLetterboxedOnBlack) {
  VideoView view;
  view.resize(200, 200);
  // Four to one in a square of 200: the picture is scaled by half to 200 by 50 and lies between y
  // 75 and 125. So (100, 10) is in the black bar and (100, 100) in the white picture.
  QImage wide(400, 100, QImage::Format_RGB32);
  wide.fill(Qt::white);
  view.setFrame(wide);
  QImage shot = view.grab().toImage();
  EXPECT_EQ(shot.pixelColor(100, 10), QColor(Qt::black));
  EXPECT_EQ(shot.pixelColor(100, 100), QColor(Qt::white));
  // The same case turned by a quarter: 50 by 200, between x 75 and 125, with the bars at the
  // sides, where (10, 100) lies.
  QImage tall(100, 400, QImage::Format_RGB32);
  tall.fill(Qt::white);
  view.setFrame(tall);
  shot = view.grab().toImage();
  EXPECT_EQ(shot.pixelColor(10, 100), QColor(Qt::black));
  EXPECT_EQ(shot.pixelColor(100, 100), QColor(Qt::white));
}

// ---- stacking on a real window system ----

const char* const kStackingChild = "PELLUMO_CALL_STACKING_X11_CHILD";

// A dialog of the program (the log-out confirmation over the main window) opens while the call
// window, which stays on top of other programs, covers the main window: on an X server whose window
// manager keeps such windows above the others, the dialog still shows over the call window, and
// the call window is back on top once the dialog closed.
TEST(CallWindowStackingOnX11, TheProgramsDialogsStandAboveTheCallWindow) {
  // The string has to match the suite and name of the child test below, which runs in its own
  // process under the window manager openbox. The variable tells that process that it is the
  // child.
  expectChildPassesOnDisplay(QStringLiteral("CallWindowTest.ChildStacksTheProgramsDialogOverTheCallWindow"),
                             kStackingChild, "openbox", ": no window manager keeps windows on top");
}

// What the screen shows at a point, as far from what a window paints there as a colour can be.
int screenDistance(QWidget& window, QPoint global) {
  // Window id 0 means the whole screen, so the pixel shows whichever window is on top at that
  // point. The window's own grab gives what it would show if nothing covered it.
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  const QImage own = window.grab().toImage();
  const QColor shown = screen.pixelColor(global);
  const QColor painted = own.pixelColor(window.mapFromGlobal(global));
  // The sum runs from 0 for the same colour to 765 for black against white. The callers take less
  // than 30 as the same, which leaves room for small differences in drawing.
  return std::abs(shown.red() - painted.red()) + std::abs(shown.green() - painted.green()) +
         std::abs(shown.blue() - painted.blue());
}

TEST_F(CallWindowTest, ChildStacksTheProgramsDialogOverTheCallWindow) {
  // In an ordinary run the variable is not set and the test is skipped, because stacking needs a
  // window manager.
  if (!qEnvironmentVariableIsSet(kStackingChild)) GTEST_SKIP() << "runs on the parent's X server only";
  // On another platform plugin there would be no X stacking to look at, and the checks below would
  // say nothing.
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  // The window manager may take a moment to announce itself.
  QThread::msleep(500);
  QWidget main;
  main.setWindowTitle(QStringLiteral("Tessavo"));
  main.setStyleSheet(QStringLiteral("background: #F5F5F5;"));
  main.setGeometry(100, 100, 800, 600);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

  CallWindow oneToOne(controller.get(), i18n, {}, false);
  GroupCallWindow group(session.get(), i18n, {}, {}, false);
  struct Row {
    const char* name;
    QWidget* window;
    // Brings up the row's window by an incoming call, which is how it appears in use.
    std::function<void()> ring;
  };
  const std::vector<Row> rows = {
      {"one-to-one", &oneToOne, [this] { ring(false); }},
      {"group", &group, [this] { groupRing("voice", {"2002"}); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QWidget& window = *row.window;
    row.ring();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Puts the call window over the middle of the main window, where the dialog of the main window
    // is expected to open.
    window.move(main.geometry().center() - QPoint(window.width() / 2, window.height() / 2));
    const QPoint middle = main.geometry().center();
    // Settled: the call window shows over the main window.
    ASSERT_TRUE(TestPeer::waitFor([&] { return screenDistance(window, middle) < 30; }, 10000));

    auto* box = new QMessageBox(QMessageBox::Question, i18n.tr(QStringLiteral("settings.logout")),
                                i18n.tr(QStringLiteral("settings.logout_confirm")),
                                QMessageBox::Ok | QMessageBox::Cancel, &main);
    // The box deletes itself when it closes, so the QPointer below is what may be asked
    // afterwards.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPointer<QMessageBox> dialog(box);
    // open returns at once, unlike exec, so the test can go on and look at the screen while the
    // dialog is up.
    box->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    const QPoint boxMiddle = box->geometry().center();
    // If the two did not overlap, the dialog would be visible wherever it stood in the stack, and
    // the next check would prove nothing.
    ASSERT_TRUE(window.geometry().contains(boxMiddle)) << "the call window covers the dialog's place";
    // The stacking settles a little later than the exposure, so the screen is read again and again
    // for up to 10 seconds.
    EXPECT_TRUE(TestPeer::waitFor([&] { return dialog && screenDistance(*dialog, boxMiddle) < 30; }, 10000))
        << "the dialog shows under the call window";
    // Keeps a picture of the screen per row, which helps when the colour check fails.
    QGuiApplication::primaryScreen()->grabWindow(0).save(galleryDir() + QStringLiteral("/call_window_below_dialog_x11_") +
                                                         QString::fromLatin1(row.name) + QStringLiteral(".png"));

    box->close();
    EXPECT_TRUE(TestPeer::waitFor([&] { return screenDistance(window, middle) < 30; }, 10000))
        << "the call window is back on top";
    // Being on top again is not enough: the window must also still carry the hint that keeps it
    // above other programs.
    EXPECT_TRUE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    // Out of the way for the next row, which checks its own window at the same place on the
    // screen.
    window.hide();
  }
}

// ---- group call window ----

using GroupCallWindowTest = CallWindowFixture;

// Names made from the id, so an expected text can be written down without a table.
GroupCallWindow::MemberNameFn names() {
  return [](const QString&, const QString& userId) { return QStringLiteral("User ") + userId; };
}

TEST_F(GroupCallWindowTest, StaysHiddenWhileIdleAndRingsForAnInvite) {
  GroupCallWindow window(session.get(), i18n, names(), [](const QString&) { return QStringLiteral("Team"); }, false);
  EXPECT_TRUE(window.isHidden());
  groupRing("voice", {"2002"});
  EXPECT_FALSE(window.isHidden());
  // The user placeholder takes the inviter's name, and groupRing sets 2002 as the inviter.
  EXPECT_EQ(window.titleText(), i18n.tr(QStringLiteral("call.group_invite_title"), {{"user", "User 2002"}}));
  EXPECT_EQ(window.statusText(), QStringLiteral("Team"));
  for (const char* name : {"mute", "camera", "switch", "add", "hangup"}) EXPECT_FALSE(window.buttonVisible(QString::fromLatin1(name))) << name;
  EXPECT_TRUE(window.buttonVisible(QStringLiteral("reject")));
  EXPECT_TRUE(window.buttonVisible(QStringLiteral("accept")));
  // An invite to a group uses the same sound as an incoming one-to-one call, and the fixture has
  // cleared the setting that could silence it.
  EXPECT_EQ(window.ringName(), QStringLiteral("ring"));
  EXPECT_TRUE(window.ringPlaying());
  // No waiting tile while ringing: the invited user is not shown.
  EXPECT_EQ(window.tileIds(), QStringList{QStringLiteral("2002")});
  EXPECT_EQ(window.tileAvatarSize(), 72);
}

TEST_F(GroupCallWindowTest, FiveTilesMakeThreeColumnsWithSizesByMedia) {
  GroupCallWindow window(session.get(), i18n, names(), {}, false);
  // Four participants and one invited make five tiles, the invited one last and in the waiting
  // state.
  groupJoin("video", {"1001", "2002", "3003", "4004"}, {"5005"});
  EXPECT_EQ(window.tileIds(), (QStringList{"1001", "2002", "3003", "4004", "5005"}));
  EXPECT_EQ(window.tileColumns(), 3);
  // With three columns a video tile is 112 wide; with two people there are two columns of 170. A
  // voice call stays at 72 in a tile 104 wide.
  EXPECT_EQ(window.tileAvatarSize(), 112);
  EXPECT_EQ(window.tileAvatar(QStringLiteral("2002"))->parentWidget()->width(), 112);
  EXPECT_EQ(window.tileState(QStringLiteral("5005")), QStringLiteral("waiting"));
  // A waiting tile is set apart by a graphics effect on the whole tile, avatar and texts together.
  EXPECT_NE(window.tileAvatar(QStringLiteral("5005"))->parentWidget()->graphicsEffect(), nullptr);
  EXPECT_EQ(window.titleText(), i18n.tr(QStringLiteral("call.group_title")));
  // The session is in the call once the reply came, but the media has not sent connected yet, so
  // the status still says connecting.
  EXPECT_EQ(window.statusText(), i18n.tr(QStringLiteral("call.connecting")));
  EXPECT_TRUE(window.buttonVisible(QStringLiteral("add")));
  EXPECT_TRUE(window.buttonVisible(QStringLiteral("camera")));

  makeServices();
  GroupCallWindow two(session.get(), i18n, names(), {}, false);
  groupJoin("video", {"1001", "2002"}, {});
  EXPECT_EQ(two.tileColumns(), 2);
  EXPECT_EQ(two.tileAvatarSize(), 170);
  makeServices();
  GroupCallWindow voice(session.get(), i18n, names(), {}, false);
  groupJoin("voice", {"1001", "2002"}, {});
  EXPECT_EQ(voice.tileAvatarSize(), 72);
  EXPECT_EQ(voice.tileAvatar(QStringLiteral("2002"))->parentWidget()->width(), 104);
  EXPECT_FALSE(voice.buttonVisible(QStringLiteral("camera")));
}

// A call takes no more people than its capacity: a list longer than that, of any length, makes
// tiles for the first it takes and the user, not one for each member listed.
TEST_F(GroupCallWindowTest, AListLongerThanTheCallTakesMakesTilesOnlyForWhatItTakes) {
  GroupCallWindow window(session.get(), i18n, names(), {}, false);
  QStringList many;
  for (int i = 0; i < 60; ++i) many.append(QString::number(30000000 + i));
  // Sixty listed members and no maximum in the payload, so the default capacity is the limit. The
  // first ones are kept in the order of the list.
  groupRing("voice", many);
  ASSERT_EQ(window.tileIds().size(), GroupCallInfo::kDefaultCapacity);
  EXPECT_EQ(window.tileIds().first(), many.first());
  EXPECT_EQ(window.tileIds().last(), many.at(GroupCallInfo::kDefaultCapacity - 1));

  makeServices();
  GroupCallWindow joined(session.get(), i18n, names(), {}, false);
  QStringList withUser = many;
  // The user stands at place 61, well behind the limit of 20 used below.
  withUser.append(QStringLiteral("1001"));
  groupJoin("voice", withUser, {QStringLiteral("40000000")}, 20);
  // The first 20 of the list and the user make 21 tiles.
  ASSERT_EQ(joined.tileIds().size(), 21);
  EXPECT_EQ(joined.tileIds().last(), QStringLiteral("1001")) << "the user's own tile stays";
  EXPECT_FALSE(joined.tileIds().contains(QStringLiteral("40000000"))) << "no room for a waiting tile";
}

TEST_F(GroupCallWindowTest, SpeakingWinsOverMutedAndTheOwnMuteMarkFollowsTheButton) {
  GroupCallWindow window(session.get(), i18n, names(), {}, false);
  groupJoin("voice", {"1001", "2002", "3003"}, {});
  // Both are muted from the start, so the speaking signal for 2002 has to win over its muted
  // track, while 3003 stays muted.
  lastGroupMedia->roster = {member("2002", true, true), member("3003", true, true)};
  emit lastGroupMedia->participantsChanged();
  EXPECT_EQ(window.tileState(QStringLiteral("2002")), QStringLiteral("muted"));
  emit lastGroupMedia->speakingChanged({QStringLiteral("2002")});
  EXPECT_EQ(window.tileState(QStringLiteral("2002")), QStringLiteral("speaking"));
  EXPECT_EQ(window.tileState(QStringLiteral("3003")), QStringLiteral("muted"));
  EXPECT_TRUE(window.tileAvatar(QStringLiteral("2002"))->property("speaking").toBool());
  // The user is not in the media roster; the state of their own tile comes from the session and is
  // empty until the mute button is used.
  EXPECT_TRUE(window.tileState(QStringLiteral("1001")).isEmpty());
  window.clickButton(QStringLiteral("mute"));
  EXPECT_TRUE(window.buttonChecked(QStringLiteral("mute")));
  EXPECT_EQ(window.tileState(QStringLiteral("1001")), QStringLiteral("muted"));
  EXPECT_NE(window.tileAvatar(QStringLiteral("1001"))->parentWidget()->findChild<QLabel*>(QStringLiteral("tileMuteMark")), nullptr);
  // The rule holds for the user's own tile as well: a speaking report beats the mute just set.
  emit lastGroupMedia->speakingChanged({QStringLiteral("1001")});
  EXPECT_EQ(window.tileState(QStringLiteral("1001")), QStringLiteral("speaking"));
}

// Tiles take the pictures the binder gives, with the speaking ring drawn over them; a user whose
// camera runs keeps the tile for their frames.
TEST_F(GroupCallWindowTest, TilesShowPicturesUnderTheSpeakingRingAndVideoKeepsItsTile) {
  GroupCallWindow window(session.get(), i18n, names(), {}, false);
  QStringList bound;
  // Records who was asked for and fills the label, so a tile with a picture can be told from one
  // without.
  window.setAvatarBinder([&bound](QLabel* label, const QString& userId, const QString&) {
    bound.append(userId);
    QPixmap picture(label->size());
    picture.fill(Qt::green);
    label->setPixmap(picture);
  });
  groupJoin("video", {"1001", "2002", "3003"}, {});
  // Joining already bound the avatars; from here on the list holds what the roster change and the
  // speaker change ask for.
  bound.clear();
  // The camera of 2002 is on, so that tile is kept for frames and the binder is not called for it.
  // The video of 3003 is muted, so that tile gets its picture.
  lastGroupMedia->roster = {member("2002", false, false), member("3003", false, true)};
  emit lastGroupMedia->participantsChanged();
  emit lastGroupMedia->speakingChanged({QStringLiteral("3003")});
  EXPECT_FALSE(bound.contains(QStringLiteral("2002")));
  ASSERT_TRUE(bound.contains(QStringLiteral("3003")));
  QLabel* avatar = window.tileAvatar(QStringLiteral("3003"));
  EXPECT_FALSE(avatar->pixmap().isNull());
  const auto* ring = avatar->findChild<QLabel*>(QStringLiteral("tileRing"));
  ASSERT_NE(ring, nullptr);
  // The ring is a child of the avatar and covers it fully, so setting a pixmap on the avatar does
  // not remove it.
  EXPECT_EQ(ring->geometry(), avatar->rect());
  EXPECT_TRUE(ring->property("speaking").toBool());
}

TEST_F(GroupCallWindowTest, EqualDataBuildsNoTilesAndASpeakerChangeRebuildsThem) {
  GroupCallWindow window(session.get(), i18n, names(), {}, false);
  groupJoin("voice", {"1001", "2002"}, {});
  const int builds = window.gridBuilds();
  // A QPointer, because it turns null the moment the label is destroyed; that shows whether the
  // grid was kept or rebuilt.
  QPointer<QLabel> avatar = window.tileAvatar(QStringLiteral("2002"));
  window.refresh();
  window.refresh();
  // refresh with unchanged data must leave the tiles alone, otherwise pictures and frames would be
  // made anew each time.
  EXPECT_EQ(window.gridBuilds(), builds);
  EXPECT_TRUE(avatar);
  emit lastGroupMedia->speakingChanged({QStringLiteral("2002")});
  // One signal makes exactly one rebuild, not one per tile.
  EXPECT_EQ(window.gridBuilds(), builds + 1);
  EXPECT_FALSE(avatar);  // destroyed at once, not later
}

TEST_F(GroupCallWindowTest, VideoFramesAreCroppedToTheAvatarPixels) {
  GroupCallWindow window(session.get(), i18n, names(), {}, false);
  groupJoin("video", {"1001", "2002", "3003", "4004", "5005"}, {});
  // Only 2002 is reported with its camera on; the others are in the call but absent from the
  // roster.
  lastGroupMedia->roster = {member("2002", false, false)};
  emit lastGroupMedia->participantsChanged();
  ASSERT_EQ(window.tileAvatarSize(), 112);
  EXPECT_FALSE(window.tileHasVideo(QStringLiteral("2002")));
  emit lastGroupMedia->videoFrame(QStringLiteral("3003"), QImage(640, 480, QImage::Format_RGB32));
  EXPECT_FALSE(window.tileHasVideo(QStringLiteral("3003")));  // camera reported off
  QImage frame(640, 480, QImage::Format_RGB32);
  frame.fill(Qt::red);
  emit lastGroupMedia->videoFrame(QStringLiteral("2002"), frame);
  ASSERT_TRUE(window.tileHasVideo(QStringLiteral("2002")));
  const QPixmap shown = window.tileAvatar(QStringLiteral("2002"))->pixmap();
  const qreal ratio = window.tileAvatar(QStringLiteral("2002"))->devicePixelRatioF();
  // A frame of 640 by 480 has to end up square, so it is cropped and not squeezed. The size counts
  // device pixels: 112 at a ratio of 1, 168 at 1.5.
  EXPECT_EQ(shown.width(), int(112 * ratio));
  EXPECT_EQ(shown.height(), int(112 * ratio));
  // The letter has to go, as a label shows either its text or its pixmap.
  EXPECT_TRUE(window.tileAvatar(QStringLiteral("2002"))->text().isEmpty());
}

TEST_F(GroupCallWindowTest, ButtonsActOnTheSessionAndAddListsTheGrid) {
  GroupCallWindow window(session.get(), i18n, names(), {}, false);
  groupJoin("video", {"1001", "2002"}, {"3003"});
  QSignalSpy add(&window, &GroupCallWindow::addMemberRequested);
  window.clickButton(QStringLiteral("add"));
  ASSERT_EQ(add.size(), 1);
  EXPECT_EQ(add.at(0).at(0).toString(), QStringLiteral("77"));
  // The list holds 3003 too, who is still being rung: whoever has a tile counts as already asked.
  EXPECT_EQ(add.at(0).at(1).toStringList(), (QStringList{"1001", "2002", "3003"}));
  // A video call starts with the camera on, so the first click turns it off and checks the button;
  // the second one below turns it on again.
  window.clickButton(QStringLiteral("camera"));
  EXPECT_FALSE(session->cameraOn());
  EXPECT_TRUE(window.buttonChecked(QStringLiteral("camera")));
  // The flip button needs both a second camera and a running one, so the camera is switched back
  // on before the change is announced.
  cameras = 2;
  window.clickButton(QStringLiteral("camera"));
  CallCameras::instance().notifyDevicesChanged();
  EXPECT_TRUE(window.buttonVisible(QStringLiteral("switch")));
  emit lastGroupMedia->connected();
  EXPECT_TRUE(window.durationRunning());
  EXPECT_EQ(window.statusText(), QStringLiteral("00:00"));
  // Closing a window whose call is running hangs up, just as in the one-to-one window.
  closeThrough(window);
  EXPECT_EQ(session->state(), GroupCallSession::Ended);
  for (const char* name : {"mute", "camera", "switch", "add", "hangup", "reject", "accept"})
    EXPECT_FALSE(window.buttonVisible(QString::fromLatin1(name))) << name;
  EXPECT_EQ(window.statusText(), i18n.tr(QStringLiteral("call.end_done"), {{"duration", ""}}));
  EXPECT_EQ(window.tileIds().size(), 3);  // the last grid stays
  // The session is ended at once for the user, while the leave request reaches the peer later,
  // hence the wait.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/group-calls/gc1/leave").isEmpty(); }, 5000));
}

TEST_F(GroupCallWindowTest, ASecondNoticeRestartsTheTimer) {
  GroupCallWindow window(session.get(), i18n, names(), {}, false);
  window.showNotice(QStringLiteral("first"));
  QTest::qWait(2000);
  window.showNotice(QStringLiteral("second"));
  // The second notice is now 1.5 seconds old and the first would be 3.5. The second must still
  // show, so it has its own full time and does not end with the first.
  QTest::qWait(1500);
  EXPECT_EQ(window.noticeText(), QStringLiteral("second"));
  // It must also end by itself, at the latest 4.5 seconds after it was shown.
  ASSERT_TRUE(TestPeer::waitFor([&] { return window.noticeText().isEmpty(); }, 3000));
}

// The group call window names a missing microphone while it lasts; a passing notice shows over it
// for its time.
TEST_F(GroupCallWindowTest, AMissingMicrophoneIsNamedWhileItIsMissing) {
  GroupCallWindow window(session.get(), i18n, names(), {}, false);
  groupJoin("voice", {"1001", "2002"}, {});
  ASSERT_TRUE(lastGroupMedia);
  EXPECT_TRUE(window.noticeText().isEmpty());
  const QString noMicrophone = i18n.tr(QStringLiteral("chat.voice_unavailable_app"));
  emit lastGroupMedia->microphoneChanged(false);
  EXPECT_TRUE(session->microphoneMissing());
  EXPECT_EQ(window.noticeText(), noMicrophone);
  // The passing notice covers the lasting one without clearing it, as the wait below shows.
  window.showNotice(QStringLiteral("passing"));
  EXPECT_EQ(window.noticeText(), QStringLiteral("passing"));
  // When the passing notice ends, the text goes back to the microphone and not to empty, because
  // the microphone is still missing.
  ASSERT_TRUE(TestPeer::waitFor([&] { return window.noticeText() == noMicrophone; }, 5000));
  emit lastGroupMedia->microphoneChanged(true);
  EXPECT_TRUE(window.noticeText().isEmpty());
  emit lastGroupMedia->microphoneChanged(false);
  // The microphone is still missing at this point, so it is the end of the call that empties the
  // text.
  session->hangup();
  EXPECT_TRUE(window.noticeText().isEmpty());
}

// The caller's window while the invited still ring: the caller's tile and the two waiting ones all
// show whole, names and "Waiting to answer" too, with nothing to scroll, in a voice and a video call
// and in languages whose texts are longer.
TEST_F(GroupCallWindowTest, TheCallersWindowShowsEveryTileWholeWhileOthersRing) {
  for (const char* media : {"voice", "video"}) {
    for (const char* language : {"en", "de", "fr"}) {
      SCOPED_TRACE(std::string(media) + " " + language);
      // Six rounds, two media in three languages; each needs a session without a call, and the
      // window of the round before is already gone.
      makeServices();
      GroupCallWindow window(session.get(), translationTables(language), names(), {}, false);
      groupStart(media, {QStringLiteral("2002"), QStringLiteral("3003")});
      // Sizes are final only once the window is shown and laid out, so the measuring below waits
      // for that.
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      QCoreApplication::processEvents();
      ASSERT_EQ(window.tileIds(), (QStringList{"1001", "2002", "3003"}));
      auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("groupCallScroll"));
      ASSERT_NE(scroll, nullptr);
      // A visible scroll bar would mean that the tiles do not fit into the window as it first
      // opens.
      EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
      for (const QString& id : window.tileIds()) {
        QWidget* tile = window.tileAvatar(id)->parentWidget();
        // Tile and viewport are compared in the viewport's coordinates, since the tile lies deeper
        // in the scrolled contents.
        const QRect place(tile->mapTo(scroll->viewport(), QPoint()), tile->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(place)) << id.toStdString();
        // Direct children are the labels of the tile itself; those inside the avatar, such as the
        // speaking ring, are left out.
        for (const QLabel* label : tile->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
          if (label->text().isEmpty()) continue;
          const std::string what = id.toStdString() + " " + label->text().toStdString();
          if (label->wordWrap()) {
            // A wrapped label may need several lines, so its height at its real width counts. A
            // label in one line must instead fit in both directions.
            EXPECT_LE(label->heightForWidth(label->width()), label->height()) << what;
          } else {
            EXPECT_LE(label->sizeHint().width(), label->width()) << what;
            EXPECT_LE(label->sizeHint().height(), label->height()) << what;
          }
        }
      }
    }
  }
}

TEST_F(GroupCallWindowTest, ClosingWhileRingingDeclines) {
  GroupCallWindow window(session.get(), i18n, names(), {}, false);
  groupRing("voice", {"2002"});
  // As in the one-to-one window, closing during the ringing has to decline the call and tell the
  // service so.
  closeThrough(window);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/group-calls/gc1/reject").isEmpty(); }, 5000));
}

// ---- group call bar ----

TEST(GroupCallBar, CountBelowOneHidesAndJoinToggles) {
  qtApp();
  const I18n& i18n = englishTexts();
  QWidget host;
  // The host is the parent and deletes the bar, so the test does not.
  auto* bar = new GroupCallBar(i18n, &host);
  host.show();
  // The host is shown, so the bar is hidden by its own choice until it is given a call.
  EXPECT_TRUE(bar->isHidden());
  bar->showCall(1, true);
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->text(), i18n.trCount(QStringLiteral("call.group_ongoing"), 1, {{"count", "1"}}));
  EXPECT_TRUE(bar->joinVisible());
  bar->showCall(3, false);
  EXPECT_FALSE(bar->joinVisible());
  // A count below 1 means that there is no call to join, and the bar hides even with joining
  // allowed.
  for (int count : {0, -2}) {
    bar->showCall(count, true);
    EXPECT_TRUE(bar->isHidden()) << count;
  }
  bar->showCall(2, true);
  QSignalSpy join(bar, &GroupCallBar::joinRequested);
  QTest::mouseClick(bar->joinButton(), Qt::LeftButton);
  QTest::mouseClick(bar->joinButton(), Qt::LeftButton);
  // The bar passes on every click and does not hold back a second one; whoever receives the signal
  // has to cope with two.
  EXPECT_EQ(join.size(), 2);
  // Without a focus policy the click leaves the keyboard focus where it was, for example in a text
  // being written.
  EXPECT_EQ(bar->joinButton()->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(bar->joinButton()->hasFocus());
}

// ---- permission gate ----

class PermissionGate : public ::testing::Test {
 protected:
  void SetUp() override { qtApp(); }
  void TearDown() override {
    setMediaPermissionHooks({});
    // Notices are top-level windows, some without a parent, so they would stay for the next test.
    // The loop runs over a copy of the list, which makes deleting in it possible.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == QLatin1String("permissionNotice")) delete top;
  }

  // status: 0 granted, 1 refused, 2 ask; request answers by kind.
  void install(std::function<int(PermissionKind)> status, std::function<bool(PermissionKind)> request = {}) {
    MediaPermissionHooks hooks;
    // Wraps the given answer to note the kind first, so tests can check who was asked and in which
    // order.
    hooks.status = [this, status](PermissionKind kind) {
      asked.append(kind);
      return status(kind);
    };
    hooks.request = std::move(request);
    setMediaPermissionHooks(hooks);
  }

  // Counts by object name and visibility, so a notice that is closed but not yet deleted is not
  // among them.
  static QList<QMessageBox*> notices() {
    QList<QMessageBox*> out;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(top); box && box->objectName() == QLatin1String("permissionNotice") && box->isVisible())
        out.append(box);
    return out;
  }

  const I18n& i18n = englishTexts();
  QList<PermissionKind> asked;
  int runs = 0;
};

TEST_F(PermissionGate, EachAnswerRunsOrRefusesAsItShould) {
  struct Row {
    const char* name;
    bool video;
    std::function<int(PermissionKind)> status;
    QList<PermissionKind> asked;
    int runs;
    int notices;
  };
  const auto all = [](PermissionKind) { return 0; };
  // A refused camera does not stop a video call: both kinds are asked, the action runs and no
  // notice appears.
  const auto noCamera = [](PermissionKind k) { return k == PermissionKind::Camera ? 1 : 0; };
  // A refused microphone does stop it: the camera is not asked any more, the action does not run
  // and one notice is shown.
  const auto noMic = [](PermissionKind k) { return k == PermissionKind::Microphone ? 1 : 0; };
  const std::vector<Row> rows = {
      {"voice granted", false, all, {PermissionKind::Microphone}, 1, 0},
      {"video granted", true, all, {PermissionKind::Microphone, PermissionKind::Camera}, 1, 0},
      {"camera refused", true, noCamera, {PermissionKind::Microphone, PermissionKind::Camera}, 1, 0},
      {"microphone refused", true, noMic, {PermissionKind::Microphone}, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Run between the rows as well, so that a notice from one row is not counted in the next.
    TearDown();
    asked.clear();
    runs = 0;
    install(row.status);
    QWidget parent;
    ensureCallPermissions(&parent, i18n, row.video, [this] { ++runs; });
    // Handles whatever was posted during the call before the counts are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, row.asked);
    EXPECT_EQ(runs, row.runs);
    EXPECT_EQ(notices().size(), row.notices);
    if (row.notices == 1) {
      EXPECT_EQ(notices().first()->text(), i18n.tr(QStringLiteral("call.need_mic")));
    }
  }
}

TEST_F(PermissionGate, NoParentOrAClosedParentRunsNothing) {
  install([](PermissionKind) { return 0; });
  // Without a parent the gate stops before it asks the system anything, as the empty list shows.
  ensureCallPermissions(nullptr, i18n, false, [this] { ++runs; });
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(runs, 0);

  // The parent closes while the system asks.
  auto* parent = new QWidget;
  // Status 2 means that the user has to be asked, which leads to the request function. That one
  // deletes the parent before it answers, as if the window closed behind the system's question.
  install([](PermissionKind) { return 2; }, [&parent](PermissionKind) {
    delete parent;
    parent = nullptr;
    return false;
  });
  ensureCallPermissions(parent, i18n, false, [this] { ++runs; });
  // Two rounds, so that an event posted while the first is handled gets its turn too.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 0);
  // The answer was a refusal, but with the parent gone there is no window left to tell it to, so
  // no notice may appear.
  EXPECT_TRUE(notices().isEmpty());
}

TEST_F(PermissionGate, OneNoticeAtATimeForEveryKind) {
  QWidget parent;
  parent.show();
  // Each new notice replaces the one before, whatever its kind; the pointers turn null when their
  // box is deleted.
  QPointer<QMessageBox> first = showPermissionNotice(&parent, i18n, PermissionKind::Microphone);
  QPointer<QMessageBox> second = showPermissionNotice(&parent, i18n, PermissionKind::Camera);
  QPointer<QMessageBox> third = showPermissionNotice(nullptr, i18n, PermissionKind::ScreenCapture);
  // Deferred deletions wait for the event loop, which does not run here, so they are carried out
  // explicitly before the pointers are read.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  ASSERT_TRUE(third);
  EXPECT_EQ(notices().size(), 1);
  // The one left is the last one asked for, here even without a parent.
  EXPECT_EQ(third->text(), i18n.tr(QStringLiteral("capture.permission")));
  ASSERT_NE(third->findChild<QPushButton*>(QStringLiteral("permissionCancel")), nullptr);
  // This platform has no privacy pages: the notice only tells.
  EXPECT_EQ(third->findChild<QPushButton*>(QStringLiteral("permissionSettings")), nullptr);
  // Cancel closes the notice, and closing also deletes it, which the pointer shows after the next
  // deferred deletion.
  third->findChild<QPushButton*>(QStringLiteral("permissionCancel"))->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(third);
}

}  // namespace
}  // namespace pellumo::desktop::test
