// The real program as a process: under a virtual X server of the test's own (the self-screenshot
// login series, a QR sign-in, the end of a session while a note is being typed, another reader of the
// store, a call hung up with a sound server of its own, a call the session's end hangs up, two copies
// calling each other) and offscreen (a second start handing its link to the running one).
#include <QDir>
#include <QRect>
#include <QDirIterator>
#include <QFile>
#include <QColor>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "tests/support/frame_peer.h"
#include "tests/support/gallery.h"
#include "tests/support/peer_replies.h"
#include "tests/support/qt_app.h"
#include "tests/support/sound_server.h"
#include "tests/support/test_peer.h"
#include "tests/support/virtual_display.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

// A user at the test's display: clicks and key presses from another X client, and what the
// program's windows are called and where they stand.
class DisplayUser {
 public:
  explicit DisplayUser(const QString& display) : connection_(xcb_connect(display.toLatin1().constData(), nullptr)) {
    symbols_ = xcb_key_symbols_alloc(connection_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    utf8_ = atom("UTF8_STRING");
    netWmName_ = atom("_NET_WM_NAME");
  }
  ~DisplayUser() {
    xcb_key_symbols_free(symbols_);
    xcb_disconnect(connection_);
  }
  DisplayUser(const DisplayUser&) = delete;
  DisplayUser& operator=(const DisplayUser&) = delete;

  // The visible top-level window of that title, with its place on the screen.
  std::optional<QRect> window(const QString& title) {
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (tree == nullptr) return std::nullopt;
    std::optional<QRect> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
      if (!isViewable(children[i]) || name(children[i]) != title) continue;
      auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, children[i]), nullptr);
      if (geometry == nullptr) continue;
      found = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
      std::free(geometry);
    }
    std::free(tree);
    return found;
  }
  // Titles of the visible top-level windows.
  QStringList titles() {
    QStringList out;
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (tree == nullptr) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      if (isViewable(children[i])) out.append(name(children[i]));
    }
    std::free(tree);
    return out;
  }

  // What the screen shows in this rectangle.
  QImage grab(const QRect& area) {
    auto* reply = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(area.x()), int16_t(area.y()),
                      uint16_t(area.width()), uint16_t(area.height()), ~0u),
        nullptr);
    if (reply == nullptr) return {};
    QImage image(area.size(), QImage::Format_RGB32);
    const int stride = area.width() * 4;
    if (xcb_get_image_data_length(reply) >= stride * area.height()) {
      const uint8_t* data = xcb_get_image_data(reply);
      for (int y = 0; y < area.height(); ++y) std::memcpy(image.scanLine(y), data + y * stride, size_t(stride));
    } else {
      image = QImage();
    }
    std::free(reply);
    return image;
  }

  // A client window as a window manager lists it (framed windows are no longer the root's own).
  struct Client {
    xcb_window_t id = XCB_NONE;
    QString title;
    QRect place;  // the inside, on the screen
    xcb_window_t transientFor = XCB_NONE;
  };
  // The viewable windows the window manager manages.
  std::vector<Client> clients() {
    std::vector<Client> out;
    auto* list = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
    if (list == nullptr) return out;
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
    const int count = xcb_get_property_value_length(list) / int(sizeof(xcb_window_t));
    for (int i = 0; i < count; ++i) {
      if (!isViewable(ids[i])) continue;
      Client client;
      client.id = ids[i];
      client.title = name(ids[i]);
      auto* at = xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, ids[i], root_, 0, 0),
                                                 nullptr);
      auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, ids[i]), nullptr);
      if (at != nullptr && geometry != nullptr) client.place = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
      std::free(at);
      std::free(geometry);
      auto* transient = xcb_get_property_reply(
          connection_, xcb_get_property(connection_, 0, ids[i], XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr);
      if (transient != nullptr && xcb_get_property_value_length(transient) == int(sizeof(xcb_window_t)))
        client.transientFor = *static_cast<const xcb_window_t*>(xcb_get_property_value(transient));
      std::free(transient);
      out.push_back(client);
    }
    std::free(list);
    return out;
  }
  // Asks the window manager to close the window, as its title bar's close button does.
  void close(xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_CLOSE_WINDOW");
    message.data.data32[1] = 2;  // from a pager or the like: the user
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    sync();
  }

  void click(QPoint at) {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(at.x()), int16_t(at.y()), 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
  }
  void press(xcb_keysym_t keysym) {
    const xcb_keycode_t code = keycode(keysym);
    xcb_test_fake_input(connection_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
  }
  // Lower-case letters and spaces.
  void type(const QString& text) {
    for (const QChar c : text) press(c == u' ' ? 0x20 : xcb_keysym_t(c.unicode()));
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
  }
  bool isViewable(xcb_window_t window) {
    auto* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable;
  }
  QString name(xcb_window_t window) {
    auto* reply =
        xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, netWmName_, utf8_, 0, 1024), nullptr);
    QString out;
    if (reply != nullptr) {
      out = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                              xcb_get_property_value_length(reply));
    }
    std::free(reply);
    return out;
  }
  xcb_keycode_t keycode(xcb_keysym_t keysym) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
    const xcb_keycode_t code = codes != nullptr ? codes[0] : 0;
    std::free(codes);
    return code;
  }
  void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

  xcb_connection_t* connection_;
  xcb_key_symbols_t* symbols_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t utf8_ = XCB_ATOM_NONE;
  xcb_atom_t netWmName_ = XCB_ATOM_NONE;
};

const QString kProgram = QStringLiteral(PELLUMO_TESSAVO_EXECUTABLE);

void answerPushedCall(TestPeer& peer, testing::FramePeer& frames, const QString& display, QPoint* hangup);

// Where the "+" button of a freshly signed-in main window stands, from its top left corner.
const QPoint kPlusButtonAt(294, 28);
// In a freshly signed-in main window: the first chat of the list, and the open chat's voice call
// button below its input (from the window's left and bottom edges).
const QPoint kFirstChatAt(150, 90);
const QPoint kVoiceCallFromBottomLeft(517, 34);
constexpr xcb_keysym_t kKeyDown = 0xff54;
constexpr xcb_keysym_t kKeyReturn = 0xff0d;

class TessavoProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    qtApp();
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(peer.start());
    // A QR code that waits for a phone which never comes.
    peer.route("POST", "/v1/auth/qr",
               PeerResponse::envelope(0, QStringLiteral(R"({"qr_id":"q1","qr_text":"pellumo://qr/q1",)"
                                                        R"("poll_token":"p1","expire_ms":%1})")
                                             .arg(QDateTime::currentMSecsSinceEpoch() + 600000)
                                             .toUtf8()));
    peer.setHandler([](const testing::PeerRequest& request) {
      if (request.path.startsWith("/v1/auth/qr/")) {
        PeerResponse waiting = PeerResponse::envelope(0, R"({"status":"waiting"})");
        waiting.delayMs = 500;
        return waiting;
      }
      return PeerResponse::envelope(1005);
    });
    makeUserFolder(dir.path());
  }

  // A user's own folders under `root`: home, data, runtime (owner only) and the pictures taken.
  static void makeUserFolder(const QString& root) {
    for (const char* sub : {"/home", "/data", "/runtime", "/shots"}) QDir().mkpath(root + sub);
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  QString path(const char* sub) const { return dir.filePath(QString::fromLatin1(sub)); }

  // An isolated user: its own home, settings, runtime folder and data, talking only to the peer.
  QProcessEnvironment environment() const { return environment(dir.path(), peer); }
  // The same for a user whose folders stand under `root`, served by `server`.
  static QProcessEnvironment environment(const QString& root, const TestPeer& server) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root + "/home");
    env.insert("XDG_CONFIG_HOME", root + "/home/.config");
    env.insert("XDG_DATA_HOME", root + "/home/.local/share");
    env.insert("XDG_CACHE_HOME", root + "/home/.cache");
    env.insert("XDG_RUNTIME_DIR", root + "/runtime");
    env.insert("PELLUMO_DATA_DIR", root + "/data");
    env.insert("PELLUMO_CREDENTIAL_BACKEND", "file");
    env.insert("PELLUMO_NO_UPDATE", "1");
    env.insert("PELLUMO_NO_HOT", "1");
    env.insert("PELLUMO_REDUCE_MOTION", "1");
    env.insert("PELLUMO_API_URL", server.httpUrl());
    env.insert("PELLUMO_WS_URL", server.wsUrl());
    env.remove("PELLUMO_MULTI_INSTANCE");
    env.remove("PELLUMO_SELF_SHOT_DIR");
    env.remove("PELLUMO_SELF_SHOT_QUIT");
    return env;
  }

  // Runs the event loop (the peer answers from it) until the process ends.
  static bool waitFinished(QProcess& process, int timeoutMs) {
    return TestPeer::waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
  }

  // Starts a virtual X server of this test's own; its display name, or empty without Xvfb.
  QString startXServer() { return display_.start(); }

  // The phone confirms the QR sign-in at once.
  void confirmQrSignIn() {
    peer.setHandler([](const testing::PeerRequest& request) {
      if (!request.path.startsWith("/v1/auth/qr/")) return PeerResponse::envelope(1005);
      return testing::qrLoginConfirmed();
    });
  }

  // The program on the virtual display, taking its pictures into "shots".
  void startOnDisplay(QProcess& process, const QString& display, const QStringList& switches = {},
                      const QList<QPair<QByteArray, QByteArray>>& extra = {}) {
    QProcessEnvironment env = environment();
    for (const QString& name : switches) env.insert(name, "1");
    for (const auto& [name, value] : extra) env.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("PELLUMO_MULTI_INSTANCE", "1");
    env.insert("PELLUMO_SELF_SHOT_DIR", path("shots"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(kProgram, {});
  }

  // The program on the virtual display, signing in by a QR code that the phone confirms at once.
  bool startSigningIn(QProcess& process, const QString& display) {
    confirmQrSignIn();
    startOnDisplay(process, display);
    return process.waitForStarted(10000);
  }

  static void stop(QProcess& process) {
    process.terminate();
    if (!waitFinished(process, 10000)) process.kill();
    process.waitForFinished(5000);
  }

  // Stops the program when the test ends, however it ends.
  struct Ender {
    QProcess& process;
    ~Ender() { TessavoProcess::stop(process); }
  };

  // On `display` with its own sound server, the program signs in and the user answers the voice
  // call "in1" that the peer pushes; `hangup` is where Hang Up then stands on the screen.
  void signInAndAnswerPushedCall(QProcess& process, const QString& display, const test::SoundServer& sound,
                                 testing::FramePeer& frames, QPoint* hangup) {
    confirmQrSignIn();
    startOnDisplay(process, display, {}, sound.environment());
    ASSERT_TRUE(process.waitForStarted(10000));
    ASSERT_TRUE(mainWindowSettled());
    answerPushedCall(peer, frames, display, hangup);
  }

  // The main window's picture is taken once it has settled after the sign-in.
  [[nodiscard]] bool mainWindowSettled() const {
    return TestPeer::waitFor([this] { return QFile::exists(path("shots") + "/实机_主窗口.png"); }, 30000);
  }

  test::VirtualDisplay display_;

  QTemporaryDir dir;
  TestPeer peer;
};

TEST_F(TessavoProcess, SelfScreenshotLoginSeriesWritesSevenPicturesAndQuits) {
  const QString display = startXServer();
  if (display.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";

  QProcessEnvironment env = environment();
  env.insert("DISPLAY", display);
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("PELLUMO_MULTI_INSTANCE", "1");
  env.insert("PELLUMO_SELF_SHOT_DIR", path("shots"));
  env.insert("PELLUMO_SELF_SHOT_QUIT", "1");
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(kProgram, {});
  ASSERT_TRUE(process.waitForStarted(10000));
  ASSERT_TRUE(waitFinished(process, 60000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);

  const QStringList expected = {
      "实机_登录页.png",     "实机_登录页_密码.png",       "实机_登录页_验证码.png", "实机_登录页_找回密码.png",
      "实机_登录页_注册.png", "实机_登录页_邀请码注册.png", "实机_登录页_设置密码.png"};
  const QStringList written = QDir(path("shots")).entryList({"*.png"}, QDir::Files, QDir::Name);
  EXPECT_EQ(written.size(), 7) << written.join(", ").toStdString();
  for (const QString& name : expected) {
    const QString file = path("shots") + '/' + name;
    const QImage picture(file);
    EXPECT_FALSE(picture.isNull()) << name.toStdString();
    EXPECT_GT(picture.width(), 200) << name.toStdString();
    // Kept for people to look at.
    QFile::remove(galleryDir() + "/tessavo_" + name);
    QFile::copy(file, galleryDir() + "/tessavo_" + name);
  }
  // The QR code was asked for, and nothing went anywhere but the peer.
  EXPECT_FALSE(peer.requestsTo("/v1/auth/qr").isEmpty());
}

TEST_F(TessavoProcess, QrSignInOpensTheSignedInWindowAndItsPictureIsTaken) {
  const QString display = startXServer();
  if (display.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
  testing::FramePeer frames(&peer);
  QProcess process;
  ASSERT_TRUE(startSigningIn(process, display));
  const QString picture = path("shots") + "/实机_主窗口.png";
  const bool shot = TestPeer::waitFor([&] { return QFile::exists(picture); }, 30000);
  // The picture does not wait for the engine: on a busy machine its sign-in may come a moment later.
  TestPeer::waitFor([&] { return !frames.framesOf(v1::CMD_AUTH).empty(); }, 15000);
  stop(process);
  ASSERT_TRUE(shot);

  // The engine signed in with the token of the QR login, and the sign-in was stored.
  ASSERT_FALSE(frames.framesOf(v1::CMD_AUTH).empty());
  EXPECT_TRUE(QFileInfo(path("data") + "/credentials").isDir());
  EXPECT_FALSE(QImage(picture).isNull());
  QFile::remove(galleryDir() + "/tessavo_实机_主窗口.png");
  QFile::copy(picture, galleryDir() + "/tessavo_实机_主窗口.png");
}

TEST_F(TessavoProcess, QrSignInOnANewDeviceWithASyncedDarkThemeComesUpDark) {
  const QString display = startXServer();
  if (display.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
  testing::FramePeer frames(&peer);
  peer.setHandler([](const testing::PeerRequest& request) {
    if (request.path.startsWith("/v1/auth/qr/")) return testing::qrLoginConfirmed();
    if (request.path == "/v1/users/me/settings") {
      // After the account's favourites, as from a busy server: the favourites page holds a card.
      PeerResponse settings = PeerResponse::envelope(0, R"({"version":2,"settings":{"theme":"dark"}})");
      settings.delayMs = 1500;
      return settings;
    }
    if (request.path == "/v1/favorites" && request.method == "GET")
      return PeerResponse::envelope(
          0, R"({"favorites":[{"id":"f1","conv_id":"s_10001_20002","seq":"3","version":4,"created_ms":1000,)"
             R"("message":{"type":"MSG_TEXT","text":{"text":"kept"}}}],"version":4,"has_more":false})");
    return PeerResponse::envelope(1005);
  });

  QProcess process;
  // The page pictures come seconds after the main window's: the theme answer has arrived by then
  // however busy the machine, while the main window's picture may come before it.
  startOnDisplay(process, display, {"PELLUMO_SELF_SHOT_PAGES"});
  ASSERT_TRUE(process.waitForStarted(10000));
  const QString picture = path("shots") + "/实机_页面_通讯录.png";
  const bool shot = TestPeer::waitFor(
      [&] { return QFile::exists(picture) || process.state() == QProcess::NotRunning; }, 45000);
  // The program goes on running after the theme changed under its new window.
  TestPeer::waitFor([] { return false; }, 1000);
  const bool running = process.state() == QProcess::Running;
  stop(process);
  ASSERT_TRUE(shot);
  ASSERT_TRUE(running) << "exit status " << process.exitStatus() << ", code " << process.exitCode();
  ASSERT_FALSE(peer.requestsTo("/v1/users/me/settings").isEmpty());
  const QImage image(picture);
  ASSERT_FALSE(image.isNull());
  // Dark: the window's own pixels are dark on average.
  qint64 lightness = 0;
  const QImage small = image.scaled(64, 64).convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < small.height(); ++y)
    for (int x = 0; x < small.width(); ++x) lightness += QColor(small.pixel(x, y)).lightness();
  EXPECT_LT(lightness / (small.width() * small.height()), 100);
}

TEST_F(TessavoProcess, APushedCallInviteShowsTheCallWindowAndItsPictureIsTaken) {
  const QString display = startXServer();
  if (display.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
  testing::FramePeer frames(&peer);
  QProcess process;
  ASSERT_TRUE(startSigningIn(process, display));
  const auto invite = [](const char* id) {
    return QStringLiteral(R"({"call_id":"%1","caller_id":"20002","callee_id":"10001","media":"voice","state":"%2"})")
        .arg(QLatin1String(id));
  };
  const QString first = path("shots") + "/实机_通话窗口_1.png";
  const QString second = path("shots") + "/实机_通话窗口_2.png";
  bool signedIn = TestPeer::waitFor([&] { return !frames.framesOf(v1::CMD_AUTH).empty(); }, 30000);
  // The call controller listens once the main window is entered, right after the engine signed in.
  TestPeer::waitFor([] { return false; }, 1500);
  const bool pushed = signedIn && frames.notify("call_invite", invite("in1").arg("ringing").toStdString());
  const bool shot = pushed && TestPeer::waitFor([&] { return QFile::exists(first); }, 20000);
  // Ended, the window hides after its closing notice; a new invite shows it again, shot anew.
  const bool ended = shot && frames.notify("call_ended", invite("in1").arg("ended").toStdString());
  TestPeer::waitFor([] { return false; }, 3000);
  const bool again = ended && frames.notify("call_invite", invite("in2").arg("ringing").toStdString()) &&
                     TestPeer::waitFor([&] { return QFile::exists(second); }, 20000);
  stop(process);
  ASSERT_TRUE(signedIn);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(again);
  const QImage image(first);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 300);
  QFile::remove(galleryDir() + "/tessavo_实机_通话窗口_1.png");
  QFile::copy(first, galleryDir() + "/tessavo_实机_通话窗口_1.png");
  // Ringing, the program declined nothing on its own.
  EXPECT_TRUE(peer.requestsTo("/v1/calls/in1/reject").isEmpty());
}

// The middle of the call window's red button (Decline while ringing, Hang Up once answered).
std::optional<QPoint> redButtonCentre(const QImage& window) {
  qint64 sumX = 0;
  qint64 sumY = 0;
  qint64 count = 0;
  for (int y = 0; y < window.height(); ++y) {
    for (int x = 0; x < window.width(); ++x) {
      const QColor c = window.pixelColor(x, y);
      if (std::abs(c.red() - 0xFA) < 24 && std::abs(c.green() - 0x51) < 24 && std::abs(c.blue() - 0x51) < 24) {
        sumX += x;
        sumY += y;
        ++count;
      }
    }
  }
  if (count < 200) return std::nullopt;
  return QPoint(int(sumX / count), int(sumY / count));
}

// The middle of the next button to the right of `from` on its row: the first run of pixels that
// differ from the window's background.
std::optional<QPoint> nextButtonCentre(const QImage& window, QPoint from) {
  const QColor background = window.pixelColor(2, from.y());
  auto differs = [&](int x) {
    const QColor c = window.pixelColor(x, from.y());
    return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
               std::abs(c.blue() - background.blue()) > 60;
  };
  int x = from.x();
  while (x < window.width() && differs(x)) ++x;
  while (x < window.width() && !differs(x)) ++x;
  const int start = x;
  while (x < window.width() && differs(x)) ++x;
  if (start >= window.width()) return std::nullopt;
  return QPoint((start + x) / 2, from.y());
}

// Signed in on `display` with a sound server of its own, the user answers the voice call "in1" that
// the peer pushes, from the call window's Accept button; `hangup` is where Hang Up then stands on the
// screen, once the microphone had a moment to open.
void answerPushedCall(TestPeer& peer, testing::FramePeer& frames, const QString& display, QPoint* hangup) {
  ASSERT_TRUE(TestPeer::waitFor([&] { return !frames.framesOf(v1::CMD_AUTH).empty(); }, 15000));
  const QString invite =
      QStringLiteral(R"({"call_id":"in1","caller_id":"20002","callee_id":"10001","media":"voice","state":"ringing"})");
  ASSERT_TRUE(frames.notify("call_invite", invite.toStdString()));

  DisplayUser user(display);
  const QString title = QStringLiteral("Voice call");
  std::optional<QRect> window;
  std::optional<QPoint> decline;
  ASSERT_TRUE(TestPeer::waitFor(
      [&] {
        window = user.window(title);
        decline = window ? redButtonCentre(user.grab(*window)) : std::nullopt;
        return decline.has_value();
      },
      20000))
      << user.titles().join(", ").toStdString();
  const std::optional<QPoint> accept = nextButtonCentre(user.grab(*window), *decline);
  ASSERT_TRUE(accept.has_value());
  user.click(window->topLeft() + *accept);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/calls/in1/accept").isEmpty(); }, 10000));

  // Answered, the red button is Hang Up, in another place; the microphone opens meanwhile.
  std::optional<QPoint> red;
  ASSERT_TRUE(TestPeer::waitFor(
      [&] {
        window = user.window(title);
        red = window ? redButtonCentre(user.grab(*window)) : std::nullopt;
        return red && (*red - *decline).manhattanLength() > 20;
      },
      10000));
  TestPeer::waitFor([] { return false; }, 500);
  *hangup = window->topLeft() + *red;
}

// A call the peer starts, answered and hung up at once while it still connects, with a real
// microphone and speaker: the program goes on and the service learns of the hang-up.
TEST_F(TessavoProcess, HangingUpAnAnsweredCallWhileItConnectsKeepsTheProgramRunningAndSendsTheHangUp) {
  const QString display = startXServer();
  if (display.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
  test::SoundServer sound;
  if (!sound.start(test::SoundServer::silentMicrophone())) GTEST_SKIP() << "pulseaudio is not installed";
  testing::FramePeer frames(&peer);
  peer.route("POST", "/v1/calls/in1/accept", PeerResponse::envelope(0, R"({"ice":[]})"));
  peer.route("POST", "/v1/calls/in1/hangup", PeerResponse::envelope(0, "{}"));
  QProcess process;
  Ender ender{process};
  QPoint hangup;
  signInAndAnswerPushedCall(process, display, sound, frames, &hangup);
  if (HasFatalFailure()) return;

  DisplayUser(display).click(hangup);
  EXPECT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/calls/in1/hangup").isEmpty(); }, 10000));
  TestPeer::waitFor([] { return false; }, 3000);
  EXPECT_EQ(process.state(), QProcess::Running) << "exit status " << process.exitStatus();
  EXPECT_EQ(peer.requestsTo("/v1/calls/in1/hangup").size(), 1);
}

// The session ends (SIGTERM, as a desktop logout sends) during a call the peer started and the user
// answered, with a real microphone and speaker: the hang-up reaches the service before the program
// ends, and the program ends as it always does.
TEST_F(TessavoProcess, TheSessionsEndDuringACallHangsItUpBeforeTheProgramEnds) {
  const QString display = startXServer();
  if (display.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
  test::SoundServer sound;
  if (!sound.start(test::SoundServer::silentMicrophone())) GTEST_SKIP() << "pulseaudio is not installed";
  testing::FramePeer frames(&peer);
  peer.route("POST", "/v1/calls/in1/accept", PeerResponse::envelope(0, R"({"ice":[]})"));
  PeerResponse hungUp = PeerResponse::envelope(0, "{}");
  hungUp.delayMs = 300;
  peer.route("POST", "/v1/calls/in1/hangup", hungUp);
  QProcess process;
  Ender ender{process};
  QPoint hangup;
  signInAndAnswerPushedCall(process, display, sound, frames, &hangup);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(peer.requestsTo("/v1/calls/in1/hangup").isEmpty());

  process.terminate();
  ASSERT_TRUE(waitFinished(process, 20000));
  EXPECT_EQ(peer.requestsTo("/v1/calls/in1/hangup").size(), 1) << "the service never heard the call end";
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
}

// One user of two calling each other: a service of its own (HTTP and WebSocket) that signs it in,
// lists the one-to-one chat with the other user and relays every call request to the other
// user's socket as the service's notice.
class CallingUser {
 public:
  CallingUser(TestPeer& server, QString id, QString nickname)
      : server_(server), frames_(&server), id_(std::move(id)), nickname_(std::move(nickname)) {}

  void relayTo(CallingUser* other) {
    other_ = other;
    server_.route("POST", "/v1/auth/qr",
                  PeerResponse::envelope(0, QStringLiteral(R"({"qr_id":"q1","qr_text":"pellumo://qr/q1",)"
                                                           R"("poll_token":"p1","expire_ms":%1})")
                                                .arg(QDateTime::currentMSecsSinceEpoch() + 600000)
                                                .toUtf8()));
    server_.setHandler([this](const testing::PeerRequest& request) { return answer(request); });
  }

  testing::FramePeer& frames() { return frames_; }
  TestPeer& server() { return server_; }
  [[nodiscard]] int requestsTo(const QByteArray& path) const { return int(server_.requestsTo(path).size()); }

  static constexpr const char* kCall = "c1";

 private:
  static QString chat() { return QStringLiteral("s_10001_20002"); }
  QString callJson(const QString& caller, const QString& callee, const QString& state, const QString& reason = {}) const {
    QJsonObject call{{"call_id", kCall}, {"caller_id", caller}, {"callee_id", callee}, {"media", "voice"},
                     {"state", state}};
    if (!reason.isEmpty()) call.insert("end_reason", reason);
    return QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact));
  }
  // The other user hears of it once this answer went out.
  void tellOther(const QString& type, const QString& payload) {
    CallingUser* other = other_;
    QTimer::singleShot(0, &server_, [other, type, payload] {
      static_cast<void>(other->frames_.notify(type.toStdString(), payload.toStdString()));
    });
  }

  PeerResponse answer(const testing::PeerRequest& request) {
    const QByteArray& path = request.path;
    if (path.startsWith("/v1/auth/qr/")) return testing::qrLoginConfirmed(id_, nickname_);
    if (path == "/v1/conversations" && request.method == "GET")
      return PeerResponse::envelope(
          0, QStringLiteral(R"({"conversations":[{"conv_id":"%1","conv_type":1,"version":1}],"has_more":false})")
                 .arg(chat())
                 .toUtf8());
    if (path == "/v1/friends" && request.method == "GET")
      return PeerResponse::envelope(0, QStringLiteral(R"({"friends":[{"friend_id":"%1","nickname":"%2",)"
                                                      R"("initial":"%3","version":1}]})")
                                           .arg(other_->id_, other_->nickname_, other_->nickname_.left(1))
                                           .toUtf8());
    const QByteArray calls = QByteArray("/v1/calls/") + kCall + '/';
    if (path == "/v1/calls" && request.method == "POST") {
      if (testing::jsonBody(request).value("peer_id").toString() != other_->id_) return PeerResponse::envelope(7001);
      const QString ringing = callJson(id_, other_->id_, QStringLiteral("ringing"));
      tellOther(QStringLiteral("call_invite"), ringing);
      return PeerResponse::envelope(0, QStringLiteral(R"({"call":%1,"ice":[]})").arg(ringing).toUtf8());
    }
    if (path == calls + "accept") {
      tellOther(QStringLiteral("call_accepted"), callJson(other_->id_, id_, QStringLiteral("active")));
      return PeerResponse::envelope(0, R"({"ice":[]})");
    }
    if (path == calls + "signal") {
      QJsonObject signal = testing::jsonBody(request);
      signal.insert("call_id", kCall);
      tellOther(QStringLiteral("call_signal"), QString::fromUtf8(QJsonDocument(signal).toJson(QJsonDocument::Compact)));
      return PeerResponse::envelope(0, "{}");
    }
    if (path == calls + "hangup") {
      tellOther(QStringLiteral("call_ended"), callJson(id_, other_->id_, QStringLiteral("ended"), QStringLiteral("hangup")));
      return PeerResponse::envelope(0, "{}");
    }
    if (path == calls + "keepalive")
      return PeerResponse::envelope(0, QStringLiteral(R"({"call":%1})")
                                           .arg(callJson(id_, other_->id_, QStringLiteral("active")))
                                           .toUtf8());
    return PeerResponse::envelope(1005);
  }

  TestPeer& server_;
  testing::FramePeer frames_;
  QString id_;
  QString nickname_;
  CallingUser* other_ = nullptr;
};

// What the speakers of some sound servers play together for `ms`, read from their monitors: 16-bit
// mono samples at 48 kHz, one list per server.
std::vector<std::vector<int16_t>> recordSpeakers(const std::vector<const test::SoundServer*>& sounds, int ms) {
  std::vector<std::unique_ptr<QProcess>> recorders;
  for (const test::SoundServer* sound : sounds) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : sound->environment()) env.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    auto recorder = std::make_unique<QProcess>();
    recorder->setProcessEnvironment(env);
    recorder->start(QStringLiteral("parec"), {"--device=speaker.monitor", "--raw", "--format=s16le", "--rate=48000",
                                              "--channels=1", "--latency-msec=20"});
    recorders.push_back(std::move(recorder));
  }
  std::vector<QByteArray> bytes(recorders.size());
  // The peers answer from this event loop meanwhile.
  TestPeer::waitFor([&] {
    for (size_t i = 0; i < recorders.size(); ++i) bytes[i] += recorders[i]->readAllStandardOutput();
    return false;
  }, ms);
  std::vector<std::vector<int16_t>> out;
  for (size_t i = 0; i < recorders.size(); ++i) {
    recorders[i]->terminate();
    recorders[i]->waitForFinished(3000);
    bytes[i] += recorders[i]->readAllStandardOutput();
    std::vector<int16_t> samples(size_t(bytes[i].size()) / 2);
    std::memcpy(samples.data(), bytes[i].constData(), samples.size() * 2);
    out.push_back(std::move(samples));
  }
  return out;
}

// How much of a recording carries a tone: of its 20 ms blocks, those loud enough and those whose
// pitch (from the rising zero crossings) is that tone's.
struct Heard {
  int blocks = 0;
  int loud = 0;
  int tone = 0;
};
Heard listen(const std::vector<int16_t>& samples, int hertz) {
  constexpr size_t kBlock = 960;
  Heard heard;
  for (size_t start = 0; start + kBlock <= samples.size(); start += kBlock) {
    ++heard.blocks;
    double energy = 0;
    int rising = 0;
    for (size_t i = start; i < start + kBlock; ++i) {
      energy += double(samples[i]) * samples[i];
      if (i > start && samples[i - 1] < 0 && samples[i] >= 0) ++rising;
    }
    if (std::sqrt(energy / kBlock) < 500) continue;
    ++heard.loud;
    if (std::abs(rising * 50 - hertz) <= 60) ++heard.tone;
  }
  return heard;
}

// Two copies of the program, each with its own service, display and sound server, call each other:
// Ann calls Ben from their chat's phone button, Ben answers, each hears the other's microphone tone,
// and Ann hangs up; both programs go on, both call windows close and Ben's side never hangs up
// again.
TEST_F(TessavoProcess, TwoCopiesCallEachOtherCarrySoundAndBothSurviveTheHangUp) {
  const QString displayA = startXServer();
  if (displayA.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
  test::VirtualDisplay secondDisplay;
  const QString displayB = secondDisplay.start();
  ASSERT_FALSE(displayB.isEmpty());
  if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) GTEST_SKIP() << "parec is not installed";
  test::SoundServer soundA;
  test::SoundServer soundB;
  if (!soundA.start(test::SoundServer::sineMicrophone(440))) GTEST_SKIP() << "pulseaudio is not installed";
  ASSERT_TRUE(soundB.start(test::SoundServer::sineMicrophone(660)));

  TestPeer peerB;
  ASSERT_TRUE(peerB.start());
  CallingUser ann(peer, QStringLiteral("10001"), QStringLiteral("Ann"));
  CallingUser ben(peerB, QStringLiteral("20002"), QStringLiteral("Ben"));
  ann.relayTo(&ben);
  ben.relayTo(&ann);

  // Each user in a folder of its own, on a display of its own.
  auto start = [&](QProcess& process, const QString& root, const TestPeer& server, const QString& display,
                   const test::SoundServer& sound) {
    makeUserFolder(root);
    QProcessEnvironment env = environment(root, server);
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("PELLUMO_MULTI_INSTANCE", "1");
    env.insert("PELLUMO_SELF_SHOT_DIR", root + "/shots");
    for (const auto& [name, value] : sound.environment()) env.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(kProgram, {});
  };
  const QString rootA = path("ann");
  const QString rootB = path("ben");
  QProcess annProcess;
  QProcess benProcess;
  start(annProcess, rootA, peer, displayA, soundA);
  start(benProcess, rootB, peerB, displayB, soundB);
  ASSERT_TRUE(annProcess.waitForStarted(10000));
  ASSERT_TRUE(benProcess.waitForStarted(10000));
  Ender annEnder{annProcess}, benEnder{benProcess};
  for (const QString& root : {rootA, rootB})
    ASSERT_TRUE(TestPeer::waitFor([&] { return QFile::exists(root + "/shots/实机_主窗口.png"); }, 30000));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !ann.frames().framesOf(v1::CMD_AUTH).empty(); }, 15000));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !ben.frames().framesOf(v1::CMD_AUTH).empty(); }, 15000));

  // Ann opens the chat with Ben and presses its phone button.
  DisplayUser annUser(displayA);
  DisplayUser benUser(displayB);
  const std::optional<QRect> annMain = annUser.window(QStringLiteral("Tessavo"));
  ASSERT_TRUE(annMain.has_value()) << annUser.titles().join(", ").toStdString();
  annUser.click(annMain->topLeft() + kFirstChatAt);
  TestPeer::waitFor([] { return false; }, 800);
  annUser.grab(*annMain).save(galleryDir() + "/tessavo_call_ann_chat.png");
  annUser.click(QPoint(annMain->x() + kVoiceCallFromBottomLeft.x(),
                       annMain->y() + annMain->height() - kVoiceCallFromBottomLeft.y()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return ann.requestsTo("/v1/calls") == 1; }, 10000))
      << annUser.titles().join(", ").toStdString();

  // Ben answers.
  const QString title = QStringLiteral("Voice call");
  std::optional<QRect> benWindow;
  std::optional<QPoint> decline;
  ASSERT_TRUE(TestPeer::waitFor([&] {
    benWindow = benUser.window(title);
    decline = benWindow ? redButtonCentre(benUser.grab(*benWindow)) : std::nullopt;
    return decline.has_value();
  }, 15000)) << benUser.titles().join(", ").toStdString();
  const std::optional<QPoint> accept = nextButtonCentre(benUser.grab(*benWindow), *decline);
  ASSERT_TRUE(accept.has_value());
  benUser.click(benWindow->topLeft() + *accept);
  ASSERT_TRUE(TestPeer::waitFor([&] { return ben.requestsTo("/v1/calls/c1/accept") == 1; }, 10000));

  // Each hears the other's tone through its speaker: Ann's 440 Hz at Ben's, Ben's 660 Hz at Ann's.
  ASSERT_TRUE(TestPeer::waitFor([&] {
    const auto played = recordSpeakers({&soundB}, 500);
    return listen(played[0], 440).tone > 0;
  }, 15000)) << ann.requestsTo("/v1/calls/c1/signal") << " signals from Ann, " << ben.requestsTo("/v1/calls/c1/signal")
             << " from Ben";
  const auto played = recordSpeakers({&soundA, &soundB}, 3000);
  const Heard annHears = listen(played[0], 660);
  const Heard benHears = listen(played[1], 440);
  // The sound comes steadily: at least three blocks of four of what was recorded carry the tone, not
  // bursts between silences. A busy machine records less than the three seconds asked for.
  for (const Heard& heard : {annHears, benHears}) {
    EXPECT_GE(heard.blocks, 50);
    EXPECT_GE(heard.tone * 4, heard.blocks * 3) << heard.tone << " tone and " << heard.loud << " loud blocks of "
                                                << heard.blocks;
  }
  RecordProperty("ann_hears_ben_blocks", QStringLiteral("%1 of %2").arg(annHears.tone).arg(annHears.blocks).toStdString());
  RecordProperty("ben_hears_ann_blocks", QStringLiteral("%1 of %2").arg(benHears.tone).arg(benHears.blocks).toStdString());

  // Both windows show the running timer.
  const std::optional<QRect> annWindow = annUser.window(title);
  benWindow = benUser.window(title);
  ASSERT_TRUE(annWindow && benWindow);
  const QImage annBefore = annUser.grab(*annWindow);
  const QImage benBefore = benUser.grab(*benWindow);
  // The timer moves once a second; a busy copy may paint its next second late.
  QImage annAfter;
  QImage benAfter;
  TestPeer::waitFor([&] {
    annAfter = annUser.grab(*annWindow);
    benAfter = benUser.grab(*benWindow);
    return annAfter != annBefore && benAfter != benBefore;
  }, 3000);
  EXPECT_NE(annBefore, annAfter);
  EXPECT_NE(benBefore, benAfter);
  annAfter.save(galleryDir() + "/tessavo_call_two_copies_caller.png");
  benAfter.save(galleryDir() + "/tessavo_call_two_copies_callee.png");

  // Ann hangs up.
  const std::optional<QPoint> hangup = redButtonCentre(annAfter);
  ASSERT_TRUE(hangup.has_value());
  annUser.click(annWindow->topLeft() + *hangup);
  EXPECT_TRUE(TestPeer::waitFor([&] { return ann.requestsTo("/v1/calls/c1/hangup") == 1; }, 10000));
  EXPECT_TRUE(TestPeer::waitFor([&] { return !annUser.window(title) && !benUser.window(title); }, 10000))
      << annUser.titles().join(", ").toStdString() << " / " << benUser.titles().join(", ").toStdString();
  TestPeer::waitFor([] { return false; }, 1500);
  EXPECT_EQ(annProcess.state(), QProcess::Running);
  EXPECT_EQ(benProcess.state(), QProcess::Running);
  EXPECT_EQ(ann.requestsTo("/v1/calls/c1/hangup"), 1);
  EXPECT_EQ(ben.requestsTo("/v1/calls/c1/hangup"), 0);
}

TEST_F(TessavoProcess, SessionEndWhileANoteIsTypedStoresItClosesTheStoreAndExitsWithZero) {
  const QString display = startXServer();
  if (display.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
  testing::FramePeer frames(&peer);
  QProcess process;
  ASSERT_TRUE(startSigningIn(process, display));
  Ender ender{process};
  ASSERT_TRUE(mainWindowSettled());

  // The user writes a new note from the main window's "+" menu.
  DisplayUser user(display);
  const std::optional<QRect> main = user.window(QStringLiteral("Tessavo"));

  ASSERT_TRUE(main.has_value()) << user.titles().join(", ").toStdString();
  user.click(main->topLeft() + kPlusButtonAt);
  for (int i = 0; i < 3; ++i) user.press(kKeyDown);
  user.press(kKeyReturn);
  std::optional<QRect> editor;
  ASSERT_TRUE(TestPeer::waitFor([&] { return (editor = user.window(QStringLiteral("Notes"))).has_value(); }, 10000))
      << user.titles().join(", ").toStdString();
  // Into the text area, once the window is up.
  TestPeer::waitFor([] { return false; }, 300);
  user.click(editor->center());
  const QString words = QStringLiteral("typed just now");
  user.type(words);
  // The editor's title follows its first line: the text is in, and not yet stored.
  ASSERT_TRUE(TestPeer::waitFor([&] { return user.window(words).has_value(); }, 10000))
      << user.titles().join(", ").toStdString();
  const QString account = path("data") + "/10001";
  const auto notesFile = [&] {
    QFile file(account + "/notes.json");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  ASSERT_FALSE(notesFile().contains(words));

  // The session ends.
  process.terminate();
  ASSERT_TRUE(waitFinished(process, 20000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_TRUE(notesFile().contains(words));
  // The store was closed: its write-ahead log went back into the database.
  const QFileInfo wal(account + "/pellumo.db-wal");
  EXPECT_TRUE(!wal.exists() || wal.size() == 0) << wal.size();
  EXPECT_TRUE(QFileInfo::exists(account + "/pellumo.db"));
  EXPECT_TRUE(peer.webSocketCloseCodes().contains(1000));
}

// Another reader of the store (a backup tool, the sqlite3 shell) opens and closes it while the
// program runs: the program's write-ahead log and shared memory stay the files it writes to.
TEST_F(TessavoProcess, AnotherReaderOfTheStoreLeavesTheRunningProgramsLogInPlace) {
  const QString display = startXServer();
  if (display.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
  testing::FramePeer frames(&peer);
  QProcess process;
  ASSERT_TRUE(startSigningIn(process, display));
  Ender ender{process};
  ASSERT_TRUE(mainWindowSettled());
  const QString store = path("data") + "/10001/pellumo.db";
  ASSERT_TRUE(QFileInfo::exists(store + "-wal"));
  // Past the store's quick check, which runs a moment after the start.
  TestPeer::waitFor([] { return false; }, 3000);

  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(store.toUtf8().constData(), &reader, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(reader);

  EXPECT_TRUE(QFileInfo::exists(store + "-wal"));
  EXPECT_TRUE(QFileInfo::exists(store + "-shm"));
  QStringList deleted;
  std::error_code error;
  const std::string fds = QStringLiteral("/proc/%1/fd").arg(process.processId()).toStdString();
  for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
    const QString target = QString::fromStdString(std::filesystem::read_symlink(fd.path(), error));
    if (target.startsWith(store) && target.endsWith(QStringLiteral("(deleted)"))) deleted << target;
  }
  EXPECT_TRUE(deleted.isEmpty()) << deleted.join(", ").toStdString();
  EXPECT_EQ(process.state(), QProcess::Running);
}

// Under a window manager: started at login (the main window hidden), a second start with an
// authorisation link shows the main window and opens the link's dialog over it, not in the
// screen's corner where Qt took the just-shown window to stand; closing the main window quits.
TEST_F(TessavoProcess, ALinkFromASecondStartOpensItsDialogOverTheMainWindowShownForIt) {
  const QString manager = QStandardPaths::findExecutable(QStringLiteral("openbox"));
  if (manager.isEmpty()) GTEST_SKIP() << "openbox is not installed: no window manager places the windows";
  const QString display = startXServer();
  if (display.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
  QProcessEnvironment withDisplay = QProcessEnvironment::systemEnvironment();
  withDisplay.insert("DISPLAY", display);
  QProcess frames;
  frames.setProcessEnvironment(withDisplay);
  frames.start(manager, {QStringLiteral("--sm-disable")});
  ASSERT_TRUE(frames.waitForStarted(10000));
  struct ManagerEnd {
    QProcess& process;
    ~ManagerEnd() {
      process.terminate();
      if (!process.waitForFinished(5000)) process.kill();
    }
  } managerEnd{frames};

  // A stored sign-in, as the credential files keep it.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const QString credentials = path("data") + "/credentials/com.pellumo.desktop";
  ASSERT_TRUE(QDir().mkpath(credentials));
  QFile session(credentials + "/session.secret");
  ASSERT_TRUE(session.open(QIODevice::WriteOnly));
  session.write(QStringLiteral(R"({"user_id":"10001","nickname":"Ann","access_token":"a","access_expire_ms":%1,)"
                               R"("refresh_token":"r","refresh_expire_ms":%2})")
                    .arg(now + 3600000)
                    .arg(now + 86400000)
                    .toUtf8());
  session.close();
  testing::FramePeer engine(&peer);
  peer.setHandler([now](const testing::PeerRequest& request) {
    if (request.path == "/v1/auth/refresh")
      return PeerResponse::envelope(0, QStringLiteral(R"({"access_token":"a2","refresh_token":"r2",)"
                                                      R"("access_expire_ms":%1,"refresh_expire_ms":%2})")
                                           .arg(now + 3600000)
                                           .arg(now + 86400000)
                                           .toUtf8());
    if (request.path == "/v1/oauth/authorize" && request.method == "GET")
      return PeerResponse::envelope(0, R"({"client_id":"c","name":"App"})");
    return PeerResponse::envelope(1005);
  });

  QProcessEnvironment env = environment();
  env.insert("DISPLAY", display);
  env.insert("QT_QPA_PLATFORM", "xcb");
  QProcess first;
  first.setProcessEnvironment(env);
  first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  first.start(kProgram, {QStringLiteral("--login-start")});
  ASSERT_TRUE(first.waitForStarted(10000));
  Ender ender{first};
  ASSERT_TRUE(TestPeer::waitFor([&] { return !engine.framesOf(v1::CMD_AUTH).empty(); }, 30000));
  DisplayUser user(display);
  EXPECT_TRUE(user.clients().empty()) << "started at login, nothing shows";

  QProcess second;
  second.setProcessEnvironment(env);
  second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  second.start(kProgram, {"pellumo://oauth/authorize?client_id=c&redirect_uri=https%3A%2F%2Fapp.example%2Fcb&state=s"});
  ASSERT_TRUE(second.waitForStarted(10000));
  ASSERT_TRUE(waitFinished(second, 20000));
  EXPECT_EQ(second.exitCode(), 0);

  // The dialog is placed once, when it first shows; the window manager takes a moment to map both.
  DisplayUser::Client main;
  DisplayUser::Client dialog;
  const bool both = TestPeer::waitFor([&] {
    main = dialog = DisplayUser::Client{};
    for (const DisplayUser::Client& client : user.clients()) {
      if (client.transientFor == XCB_NONE && client.title == QStringLiteral("Tessavo")) main = client;
      if (client.transientFor != XCB_NONE) dialog = client;
    }
    return main.id != XCB_NONE && dialog.id != XCB_NONE && dialog.transientFor == main.id;
  }, 20000);
  ASSERT_TRUE(both);
  // Centred when it first showed; its content may have made it a little taller since. A loaded
  // window manager may still be framing it: its place is read until it settles.
  const bool centred = TestPeer::waitFor([&] {
    for (const DisplayUser::Client& client : user.clients()) {
      if (client.id == main.id) main = client;
      if (client.id == dialog.id) dialog = client;
    }
    return !dialog.place.isEmpty() && (dialog.place.center() - main.place.center()).manhattanLength() <= 40;
  }, 10000);
  EXPECT_TRUE(centred) << "dialog at " << dialog.place.x() << "," << dialog.place.y() << " (" << dialog.place.width()
                       << "x" << dialog.place.height() << "), main window at " << main.place.x() << ","
                       << main.place.y();

  // Without a tray, closing the main window from its title bar quits.
  user.press(0xff1b);  // Escape: the dialog goes
  ASSERT_TRUE(TestPeer::waitFor([&] {
    for (const DisplayUser::Client& client : user.clients())
      if (client.id == dialog.id) return false;
    return true;
  }, 10000));
  user.close(main.id);
  ASSERT_TRUE(waitFinished(first, 20000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(TessavoProcess, SecondStartHandsItsLinkToTheRunningOneAndExitsWithZero) {
  QProcessEnvironment env = environment();
  env.insert("QT_QPA_PLATFORM", "offscreen");

  QProcess first;
  first.setProcessEnvironment(env);
  first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  first.start(kProgram, {});
  ASSERT_TRUE(first.waitForStarted(10000));
  // The running instance listens once its login window asked for a QR code.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/auth/qr").isEmpty(); }, 20000));

  QProcess second;
  second.setProcessEnvironment(env);
  second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  second.start(kProgram, {"pellumo://oauth/authorize?client_id=c1"});
  ASSERT_TRUE(second.waitForStarted(10000));
  ASSERT_TRUE(waitFinished(second, 20000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  // The second start asked the server nothing of its own.
  EXPECT_EQ(peer.requestsTo("/v1/auth/qr").size(), 1);
  EXPECT_EQ(first.state(), QProcess::Running);

  first.terminate();
  if (!waitFinished(first, 10000)) {
    first.kill();
    first.waitForFinished(5000);
  }
}

}  // namespace
}  // namespace pellumo::desktop::test
