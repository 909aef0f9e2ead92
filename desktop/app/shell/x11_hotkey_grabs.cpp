/*
 * Keeps the key grabs of each hotkey id in one process-wide State and turns matching presses into
 * dispatchHotkey calls. grab() binds the state to the application's connection, installs the event
 * filter and asks the server for each keycode of the letter in four lock-key variants, giving them
 * back when one is refused. The filter strips the lock bits from an event and looks the rest up in
 * the stored grabs. State has no lock, so calls belong on the thread that delivers the native
 * events.
 */
#include "desktop/app/shell/x11_hotkey_grabs.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>

#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include "desktop/app/shell/global_hotkeys.h"

namespace pellumo::desktop::x11_hotkeys {
namespace {

// CapsLock and NumLock must not decide whether a hotkey fires, so every grab is made four times.
constexpr uint16_t kLockMask = XCB_MOD_MASK_LOCK;
constexpr uint16_t kNumLockMask = XCB_MOD_MASK_2;
// X11 matches the modifiers of a grab exactly. Control (0x04) therefore needs 0x04, 0x06 with
// CapsLock, 0x14 with NumLock and 0x16 with both.
constexpr uint16_t kIgnoredMasks[] = {0, kLockMask, kNumLockMask, kLockMask | kNumLockMask};

struct Grab {
  xcb_keycode_t keycode = 0;
  uint16_t modifiers = 0;
};

struct State {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  xcb_key_symbols_t* symbols = nullptr;
  QHash<int, std::vector<Grab>> grabs;  // hotkey id → its grabbed keycodes
  // Holding a key must fire once: presses until the next real release are repeats.
  QHash<xcb_keycode_t, bool> held;
  // X11 auto-repeat sends a release and a press with the same time stamp; this time tells such a
  // pair from a real new press.
  QHash<xcb_keycode_t, xcb_timestamp_t> lastRelease;
  bool filterInstalled = false;
};

State& state() {
  static State instance;
  return instance;
}

// Null without a GUI application or on another platform plugin, such as Wayland.
xcb_connection_t* currentConnection() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return nullptr;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Binds the state to the application's connection; false without X11.
bool ensureConnection() {
  State& s = state();
  xcb_connection_t* connection = currentConnection();
  if (!connection || xcb_connection_has_error(connection)) return false;
  if (s.connection == connection) return true;
  // Keycodes and held keys mean nothing on a new connection. The server drops a client's grabs
  // with its connection, so the old ones are forgotten without being released.
  if (s.symbols) xcb_key_symbols_free(s.symbols);
  s.connection = connection;
  s.symbols = xcb_key_symbols_alloc(connection);
  s.grabs.clear();
  s.held.clear();
  s.lastRelease.clear();
  const xcb_setup_t* setup = xcb_get_setup(connection);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  s.root = screens.rem > 0 ? screens.data->root : 0;
  return s.root != 0 && s.symbols != nullptr;
}

// Control with Alt gives 0x04 | 0x08 = 0x0C; the lock variants are added by grab().
uint16_t xcbModifiers(int qtModifiers) {
  uint16_t mask = 0;
  if (qtModifiers & Qt::ShiftModifier) mask |= XCB_MOD_MASK_SHIFT;
  if (qtModifiers & Qt::ControlModifier) mask |= XCB_MOD_MASK_CONTROL;
  if (qtModifiers & Qt::AltModifier) mask |= XCB_MOD_MASK_1;
  if (qtModifiers & Qt::MetaModifier) mask |= XCB_MOD_MASK_4;
  return mask;  // keypad and group switch have no part in a grab
}

std::vector<xcb_keycode_t> keycodesFor(int qtKey) {
  std::vector<xcb_keycode_t> out;
  State& s = state();
  // Qt numbers letters from 0x41 and the lower-case keysyms start at 0x61, so Key_C becomes 0x61 +
  // 2 = 0x63. This holds for A to Z alone, which grab() checks first.
  const xcb_keysym_t keysym = 0x61 + static_cast<xcb_keysym_t>(qtKey - Qt::Key_A);  // XK_a … XK_z
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(s.symbols, keysym);
  if (!codes) return out;
  for (xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c) {
    bool seen = false;
    // A keycode listed twice is taken once, or its four variants would be requested and stored
    // twice.
    for (xcb_keycode_t have : out) seen = seen || have == *c;
    if (!seen) out.push_back(*c);
  }
  std::free(codes);
  return out;
}

void releaseGrabs(const std::vector<Grab>& grabs) {
  State& s = state();
  for (const Grab& g : grabs) xcb_ungrab_key(s.connection, g.keycode, s.root, g.modifiers);
  // One round trip, so that the keys are free for other programs once this returns.
  std::free(xcb_get_input_focus_reply(s.connection, xcb_get_input_focus(s.connection), nullptr));
}

// Expects modifiers without lock bits, so the plain variant of a grab is the one that matches. 0
// means no match, hence hotkey ids have to be non-zero.
int findHotkey(xcb_keycode_t keycode, uint16_t modifiers) {
  const State& s = state();
  for (auto it = s.grabs.cbegin(); it != s.grabs.cend(); ++it) {
    for (const Grab& g : it.value())
      if (g.keycode == keycode && g.modifiers == modifiers) return it.key();
  }
  return 0;
}

class HotkeyFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override {
    Q_UNUSED(result);
    if (eventType != "xcb_generic_event_t" || !message) return false;
    State& s = state();
    if (!s.connection) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks events made with SendEvent; the type is in the lower seven.
    const uint8_t type = event->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    // Press and release share one layout in xcb, so this cast serves both.
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Key events of the program's own windows name that window here and go on to Qt untouched.
    if (key->event != s.root) return false;
    // The state also carries pointer buttons and the keyboard group, which would defeat the exact
    // comparison. Control with NumLock, 0x14, becomes 0x04.
    const uint16_t modifiers = key->state & ~(kLockMask | kNumLockMask) &
                               (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
    if (type == XCB_KEY_RELEASE) {
      // Done for any key before the lookup: if the modifier is let go first, the release matches
      // no hotkey but still has to end the hold.
      s.held.remove(key->detail);
      s.lastRelease.insert(key->detail, key->time);
      return findHotkey(key->detail, modifiers) != 0;
    }
    const int id = findHotkey(key->detail, modifiers);
    if (id == 0) return false;
    // Auto-repeat: a press while the key is held, or one stamped with the release before it.
    const bool repeat = s.held.value(key->detail, false) ||
                        (s.lastRelease.contains(key->detail) && s.lastRelease.value(key->detail) == key->time);
    // Marked for repeats too, since the release before each one removed the mark. A release and a
    // press both stamped 500 fire nothing; after a release at 800, a press at 900 fires again.
    s.held.insert(key->detail, true);
    if (!repeat) hotkeys_detail::dispatchHotkey(id);
    return true;
  }
};

void installFilter() {
  State& s = state();
  if (s.filterInstalled || !QCoreApplication::instance()) return;
  // The application does not take ownership of a filter, so static storage keeps it alive for
  // later events.
  static HotkeyFilter filter;
  QCoreApplication::instance()->installNativeEventFilter(&filter);
  s.filterInstalled = true;
}

}  // namespace

bool isAvailable() { return ensureConnection(); }

bool grab(int id, int qtKey, int qtModifiers) {
  if (qtKey < Qt::Key_A || qtKey > Qt::Key_Z) return false;
  if (!ensureConnection()) return false;
  installFilter();
  State& s = state();
  const uint16_t base = xcbModifiers(qtModifiers);
  std::vector<Grab> done;
  for (xcb_keycode_t keycode : keycodesFor(qtKey)) {
    for (uint16_t extra : kIgnoredMasks) {
      const Grab g{keycode, static_cast<uint16_t>(base | extra)};
      // The checked form lets the reply be awaited per variant, so a conflict is known before this
      // returns.
      xcb_void_cookie_t cookie = xcb_grab_key_checked(s.connection, 1, s.root, g.modifiers, keycode,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      if (xcb_generic_error_t* error = xcb_request_check(s.connection, cookie)) {
        // BadAccess: another client holds the combination.
        std::free(error);
        // If the third of four variants is refused, done holds the first two, and a hotkey never
        // works in some lock states only.
        releaseGrabs(done);
        return false;
      }
      done.push_back(g);
    }
  }
  if (done.empty()) return false;  // the keyboard has no key for the letter
  // Every variant is kept for the release; presses are matched without the lock bits.
  s.grabs.insert(id, done);
  xcb_flush(s.connection);
  return true;
}

void ungrab(int id) {
  State& s = state();
  auto it = s.grabs.find(id);
  if (it == s.grabs.end()) return;
  // With another or no connection the stored grabs belong to one no longer in use, so only the
  // entry is dropped.
  if (s.connection == currentConnection() && s.connection) releaseGrabs(it.value());
  s.grabs.erase(it);
}

}  // namespace pellumo::desktop::x11_hotkeys
