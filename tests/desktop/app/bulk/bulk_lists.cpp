/*
 * Fills the desktop program's lists with very many entries, one row per list, and opens the page
 * that shows them. A row's first step runs before sign-in and registers long JSON answers or
 * prepares a serialised frame; its opening step runs on the signed-in account and returns the
 * page, or null when it did not come; further steps put content in place beforehand or close the
 * page again. Bytes made early and sent later travel in the account's prepared buffer or in a
 * string shared by the row's lambdas. bulkLists() gathers the rows, waitShown() and
 * scrollThrough() work on a returned page, and the tables at the end tie source files and protobuf
 * fields to rows by name.
 */
#include "tests/desktop/app/bulk/bulk_lists.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QUrlQuery>
#include <QWidget>
#include <QtGui/private/qzipwriter_p.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/proto/message.pb.h"
#include "core/proto/protocol.pb.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/call_wiring.h"
#include "desktop/calls/call_controller.h"
#include "desktop/calls/call_window.h"
#include "desktop/calls/group_call_session.h"
#include "desktop/calls/group_call_window.h"
#include "desktop/channels/channel_info_panel.h"
#include "desktop/channels/channel_manager.h"
#include "desktop/channels/comments_dialog.h"
#include "desktop/host/engine_host.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/dialogs/merged_dialog.h"
#include "desktop/chat/dialogs/read_members_dialog.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/channels/discover/channel_search_page.h"
#include "desktop/channels/discover/discover_side.h"
#include "desktop/channels/discover/discover_tab.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/moments/moments_page.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/coin_wiring.h"
#include "desktop/chat/dialogs/report_dialog.h"
#include "desktop/contacts/contact_detail.h"
#include "desktop/wallet/red_packet_dialog.h"
#include "desktop/wallet/wallet_page.h"
#include "desktop/app/controller/favorites_wiring.h"
#include "desktop/app/controller/files_wiring.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/notes_wiring.h"
#include "desktop/app/controller/sticker_wiring.h"
#include "desktop/app/controller/moments_wiring.h"
#include "desktop/app/controller/oauth_wiring.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/contacts/contact_list.h"
#include "desktop/contacts/new_friends_panel.h"
#include "desktop/favorites/favorites_page.h"
#include "desktop/favorites/files_page.h"
#include "desktop/favorites/sticker_panel.h"
#include "desktop/remote/hot_resources.h"
#include "desktop/remote/pack_limits.h"
#include "desktop/remote/remote_banner_bar.h"
#include "desktop/remote/remote_config.h"
#include "desktop/remote/signed_payload.h"
#include "desktop/remote/sticker_pack.h"
#include "desktop/startup/startup_resources.h"
#include "desktop/groups/panel/group_info_panel.h"
#include "desktop/groups/panel/group_members_dialog.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/main/window/main_window.h"
#include "desktop/settings/pages/announcements_dialog.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/settings/pages/me_side.h"
#include "tests/desktop/app/bulk/bulk_account.h"
#include "tests/desktop/app/fit/fit_account.h"

namespace pellumo::desktop::test {
namespace {

// Returns a QByteArray so that + with a string literal on either side joins bytes; the JSON
// builders below depend on that to write an entry as one expression.
QByteArray num(qint64 value) { return QByteArray::number(value); }

// `count` elements made by `element`, as a JSON array.
template <typename Element>
QByteArray array(int count, Element element) {
  QByteArray out;
  // 96 bytes an entry is a guess that spares most of the regrowing: 100,000 entries reserve about
  // 9.6 MB at once. Longer entries still fit, as the array grows when it must. Nothing is escaped,
  // so `element` has to return valid JSON; a count of 0 gives "[]".
  out.reserve(qsizetype(count) * 96 + 2);
  out += '[';
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += element(i);
  }
  out += ']';
  return out;
}

// {"name":value, ...more}
QByteArray object(const char* name, const QByteArray& value, const QByteArray& more = {}) {
  // `more` goes in as it stands, so it must be finished members without a leading comma:
  // object("devices", "[]", "\"enabled\":true") gives {"devices":[],"enabled":true}. The comma is
  // written only when there is something to follow it.
  return QByteArray("{\"") + name + "\":" + value + (more.isEmpty() ? QByteArray() : ',' + more) + '}';
}

constexpr qint64 kJustNow = 1'765'000'000'000;  // December 2025
// Generated people are numbered from here, far above the fixed ids "10001" (the account) and
// "20002" (the friend), so an entry stands for one of those two only where a row puts the id in by
// hand.
constexpr qint64 kFirstUser = 30'000'000;

QByteArray user(int i) { return num(kFirstUser + i); }

// A section of the Me pages, once the answers it asks for are in.
QWidget* mePage(BulkAccount& account, int section, const QList<QByteArray>& paths) {
  MainWindow* window = account.window();
  if (window == nullptr) return nullptr;
  window->showMePages();
  // The section is selected before the wait, because waitAnswered() returns true only after at
  // least one request for the paths has reached the peer.
  account.app()->me()->side()->selectSection(section);
  if (!account.waitAnswered(paths)) return nullptr;
  // The section number serves twice, as the side list's selection and as the index into the stack
  // of pages, so the two must keep the same order.
  return account.app()->me()->detail()->pages()->widget(section);
}

// Section numbers as mePage() takes them: both the entry of the side list and the position of its
// page in the stack. A section added or moved there shifts these.
constexpr int kPrivacySection = 1;
constexpr int kDevicesSection = 2;
constexpr int kWalletSection = 5;

// Entry 0 is marked as the current device, the others carry no such member. Platforms run 1 to 4
// in turn, so entry 5 has platform 2, and the times go back a second per entry, which makes the
// list newest first. "Phone " is the start of each model name, so one visible row is enough to
// find the marker.
BulkList devices() {
  return BulkList{QStringLiteral("devices"),
          {QStringLiteral("GET /v1/users/me/devices")},
          [](BulkAccount& account, int n) {
            account.answer("GET /v1/users/me/devices", object("devices", array(n, [](int i) {
                                                                 return "{\"device_id\":\"d" + num(i) + "\",\"platform\":" + num(1 + i % 4) +
                                                                        ",\"model\":\"Phone " + num(i) + "\",\"last_active_ms\":" +
                                                                        num(kJustNow - i * 1000LL) + (i == 0 ? ",\"current\":true}" : "}");
                                                               })));
          },
          [](BulkAccount& account, int) { return mePage(account, kDevicesSection, {"/v1/users/me/devices"}); }}.showing(QStringLiteral("Phone "));
}

// Even entries are red packets sent with a negative amount, odd ones transfers received with a
// positive amount: entry 0 is -100 and entry 1 is 101. Both signs and both types therefore appear
// within the first two rows. The remark "Lunch " is the text to look for on the page.
BulkList ledger() {
  return BulkList{QStringLiteral("ledger entries"),
          {QStringLiteral("GET /v1/wallet/ledger")},
          [](BulkAccount& account, int n) {
            account.answer("GET /v1/wallet/ledger",
                           object("entries", array(n, [](int i) {
                                    // The times step back a minute per entry. The factor is a
                                    // 64-bit literal because 100,000 entries at 60,000 ms come to
                                    // 6,000,000,000, more than an int holds.
                                    return "{\"entry_id\":\"" + num(i + 1) + "\",\"type\":\"" +
                                           (i % 2 ? "transfer_in" : "red_packet_send") + "\",\"delta\":" + num(i % 2 ? 100 + i : -(100 + i)) +
                                           ",\"created_ms\":" + num(kJustNow - i * 60'000LL) + ",\"counterparty_name\":\"Person " +
                                           num(i) + "\",\"remark\":\"Lunch " + num(i) + "\"}";
                                  }),
                                  "\"next_cursor\":\"\""));
          },
          [](BulkAccount& account, int) { return mePage(account, kWalletSection, {"/v1/wallet/ledger"}); }}.showing(QStringLiteral("Lunch "));
}

// Privacy is the section that holds both the authorised apps and the blocked users, so the wait
// covers both paths although this row lengthens only the grants. The page is handed over with the
// two answers read, and no late one changes it while it is looked at.
BulkList authorisedApps() {
  return BulkList{QStringLiteral("authorised apps"),
          {QStringLiteral("GET /v1/oauth/grants")},
          [](BulkAccount& account, int n) {
            account.answer("GET /v1/oauth/grants", object("grants", array(n, [](int i) {
                                                             return "{\"client_id\":\"app" + num(i) + "\",\"name\":\"Notebook " + num(i) +
                                                                    "\",\"authorized_ms\":" + num(kJustNow - i * 60'000LL) + "}";
                                                           })));
          },
          [](BulkAccount& account, int) { return mePage(account, kPrivacySection, {"/v1/oauth/grants", "/v1/blocks"}); }}.showing(QStringLiteral("Notebook "));
}

// The answer is a bare array of id strings, without names, and the row gives no marker text for
// that reason. It opens the same section as the authorised apps and waits for the same two
// answers.
BulkList blockedUsers() {
  return BulkList{QStringLiteral("blocked users"),
          {QStringLiteral("GET /v1/blocks")},
          [](BulkAccount& account, int n) {
            account.answer("GET /v1/blocks", object("user_ids", array(n, [](int i) { return '"' + user(i) + '"'; })));
          },
          [](BulkAccount& account, int) { return mePage(account, kPrivacySection, {"/v1/oauth/grants", "/v1/blocks"}); }};
}

// A paged list: each request names where it goes on ("since_version") and may name how many it
// wants ("limit", else `pageSize`); the answer holds the next entries, made by `entry`, with `more`
// made from whether any are left and where the next page starts.
template <typename Entry, typename More>
BulkAccount::Responder pages(int count, int pageSize, const char* name, Entry entry, More more) {
  // Everything is captured by value, because the responder is kept by the account and runs long
  // after this call has returned.
  return [=](const testing::PeerRequest& request) {
    const QUrlQuery query(QString::fromUtf8(request.query));
    // A missing or unreadable "since_version" parses as 0 and starts at the first entry; one
    // beyond the end is held to `count` and gives an empty page rather than a negative length.
    const int from = std::clamp(query.queryItemValue(QStringLiteral("since_version")).toInt(), 0, count);
    const int limit = query.hasQueryItem(QStringLiteral("limit")) ? std::max(1, query.queryItemValue(QStringLiteral("limit")).toInt()) : pageSize;
    // With count 250 and pageSize 100, the starts 0, 100 and 200 give entries 0-99, 100-199 and
    // 200-249, and `more` receives (true, 100), (true, 200) and (false, 250). A larger "limit"
    // does not widen a page, a smaller one narrows it. The entry makers used here number versions
    // from 1, so the end of a page is also the version of its last entry.
    const int end = std::min(count, from + std::min(limit, pageSize));
    const QByteArray list = array(end - from, [&](int k) { return entry(from + k); });
    return testing::PeerResponse::envelope(0, object(name, list, more(end < count, end)));
  };
}

// The initial runs through the 26 letters, so the friends spread over the whole alphabet: friend
// 27 gets 'B'. The cast to char is what appends a letter instead of a number.
QByteArray friendJson(int i) {
  return "{\"friend_id\":\"" + user(i) + "\",\"nickname\":\"Friend " + num(i) + "\",\"initial\":\"" +
         char('A' + i % 26) + "\",\"pinyin\":\"friend" + num(i) + "\",\"version\":1}";
}

BulkList friends() {
  return BulkList{QStringLiteral("friends"),
          {QStringLiteral("GET /v1/friends")},
          [](BulkAccount& account, int n) {
            account.answer("GET /v1/friends", object("friends", array(n, friendJson), "\"version\":1"));
          },
          // Loaded while the chats show, the contacts list not laid out yet; then shown.
          [](BulkAccount& account, int) -> QWidget* {
            // The friends are asked for without any page being opened, so the wait can come first.
            // The list then receives its entries while it is still hidden, which is the case this
            // row is after.
            if (!account.waitAnswered({"/v1/friends"})) return nullptr;
            // As the program photographs itself: the window grabbed before the contacts ever showed.
            (void)account.window()->grab();
            account.window()->showContactsTab();
            return account.app()->people()->contactList();
          }}.showing(QStringLiteral("Friend "));
}

// Member 0 is the account itself, "10001", and member 1 has role 2; the rest have role 0. The page
// is the dialog behind the info panel's button for more members, so the row has to go through the
// chat, its info panel and that button, in that order.
BulkList groupMembers() {
  return BulkList{QStringLiteral("members"),
          {QStringLiteral("GET /v1/groups/{id}/members")},
          [](BulkAccount& account, int n) {
            account.answer("GET /v1/groups/77/members", object("members", array(n, [](int i) {
                                                                  return "{\"user_id\":\"" + (i == 0 ? QByteArray("10001") : user(i)) +
                                                                         "\",\"role\":" + (i == 1 ? "2" : "0") + ",\"group_nickname\":\"Member " +
                                                                         num(i) + "\"}";
                                                                })));
          },
          [](BulkAccount& account, int) -> QWidget* {
            MainWindow* window = account.window();
            window->showConversation(QStringLiteral("g_77"));
            ChatPanel* chat = window->chatPanel();
            account.app()->chats()->openConversationInfo(chat, QStringLiteral("g_77"));
            if (!account.waitAnswered({"/v1/groups/77/members"})) return nullptr;
            // The panel is a child of the chat and exists only after openConversationInfo(), so it
            // is looked up rather than kept.
            auto* panel = chat->findChild<GroupInfoPanel*>();
            if (panel == nullptr) return nullptr;
            panel->moreMembersButton()->click();
            // Gives the click some turns of the event loop, so that the dialog is made and laid
            // out before it is handed over.
            BulkAccount::settle(200);
            return panel->membersDialog();
          },
          [](BulkAccount& account) {
            // The closing step gets nothing but the account, so it finds the panel again and
            // accepts that the panel or its dialog is already gone. The chats tab comes back
            // afterwards for whatever row follows.
            if (auto* panel = account.window()->chatPanel()->findChild<GroupInfoPanel*>()) {
              if (GroupMembersDialog* dialog = panel->membersDialog()) dialog->close();
            }
            account.window()->showChatsTab();
          }}.showing(QStringLiteral("Member "));
}

// The requests differ by a millisecond, newest first, and all of them are far later than the
// "seen_ms" of 100. Each has status 0 and its own sender, so no two entries can be taken for the
// same person.
BulkList friendRequests() {
  return BulkList{QStringLiteral("friend requests"),
          {QStringLiteral("GET /v1/friends/requests"), QStringLiteral("push friend_request")},
          [](BulkAccount& account, int n) {
            account.answer("GET /v1/friends/requests",
                           object("requests", array(n, [](int i) {
                                    return "{\"id\":\"q" + num(i) + "\",\"from_id\":\"" + user(i) + "\",\"from_nickname\":\"Person " +
                                           num(i) + "\",\"greeting\":\"hello\",\"status\":0,\"created_ms\":" + num(kJustNow - i) + "}";
                                  }),
                                  "\"seen_ms\":100"));
          },
          [](BulkAccount& account, int) -> QWidget* {
            if (!account.waitAnswered({"/v1/friends/requests"})) return nullptr;
            account.window()->showContactsTab();
            // Emits the list's own signal with the key of the new friends' entry, so the wiring
            // behind it reacts as to a selection, without a row having to be found and clicked.
            emit account.app()->people()->contactList()->contactSelected(QStringLiteral("new_friends"));
            return account.app()->people()->newFriendsPanel();
          }}.showing(QStringLiteral("Person "));
}

// Entries are dated a millisecond apart, so their order by time is well defined even at 100,000.
// The title "News " is the marker; the body has a different text, so finding the marker shows that
// titles came through.
BulkList announcements() {
  return BulkList{QStringLiteral("announcements"),
          {QStringLiteral("GET /v1/announcements")},
          [](BulkAccount& account, int n) {
            account.answer("GET /v1/announcements", object("announcements", array(n, [](int i) {
                                                                 return "{\"id\":\"n" + num(i) + "\",\"title\":\"News " + num(i) +
                                                                        "\",\"content\":\"Body " + num(i) + "\",\"published_ms\":" +
                                                                        num(kJustNow - i) + "}";
                                                               })));
          },
          [](BulkAccount& account, int) -> QWidget* {
            // Showing comes before waiting, so that a request the dialog makes for itself is among
            // those counted.
            account.app()->oauth()->showAnnouncements();
            if (!account.waitAnswered({"/v1/announcements"})) return nullptr;
            return account.app()->oauth()->announcementsDialog();
          },
          [](BulkAccount& account) {
            if (AnnouncementsDialog* dialog = account.app()->oauth()->announcementsDialog()) dialog->close();
          }}.showing(QStringLiteral("News ")).closing();
}

// The conversation id joins the account's id with the other person's, as in "s_10001_30000005" for
// entry 5. Version i + 1 agrees with the page ends given by pages(), and the last message is a
// second older per entry, so the answer is ordered newest first.
QByteArray conversationJson(int i) {
  return "{\"conv_id\":\"s_10001_" + user(i) + "\",\"conv_type\":1,\"version\":" + num(i + 1) +
         ",\"last_message\":{\"sender_id\":\"" + user(i) + "\",\"send_time_ms\":" + num(kJustNow - i * 1000LL) +
         ",\"text\":{\"text\":\"hello " + num(i) + "\"}}}";
}

BulkList conversations() {
  return BulkList{QStringLiteral("conversations"),
          {QStringLiteral("GET /v1/conversations")},
          [](BulkAccount& account, int n) {
            // Pages hold up to 10,000 entries, so a full sign-in with 100,000 conversations takes
            // ten requests when the program asks for that many at a time.
            account.respond("GET /v1/conversations", pages(n, 10000, "conversations", conversationJson, [](bool more, int end) {
                              return QByteArray("\"has_more\":") + (more ? "true" : "false") + ",\"next_since_version\":" + num(end);
                            }));
          },
          [](BulkAccount& account, int) -> QWidget* {
            // Pages are asked for one after another, with work between them. A quiet second
            // instead of the default 400 ms keeps such a gap from being taken for the end of the
            // list.
            if (!account.waitAnswered({"/v1/conversations"}, 1000)) return nullptr;
            ConversationList* list = account.window()->conversationList();
            // The list makes its rows over several turns. The loop lets it finish, with one turn
            // per step, but gives up after 1,000 and returns the list as it then is.
            for (int turn = 0; turn < 1000 && list->pendingRowCount() > 0; ++turn) BulkAccount::settle();
            return list;
          }}.showing(QStringLiteral("hello "));
}

// "seq" is written as a string and "version" as a number, both i + 1. The version has to rise with
// the index, because pages() treats the number it gets back as the index of the next entry.
QByteArray favoriteJson(int i) {
  return "{\"id\":\"f" + num(i) + "\",\"conv_id\":\"s_10001_20002\",\"seq\":\"" + num(i + 1) + "\",\"version\":" + num(i + 1) +
         ",\"created_ms\":" + num(kJustNow - i * 1000LL) +
         ",\"message\":{\"sender_id\":\"20002\",\"type\":\"MSG_TEXT\",\"text\":{\"text\":\"Kept " + num(i) + "\"}}}";
}

// "version" tells the program where the next page starts and comes back to pages() as
// "since_version". After entries 0-99 of 250 it gives "has_more":true,"version":100.
QByteArray versionAndMore(bool more, int end) {
  return QByteArray("\"has_more\":") + (more ? "true" : "false") + ",\"version\":" + num(end);
}

QWidget* favoritesPage(BulkAccount& account, const QByteArray& path) {
  // At 100 entries a page, 100,000 entries take 1,000 requests, hence two minutes instead of one
  // and a quiet second between pages. The entries are all in before the tab is shown, so showing
  // it meets a full list.
  if (!account.waitAnswered({path}, 1000, 120000)) return nullptr;
  account.window()->showFavoritesTab();
  return account.app()->favorites()->favoritesPage();
}

// The page size of 100 is also the ceiling: a request that asks for 500 still gets 100. Each
// favourite carries its whole message, so the text "Kept " can be shown without the chat it came
// from being loaded.
BulkList favorites() {
  return BulkList{QStringLiteral("favourites"),
          {QStringLiteral("GET /v1/favorites")},
          [](BulkAccount& account, int n) { account.respond("GET /v1/favorites", pages(n, 100, "favorites", favoriteJson, versionAndMore)); },
          [](BulkAccount& account, int) { return favoritesPage(account, "/v1/favorites"); }}.showing(QStringLiteral("Kept ")).failingFrom(10000);
}

QByteArray noteJson(int i) {
  return "{\"id\":" + num(i + 1) + ",\"version\":" + num(i + 1) + ",\"title\":\"Note " + num(i) +
         "\",\"body\":\"Groceries and plans " + num(i) + "\",\"updated_ms\":" + num(kJustNow - i * 1000LL) + "}";
}

// Opens through favoritesPage() as the favourites do, because the notes are shown on the same
// page; only the path waited for differs. A note has a numeric id and its own body text, and "Note
// " in the title is the marker.
BulkList notes() {
  return BulkList{QStringLiteral("notes"),
          {QStringLiteral("GET /v1/notes")},
          [](BulkAccount& account, int n) { account.respond("GET /v1/notes", pages(n, 100, "notes", noteJson, versionAndMore)); },
          [](BulkAccount& account, int) { return favoritesPage(account, "/v1/notes"); }}.showing(QStringLiteral("Note ")).failingFrom(10000);
}

// One note whose text is 10 MB, among the notes the favourites page shows.
BulkList longNote() {
  // The count is ignored: the trailing 1 is this row's number of entries, and the empty braces
  // before it stand for a closing step that is not needed.
  return BulkList{QStringLiteral("a note of 10 MB"),
          {QStringLiteral("GET /v1/notes")},
          [](BulkAccount& account, int) {
            // 10 << 20 is 10,485,760 bytes. They are one letter repeated without a space, so the
            // text is a single word with no place to wrap at a word boundary, the hardest kind of
            // text to lay out.
            const QByteArray body(10 << 20, 'w');
            account.answer("GET /v1/notes", object("notes", "[{\"id\":1,\"version\":1,\"title\":\"Long\",\"body\":\"" + body + "\"}]",
                                                   versionAndMore(false, 1)));
          },
          [](BulkAccount& account, int) { return favoritesPage(account, "/v1/notes"); },
          {},
          1}.showing(QStringLiteral("Long"));
}

// The chat of `convId` shown, once the messages pushed into it are in its list.
QWidget* chatShowing(BulkAccount& account, const QString& convId) {
  MainWindow* window = account.window();
  window->showChatsTab();
  window->showConversation(convId);
  ChatPanel* panel = window->chatPanel();
  if (panel == nullptr) return nullptr;
  // Waits up to 400 turns of 20 ms, about eight seconds, and stops at the first row. A chat that
  // gets many messages may therefore still be receiving the rest when the panel is returned.
  for (int turn = 0; turn < 400 && panel->messageList()->rowCount() == 0; ++turn) BulkAccount::settle(20);
  return panel->messageList()->rowCount() > 0 ? panel : nullptr;
}

// Messages for one push frame, made by `make` (their sequences from 100 on): made before sign-in,
// pushed by pushMessages() once the page is to open.
template <typename Make>
QByteArray messagesFrame(const std::string& convId, int count, Make make) {
  v1::PushMsg push;
  for (int i = 0; i < count; ++i) {
    v1::Message* message = push.add_messages();
    message->set_conv_id(convId);
    // The kind of conversation follows the id's prefix: "g_77" is a group, an id beginning with
    // "c_" a channel, anything else a single chat. rfind() with position 0 tests the beginning
    // only and does not search the whole id.
    message->set_conv_type(convId.rfind("g_", 0) == 0 ? v1::CONV_GROUP : convId.rfind("c_", 0) == 0 ? v1::CONV_CHANNEL : v1::CONV_SINGLE);
    // Sequences rise from 100 without gaps, so message i has sequence 100 + i. Rows count on this:
    // the commented post 100 is the first of its frame, and the post with the long reactions is
    // 119.
    message->set_seq(uint64_t(100 + i));
    message->set_sender_id("20002");
    // A distinct client id per message keeps two of them from being taken for one. The read
    // members' row finds its message again by "bulk0".
    message->set_client_msg_id("bulk" + std::to_string(i));
    message->set_send_time_ms(kJustNow + i);
    // Runs last, so `make` can replace what was set above, such as the sequence, sender or time,
    // and must itself set the type and the content.
    make(*message, i);
  }
  return QByteArray::fromStdString(push.SerializeAsString());
}

// Sends what the row's first step left in prepared(). The result is dropped because the callers go
// on to chatShowing(), or look for the message's row, which tells whether the messages arrived.
void pushMessages(BulkAccount& account) { (void)account.frames.push(v1::CMD_PUSH_MSG, account.prepared()); }

// A merged message of `count` records, pushed into the chat with the friend and opened.
BulkList mergedRecords() {
  return BulkList{QStringLiteral("merged records"),
                  {QStringLiteral("frame PushMsg: MergedContent.messages")},
                  [](BulkAccount& account, int n) {
                    // One outer message carries all n records, so it is the depth of a single
                    // message that grows here and not the chat. Nothing is pushed yet: the frame
                    // is only serialised, before sign-in.
                    account.prepare(messagesFrame(kFitChat.toStdString(), 1, [n](v1::Message& message, int) {
                      message.set_type(v1::MSG_MERGED);
                      v1::MergedContent* merged = message.mutable_merged();
                      merged->set_title("A long talk");
                      for (int i = 0; i < n; ++i) {
                        v1::Message* record = merged->add_messages();
                        // Senders repeat after 5,000, so record 5,000 is by the same person as
                        // record 0. The records are numerous while the people to be named stay
                        // bounded.
                        record->set_sender_id(std::to_string(kFirstUser + i % 5000));
                        record->set_send_time_ms(kJustNow - i);
                        record->set_type(v1::MSG_TEXT);
                        record->mutable_text()->set_text("said " + std::to_string(i));
                      }
                    }));
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    pushMessages(account);
                    QWidget* chat = chatShowing(account, kFitChat);
                    if (chat == nullptr) return nullptr;
                    ChatPanel* panel = account.window()->chatPanel();
                    // chatShowing() returned non-null, so there is at least one row and last() has
                    // something to return. The last row is taken as the pushed message and opened
                    // through the binder, as a click on it would be.
                    const QStringList keys = panel->messageList()->rowKeys();
                    account.app()->account()->chatBinder()->openMessage(panel, keys.last());
                    BulkAccount::settle(300);
                    return account.app()->account()->chatBinder()->mergedDialog();
                  },
                  [](BulkAccount& account) {
                    if (MergedDialog* dialog = account.app()->account()->chatBinder()->mergedDialog()) dialog->close();
                  }}.showing(QStringLiteral("said ")).closing().failingFrom(30000);
}

// A group message that mentions `count` members.
BulkList mentions() {
  return BulkList{QStringLiteral("mentions"),
                  {QStringLiteral("frame PushMsg: TextContent.at_users")},
                  [](BulkAccount& account, int n) {
                    // A single message with n mentioned ids. The text itself stays short and names
                    // nobody, so the length lies wholly in the id list.
                    account.prepare(messagesFrame(kFitGroup.toStdString(), 1, [n](v1::Message& message, int) {
                      message.set_type(v1::MSG_TEXT);
                      v1::TextContent* text = message.mutable_text();
                      text->set_text("@everyone look");
                      // The first id is the account's own, so the user is among those mentioned;
                      // the others are 30,000,001 and on. The marker "@everyone" comes from the
                      // text and does not depend on the ids being resolved.
                      for (int i = 0; i < n; ++i) text->add_at_users(i == 0 ? std::string("10001") : std::to_string(kFirstUser + i));
                    }));
                  },
                  [](BulkAccount& account, int) {
                    pushMessages(account);
                    return chatShowing(account, kFitGroup);
                  }}.showing(QStringLiteral("@everyone"));
}

// A channel's posts, all pushed at once.
BulkList channelPosts() {
  return BulkList{QStringLiteral("channel posts"),
                  {QStringLiteral("frame PushMsg: messages"), QStringLiteral("frame SyncResp: messages")},
                  [](BulkAccount& account, int n) {
                    // Kept as the service keeps them: what the push takes too far ahead, the sync brings.
                    account.frames.setKeepHistory(true);
                    // All n posts go into one frame, post i with sequence 100 + i. The history is
                    // switched on before the frame is pushed, so that the peer has the posts to
                    // give when the program syncs for those it did not take from the push.
                    account.prepare(messagesFrame(kFitChannel.toStdString(), n, [](v1::Message& message, int i) {
                      message.set_type(v1::MSG_TEXT);
                      message.mutable_text()->set_text("Post " + std::to_string(i));
                    }));
                  },
                  [](BulkAccount& account, int) {
                    // Returns once the first post has a row. The others can still arrive while the
                    // page is being looked at or scrolled.
                    pushMessages(account);
                    return chatShowing(account, kFitChannel);
                  }}.showing(QStringLiteral("Post ")).failingFrom(30000);
}

// Records of calls with the friend, all pushed at once.
BulkList callRecords() {
  return BulkList{QStringLiteral("call records"),
                  {QStringLiteral("frame PushMsg: CallContent")},
                  [](BulkAccount& account, int n) {
                    // As with the channel's posts, the peer keeps what is pushed, so that a sync
                    // can bring the records that ran too far ahead of the chat.
                    account.frames.setKeepHistory(true);
                    account.prepare(messagesFrame(kFitChat.toStdString(), n, [](v1::Message& message, int i) {
                      // Video and voice calls alternate, beginning with video, and durations run
                      // from 0 to 599 seconds, so record 600 is at 0 again. Each call has its own
                      // id. The records have no text of their own, so the row names no marker.
                      message.set_type(v1::MSG_CALL);
                      message.mutable_call()->set_video(i % 2 == 0);
                      message.mutable_call()->set_duration_s(uint32_t(i % 600));
                      message.mutable_call()->set_call_id("call" + std::to_string(i));
                    }));
                  },
                  [](BulkAccount& account, int) {
                    pushMessages(account);
                    return chatShowing(account, kFitChat);
                  }}.failingFrom(30000);
}

// Files sent in the chat with the friend, pushed two hundred at a time as the service sends
// them, then the page of every chat's files.
BulkList chatFiles() {
  // The first step is empty because nothing is prepared before sign-in: the files are pushed on
  // the signed-in account by the filling step. The opening step then has only the files tab to
  // show, with the store already full.
  return BulkList{QStringLiteral("chat files"),
                  {QStringLiteral("frame PushMsg: MediaContent of files")},
                  {},
                  [](BulkAccount& account, int) -> QWidget* {
                    account.window()->showFilesTab();
                    return account.app()->files()->filesPage();
                  }}
      .showing(QStringLiteral("Report "))
      .filledBy([](BulkAccount& account, int n) -> QWidget* {
        constexpr int kPerPush = 200;  // within what a push may run ahead of the chat
        // For n = 450 this pushes 200, 200 and 50 files. The count of acknowledgements is read
        // before each push and must rise after it, so a push is not sent while the one before is
        // still being taken. After ten seconds without one the loop goes on, and the missing files
        // would show on the page.
        for (int from = 0; from < n; from += kPerPush) {
          const int count = std::min(kPerPush, n - from);
          QByteArray bytes = messagesFrame(kFitChat.toStdString(), count, [from](v1::Message& message, int i) {
            const int k = from + i;
            // messagesFrame() starts again at sequence 100 and "bulk0" in each frame. Sequence and
            // client id are therefore set anew from k, the index over all pushes; otherwise the
            // second push would repeat the messages of the first.
            message.set_seq(uint64_t(100 + k));
            message.set_client_msg_id("bulkfile" + std::to_string(k));
            // Time runs against the sequence: file 0 has the lowest sequence and the latest time,
            // so an order by time is the reverse of an order by sequence.
            message.set_send_time_ms(kJustNow - k);
            message.set_type(v1::MSG_FILE);
            v1::MediaContent* media = message.mutable_media();
            media->set_file_id("file" + std::to_string(k));
            media->set_name("Report " + std::to_string(k) + ".pdf");
            media->set_mime("application/pdf");
            media->set_size(uint64_t(1000 + k));
          });
          // The next push once this one is taken, as pushes come one at a time.
          const int acks = account.frames.count(v1::CMD_PUSH_ACK);
          (void)account.frames.push(v1::CMD_PUSH_MSG, bytes.toStdString());
          (void)testing::TestPeer::waitFor([&] { return account.frames.count(v1::CMD_PUSH_ACK) > acks; }, 10000);
        }
        BulkAccount::settle(300);
        return account.window();
      });
}

// The page is the group's info panel itself, where the requests are listed, and not a dialog.
// Opening the chat and then its info is what brings the panel into being, so the lookup at the end
// can find it.
BulkList joinRequests() {
  return BulkList{QStringLiteral("join requests"),
                  {QStringLiteral("GET /v1/groups/{id}/join-requests")},
                  [](BulkAccount& account, int n) {
                    account.answer("GET /v1/groups/77/join-requests",
                                   object("requests", array(n, [](int i) {
                                            return "{\"id\":\"j" + num(i) + "\",\"user_id\":\"" + user(i) + "\",\"reason\":\"let me in " +
                                                   num(i) + "\",\"status\":0,\"created_ms\":" + num(kJustNow - i) + "}";
                                          })));
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    MainWindow* window = account.window();
                    window->showConversation(kFitGroup);
                    ChatPanel* chat = window->chatPanel();
                    account.app()->chats()->openConversationInfo(chat, kFitGroup);
                    if (!account.waitAnswered({"/v1/groups/77/join-requests"})) return nullptr;
                    return chat->findChild<GroupInfoPanel*>();
                  }}.showing(QStringLiteral("let me in"));
}

// Ids count down from 900,000,000 while times step back a minute per entry, so entry 0 has both
// the highest id and the latest time and the two orders agree. Likes and comments start from the
// same first user, so with equal counts the same people appear in both.
QByteArray momentJson(int i, int comments, int likes) {
  QByteArray out = "{\"id\":\"" + num(900000000 - i) + "\",\"user_id\":\"20002\",\"text\":\"Walk " + num(i) +
                   "\",\"created_ms\":" + num(kJustNow - i * 60'000LL) + ",\"likes\":";
  out += array(likes, [](int k) { return "{\"user_id\":\"" + user(k) + "\"}"; });
  out += ",\"comments\":";
  out += array(comments, [](int k) {
    return "{\"id\":\"c" + num(k) + "\",\"user_id\":\"" + user(k) + "\",\"text\":\"Nice " + num(k) + "\",\"created_ms\":" +
           num(kJustNow - k) + "}";
  });
  return out + '}';
}

// The unnamed count is there so that the function fits a row's opening step and can be named
// directly in one.
QWidget* momentsPage(BulkAccount& account, int) {
  account.window()->showMomentsPage();
  if (!account.waitAnswered({"/v1/moments"})) return nullptr;
  return account.window()->momentsPage();
}

// The feed's every page answered with all the moments, whatever it asked for.
BulkList moments() {
  return BulkList{QStringLiteral("moments"),
                  {QStringLiteral("GET /v1/moments"), QStringLiteral("GET /v1/users/{id}/moments")},
                  [](BulkAccount& account, int n) {
                    // "has_more" stays true, so the program may ask again at the end of the feed,
                    // and it gets the same moments with the same ids. The wait ends only when no
                    // further request has come for 400 ms.
                    account.answer("GET /v1/moments", object("moments", array(n, [](int i) { return momentJson(i, 0, 0); }),
                                                             "\"has_more\":true"));
                  },
                  momentsPage}.showing(QStringLiteral("Walk "));
}

// One moment liked and commented on by everyone.
BulkList momentComments() {
  return BulkList{QStringLiteral("comments and likes"),
                  {QStringLiteral("GET /v1/moments: comments, likes")},
                  [](BulkAccount& account, int n) {
                    // The feed has one moment with n likes and n comments, 2n small records in a
                    // single entry. The marker is the moment's own text, so it can be found
                    // however many of the comments are shown.
                    account.answer("GET /v1/moments", object("moments", '[' + momentJson(0, n, n) + ']', "\"has_more\":false"));
                  },
                  momentsPage}.showing(QStringLiteral("Walk "));
}

// The side pane's search over a long list the program holds.
QWidget* sideSearch(BulkAccount& account, const QByteArray& path, const QString& query) {
  // The search is over entries the program already holds, so their answer must be read before the
  // query is typed. The search field is opened first, then filled.
  if (!account.waitAnswered({path})) return nullptr;
  MainWindow* window = account.window();
  window->showChatsTab();
  SidePaneSearch* search = window->sidePaneSearch();
  search->openSearch();
  search->setSearchText(query);
  return window;
}

// Serves the same friends as the contacts row, but asks for them through the side pane's search.
// Every nickname begins with "Friend", so the query matches all n of them and the result list is
// as long as it can be.
BulkList peopleFound() {
  return BulkList{QStringLiteral("people search results"),
                  {QStringLiteral("GET /v1/friends: found by the side search")},
                  [](BulkAccount& account, int n) {
                    account.answer("GET /v1/friends", object("friends", array(n, friendJson), "\"version\":1"));
                  },
                  [](BulkAccount& account, int) { return sideSearch(account, "/v1/friends", QStringLiteral("Friend")); },
                  [](BulkAccount& account) {
                    // The text is cleared before the search is closed, as the close is meant for
                    // an empty search; the next row then finds the side pane as it was.
                    account.window()->sidePaneSearch()->setSearchText(QString());
                    account.window()->sidePaneSearch()->closeSearchIfEmpty();
                  }}.showing(QStringLiteral("Friend "));
}

// Group ids begin at 5,000,000, apart from group 77, which the rows on a single group use. Entry 3
// has conversation id "g_5000003".
QByteArray groupJson(int i) {
  return "{\"conv_id\":\"g_" + num(5000000 + i) + "\",\"name\":\"Group " + num(i) + "\",\"member_count\":3}";
}

// Lengthens the list of the user's own groups and finds them all with one query, since each name
// begins with "Group". The same answer is read at sign-in, which sideSearch() waits for, so this
// row also loads the program with n group titles before the search begins.
BulkList groupsFound() {
  return BulkList{QStringLiteral("group search results"),
                  {QStringLiteral("GET /v1/groups/mine")},
                  [](BulkAccount& account, int n) { account.answer("GET /v1/groups/mine", object("groups", array(n, groupJson))); },
                  [](BulkAccount& account, int) { return sideSearch(account, "/v1/groups/mine", QStringLiteral("Group")); },
                  [](BulkAccount& account) {
                    account.window()->sidePaneSearch()->setSearchText(QString());
                    account.window()->sidePaneSearch()->closeSearchIfEmpty();
                  }}.showing(QStringLiteral("Group "));
}

// One group whose picture is made of every member.
BulkList gridMembers() {
  return BulkList{QStringLiteral("a group's picture members"),
                  {QStringLiteral("GET /v1/groups/mine: grid_members")},
                  [](BulkAccount& account, int n) {
                    // The length is inside one group's record: the answer has a single group whose
                    // "grid_members" names n people, and "member_count" says the same number. The
                    // conversation list is the page because the group's picture is drawn there.
                    account.answer("GET /v1/groups/mine",
                                   object("groups", "[{\"conv_id\":\"g_77\",\"name\":\"Product design team\",\"member_count\":" + num(n) +
                                                        ",\"grid_members\":" + array(n, [](int i) { return "{\"user_id\":\"" + user(i) + "\",\"avatar_file_id\":\"\"}"; }) +
                                                        "}]"));
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    if (!account.waitAnswered({"/v1/groups/mine"})) return nullptr;
                    return account.window()->conversationList();
                  }};
}

// These results come from the service and not from entries already held, so the order differs from
// the side search: the query is set first and the answer waited for afterwards. Names begin with
// the query "Release", and subscriber counts rise from 0.
BulkList channelsFound() {
  return BulkList{QStringLiteral("channel search results"),
                  {QStringLiteral("GET /v1/channels/search")},
                  [](BulkAccount& account, int n) {
                    account.answer("GET /v1/channels/search", object("channels", array(n, [](int i) {
                                                                          return "{\"id\":\"" + num(7000000 + i) + "\",\"conv_id\":\"c_" + num(7000000 + i) +
                                                                                 "\",\"name\":\"Release channel " + num(i) + "\",\"subscriber_count\":" + num(i) + "}";
                                                                        })));
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    MainWindow* window = account.window();
                    window->showDiscoverTab();
                    DiscoverTab* discover = account.app()->people()->discoverTab();
                    // The channel search is the second entry of the discover side, so it is chosen
                    // before its page gets a query.
                    discover->side()->setCurrentRow(1);
                    discover->page()->setQuery(QStringLiteral("Release"));
                    if (!account.waitAnswered({"/v1/channels/search"})) return nullptr;
                    return discover->page();
                  }}.showing(QStringLiteral("Release channel "));
}

// Two more of the section numbers that mePage() uses as selection and as page index.
constexpr int kSecuritySection = 6;
constexpr int kVipSection = 8;

// Sends "enabled":true together with the devices, so the page has both the lock's state and the
// list it belongs to. Devices were added a second apart, newest first.
BulkList trustedDevices() {
  return BulkList{QStringLiteral("trusted devices"),
                  {QStringLiteral("GET /v1/users/me/device-lock")},
                  [](BulkAccount& account, int n) {
                    account.answer("GET /v1/users/me/device-lock",
                                   object("devices", array(n, [](int i) {
                                            return "{\"device_id\":\"t" + num(i) + "\",\"platform\":2,\"model\":\"Tablet " + num(i) +
                                                   "\",\"added_ms\":" + num(kJustNow - i * 1000LL) + "}";
                                          }),
                                          "\"enabled\":true"));
                  },
                  [](BulkAccount& account, int) { return mePage(account, kSecuritySection, {"/v1/users/me/device-lock"}); }}
      .showing(QStringLiteral("Tablet "));
}

// Months run from 1 to 120 and then repeat while the price goes on rising: plan 120 is again for
// one month but costs 420 instead of 300. Plans can thus agree in length without being the same.
// There is no name in a plan, so the row has no marker.
BulkList vipPlans() {
  return BulkList{QStringLiteral("VIP plans"),
                  {QStringLiteral("GET /v1/wallet/vip/plans")},
                  [](BulkAccount& account, int n) {
                    account.answer("GET /v1/wallet/vip/plans", object("plans", array(n, [](int i) {
                                                                           return "{\"months\":" + num(1 + i % 120) + ",\"price\":" + num(300 + i) + "}";
                                                                         }),
                                                                         "\"is_vip\":false"));
                  },
                  [](BulkAccount& account, int) { return mePage(account, kVipSection, {"/v1/wallet/vip/plans"}); }};
}

// "sort" equals the index, so sorting by it leaves the links in the order they were sent. The tab
// is shown first and the whole window is the page, since the links stand beside the tab's own
// content.
BulkList discoverLinks() {
  return BulkList{QStringLiteral("discover links"),
                  {QStringLiteral("GET /v1/discover/links")},
                  [](BulkAccount& account, int n) {
                    account.answer("GET /v1/discover/links", object("links", array(n, [](int i) {
                                                                         return "{\"id\":\"" + num(i + 1) + "\",\"title\":\"Portal " + num(i) +
                                                                                "\",\"url\":\"https://example.com/" + num(i) + "\",\"sort\":" + num(i) + "}";
                                                                       })));
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    account.window()->showDiscoverTab();
                    if (!account.waitAnswered({"/v1/discover/links"})) return nullptr;
                    return account.window();
                  }}
      .showing(QStringLiteral("Portal "));
}

// Every pin brings the pinned message with it, so its text can be shown although the chat does not
// hold messages with those sequences. The path names group 77, the group whose chat is opened
// here.
BulkList groupPins() {
  return BulkList{QStringLiteral("group pins"),
                  {QStringLiteral("GET /v1/groups/{id}/pins")},
                  [](BulkAccount& account, int n) {
                    account.answer("GET /v1/groups/77/pins",
                                   object("pins", array(n, [](int i) {
                                            return "{\"seq\":\"" + num(i + 1) + "\",\"pinned_by\":\"10001\",\"pinned_ms\":" + num(kJustNow - i) +
                                                   ",\"message\":{\"sender_id\":\"20002\",\"type\":\"MSG_TEXT\",\"text\":{\"text\":\"Pinned " +
                                                   num(i) + "\"}}}";
                                          })));
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    MainWindow* window = account.window();
                    window->showChatsTab();
                    window->showConversation(kFitGroup);
                    // The chat must be shown before this wait, as the pins belong to one group and
                    // are asked for by its chat.
                    if (!account.waitAnswered({"/v1/groups/77/pins"})) return nullptr;
                    return window->chatPanel();
                  }}
      .showing(QStringLiteral("Pinned "));
}

// All folders have the same rule, single chats, so their names, ids and places are what sets them
// apart. Nothing has to be opened before the wait; the chats tab is shown once the folders are in.
BulkList folders() {
  return BulkList{QStringLiteral("folders"),
                  {QStringLiteral("GET /v1/folders")},
                  [](BulkAccount& account, int n) {
                    account.answer("GET /v1/folders", object("folders", array(n, [](int i) {
                                                                   return "{\"id\":\"" + num(i + 1) + "\",\"name\":\"Folder " + num(i) +
                                                                          "\",\"sort\":" + num(i) + ",\"rules\":{\"include_types\":[\"single\"]}}";
                                                                 })));
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    if (!account.waitAnswered({"/v1/folders"})) return nullptr;
                    account.window()->showChatsTab();
                    return account.window();
                  }}
      .showing(QStringLiteral("Folder "));
}

// All notices are comments on one moment, "9", by different people. "has_more" is true although
// all n entries are in the first answer, so the program may ask again and get the same ones.
BulkList momentNotices() {
  return BulkList{QStringLiteral("moment notices"),
                  {QStringLiteral("GET /v1/moments/notices")},
                  [](BulkAccount& account, int n) {
                    account.answer("GET /v1/moments/notices",
                                   object("notices", array(n, [](int i) {
                                            return "{\"moment_id\":\"9\",\"type\":\"comment\",\"from_user_id\":\"" + user(i) +
                                                   "\",\"text\":\"Reply " + num(i) + "\",\"created_ms\":" + num(kJustNow - i) + "}";
                                          }),
                                          "\"has_more\":true"));
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    QDialog* dialog = account.app()->moments()->showMomentNotices();
                    if (!account.waitAnswered({"/v1/moments/notices"})) return nullptr;
                    return dialog;
                  },
                  [](BulkAccount& account) {
                    // The dialog is not kept between the steps, so the closing step closes each
                    // dialog under the main window instead of looking for this one.
                    for (QDialog* dialog : account.window()->findChildren<QDialog*>()) dialog->close();
                  }}
      .showing(QStringLiteral("Reply "));
}

// The sticker panel over the friend's chat, with every saved sticker.
BulkList savedStickers() {
  return BulkList{QStringLiteral("saved stickers"),
                  {QStringLiteral("GET /v1/stickers")},
                  [](BulkAccount& account, int n) {
                    account.answer("GET /v1/stickers", object("stickers", array(n, [](int i) {
                                                                     // Stickers have ids and files but no text, so no
                                                                     // marker can be named; the panel itself being found
                                                                     // is the sign that the page is there.
                                                                     return "{\"id\":\"" + num(i + 1) + "\",\"file_id\":\"s" + num(i) +
                                                                            "\",\"mime\":\"image/png\",\"size\":100,\"width\":64,\"height\":64}";
                                                                   })));
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    MainWindow* window = account.window();
                    window->showChatsTab();
                    window->showConversation(kFitChat);
                    ChatPanel* panel = window->chatPanel();
                    if (panel == nullptr) return nullptr;
                    // The panel is asked for the friend's chat, which therefore has to be shown
                    // first. It becomes a child of the chat panel, where both this step and the
                    // closing one look it up.
                    account.app()->favorites()->stickerWiring()->showStickerPanel(panel, kFitChat, panel);
                    if (!account.waitAnswered({"/v1/stickers"})) return nullptr;
                    return panel->findChild<StickerPanel*>();
                  },
                  [](BulkAccount& account) {
                    if (auto* sticker = account.window()->chatPanel()->findChild<StickerPanel*>()) sticker->close();
                  }}
      .closing()
      .failingFrom(3000);
}


// Who read the user's own message in a large group: as many readers as others, in one answer.
BulkList readMembers() {
  // The response is serialised before sign-in but sent only when the program asks. The two lambdas
  // share one string through this pointer, and copies of the row share it too, so what the first
  // step writes is what the second sends.
  auto answer = std::make_shared<std::string>();
  return BulkList{QStringLiteral("members who read a message"),
                  {QStringLiteral("frame ReadMembersResp: read, unread")},
                  [answer](BulkAccount& account, int n) {
                    account.prepare(messagesFrame(kFitGroup.toStdString(), 1, [](v1::Message& message, int) {
                      // Replaces the friend set by messagesFrame(): the message has to be the
                      // account's own, since this is about who read what the user wrote.
                      message.set_sender_id("10001");
                      message.set_type(v1::MSG_TEXT);
                      message.mutable_text()->set_text("Read by many");
                    }));
                    v1::ReadMembersResp response;
                    for (int i = 0; i < n; ++i) {
                      v1::ReadMember* member = response.add_read();
                      member->set_user_id(std::to_string(kFirstUser + i));
                      member->set_read_at_ms(kJustNow - i);
                      // Unread ids start where the read ones end, so nobody is in both lists. For
                      // n = 100,000 the readers are 30,000,000 to 30,099,999 and the others
                      // 30,100,000 to 30,199,999, which makes 200,000 people in one answer.
                      response.add_unread(std::to_string(kFirstUser + n + i));
                    }
                    response.set_read_count(uint32_t(n));
                    response.set_unread_count(uint32_t(n));
                    *answer = response.SerializeAsString();
                  },
                  [answer](BulkAccount& account, int) -> QWidget* {
                    ChatPanel* panel = account.window()->chatPanel();
                    QString key;
                    // Looks for the row whose key contains the client id "bulk0", up to 400 times
                    // with 20 ms between. The key is needed because the dialog is asked for by
                    // row.
                    for (int turn = 0; turn < 400 && key.isEmpty(); ++turn) {
                      for (const QString& shown : panel->messageList()->rowKeys())
                        if (shown.contains(QLatin1String("bulk0"))) key = shown;
                      if (key.isEmpty()) BulkAccount::settle(20);
                    }
                    if (key.isEmpty()) return nullptr;
                    // The signal stands in for the click on the message's read count.
                    emit panel->messageList()->readMembersRequested(key);
                    if (!testing::TestPeer::waitFor([&] { return account.frames.count(v1::CMD_READ_MEMBERS) > 0; })) return nullptr;
                    // The peer does not answer this command by itself, so the row does: it takes
                    // the latest request frame and replies to it with the bytes made earlier. The
                    // marker "Read 100000" holds the number of readers, so it fits a run with
                    // 100,000 entries.
                    if (!account.frames.answer(account.frames.framesOf(v1::CMD_READ_MEMBERS).back(), 0, *answer)) return nullptr;
                    return account.app()->account()->chatBinder()->readMembersDialog();
                  },
                  [](BulkAccount& account) {
                    if (ReadMembersDialog* dialog = account.app()->account()->chatBinder()->readMembersDialog()) dialog->close();
                  }}
      .showing(QStringLiteral("Read 100000"))
      .closing()
      // The group's chat with the message, opened before counting: the dialog is the page.
      .filledBy([](BulkAccount& account, int) {
        pushMessages(account);
        return chatShowing(account, kFitGroup);
      });
}

// The official sticker pack as the program reads it at start, at the most a pack may hold (50
// groups of 300; a longer manifest is refused whole), with the sticker panel on its first group.
constexpr int kPackGroups = 50;
// 50 groups of 300 make the 15,000 stickers this row asks for.
constexpr int kPackItems = 300;

// The catalogue belongs to the panel's class and not to an account, so it is set before sign-in
// and has to be emptied again by the closing step; otherwise the following rows would open their
// panel with these groups.
BulkList stickerPacks() {
  return BulkList{QStringLiteral("sticker packs"),
                  {QStringLiteral("the sticker pack's stickers.json")},
                  [](BulkAccount&, int n) {
                    // Rounds up: 15,000 stickers make 50 groups and 301 make two, the second with
                    // one sticker. An n of 0 still gives one group, an empty one.
                    const int groups = std::max(1, (n + kPackItems - 1) / kPackItems);
                    const QByteArray manifest = object("groups", array(groups, [n](int g) {
                      const int items = std::min(kPackItems, n - g * kPackItems);
                      const QByteArray id = "g" + num(g);
                      return "{\"id\":\"" + id + "\",\"cover\":\"" + id + "/cover.png\",\"name\":{\"zh-CN\":\"Pack " + num(g) +
                             "\",\"en\":\"Pack " + num(g) + "\"},\"items\":" + array(items, [&id](int i) {
                               return "{\"id\":\"s" + num(i) + "\",\"file\":\"" + id + "/s" + num(i) +
                                      ".png\",\"width\":64,\"height\":64}";
                             }) + '}';
                    }));
                    // The manifest goes through the program's own parser, so its limits apply. A
                    // refused manifest leaves the catalogue empty; the panel then has no tab for a
                    // group and the opening step returns null.
                    const std::optional<QList<StickerGroup>> read = parseStickerManifest(manifest, nullptr);
                    // The pack's files are not there: every sticker shows its stand-in.
                    StickerPanel::setOfficialCatalog(read ? ActiveStickerPack{*read, QDir::tempPath() + QStringLiteral("/bulk-sticker-pack")}
                                                          : ActiveStickerPack{});
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    MainWindow* window = account.window();
                    window->showChatsTab();
                    window->showConversation(kFitChat);
                    ChatPanel* panel = window->chatPanel();
                    if (panel == nullptr) return nullptr;
                    account.app()->favorites()->stickerWiring()->showStickerPanel(panel, kFitChat, panel);
                    BulkAccount::settle(100);
                    auto* sticker = panel->findChild<StickerPanel*>();
                    // The saved stickers' tab comes first, then one per group.
                    if (sticker == nullptr || sticker->tabButtons().size() < 2) return nullptr;
                    // Button 1 is the first group, because the saved stickers have button 0.
                    // currentTab() counts groups alone, so the same group is 0 there, and the test
                    // below confirms that the click took effect.
                    sticker->tabButtons().at(1)->click();
                    BulkAccount::settle(100);
                    return sticker->currentTab() == 0 ? sticker : nullptr;
                  },
                  [](BulkAccount& account) {
                    if (auto* sticker = account.window()->chatPanel()->findChild<StickerPanel*>()) sticker->close();
                    StickerPanel::setOfficialCatalog({});
                  },
                  kPackGroups * kPackItems}
      .closing();
}


// ---- Wallet records, reports, read positions, reactions, remote packs and shared notes ----

// The first dialog of that class over the main window, once it shows.
template <typename Dialog>
Dialog* dialogShowing(BulkAccount& account) {
  // Stays null when nothing shows within the 20 seconds. The loop runs through all dialogs of the
  // class, so with several visible the last one found is returned.
  Dialog* found = nullptr;
  (void)testing::TestPeer::waitFor([&] {
    for (Dialog* dialog : account.window()->findChildren<Dialog*>())
      if (dialog->isVisible()) found = dialog;
    return found != nullptr;
  }, 20000);
  return found;
}

// Has the shape of a closing step, so rows can name it directly for their dialog class. Hidden
// dialogs of that class are closed too.
template <typename Dialog>
void closeDialogs(BulkAccount& account) {
  for (Dialog* dialog : account.window()->findChildren<Dialog*>()) dialog->close();
}

// A red packet in the group claimed by everyone: its record, as the card's dialog shows it.
BulkList redPacketClaims() {
  return BulkList{QStringLiteral("red packet claims"),
                  {QStringLiteral("GET /v1/wallet/red-packets/{id}")},
                  [](BulkAccount& account, int n) {
                    // The sums agree with each other: n claims of 2 make a total of n * 2, with
                    // nothing and no share remaining, so 100,000 claims give 200,000. The total is
                    // computed in 64 bits before it is written.
                    account.answer("GET /v1/wallet/red-packets/rp1",
                                   "{\"packet_id\":\"rp1\",\"conv_id\":\"g_77\",\"sender_id\":\"20002\",\"type\":\"lucky\","
                                   "\"total_amount\":" + num(qint64(n) * 2) + ",\"count\":" + num(n) +
                                       ",\"remain_amount\":0,\"remain_count\":0,\"status\":\"finished\",\"my_amount\":2,\"claims\":" +
                                       array(n, [](int i) {
                                         return "{\"user_id\":\"" + user(i) + "\",\"name\":\"Claimer " + num(i) + "\",\"amount\":2,\"claimed_ms\":" +
                                                num(kJustNow - i) + "}";
                                       }) + '}');
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    MainWindow* window = account.window();
                    window->showChatsTab();
                    window->showConversation(kFitGroup);
                    // The dialog is loaded for packet "rp1" directly, without a card in the chat.
                    // The group's chat is shown first because its panel is passed along as the
                    // place the dialog belongs to.
                    account.app()->coins()->loadRedPacketDialog(window->chatPanel(), QStringLiteral("rp1"), QString());
                    if (!account.waitAnswered({"/v1/wallet/red-packets/rp1"})) return nullptr;
                    return dialogShowing<RedPacketDialog>(account);
                  },
                  closeDialogs<RedPacketDialog>}
      .showing(QStringLiteral("Claimer "))
      .closing();
}

// Wallet dialogs hang from the wallet page, so that page is opened first and its ledger waited
// for; only then does `open` ask for the dialog. Null comes back when any step fails: the page,
// the dialog's own answer, or a visible dialog.
QWidget* walletDialog(BulkAccount& account, const QByteArray& path, const std::function<void(WalletPage*)>& open) {
  if (mePage(account, kWalletSection, {"/v1/wallet/ledger"}) == nullptr) return nullptr;
  WalletPage* wallet = account.app()->me()->detail()->walletPage();
  if (wallet == nullptr) return nullptr;
  open(wallet);
  if (!account.waitAnswered({path})) return nullptr;
  // The answer being read does not mean that the dialog is visible yet. This looks a hundred times
  // with 20 ms between, about two seconds, and takes the first visible dialog under the page.
  for (int turn = 0; turn < 100; ++turn) {
    for (QDialog* dialog : wallet->findChildren<QDialog*>())
      if (dialog->isVisible()) return dialog;
    BulkAccount::settle(20);
  }
  return nullptr;
}

void closeWalletDialogs(BulkAccount& account) {
  if (WalletPage* wallet = account.app()->me()->detail()->walletPage()) {
    for (QDialog* dialog : wallet->findChildren<QDialog*>()) dialog->close();
  }
  // The wallet lies on the Me pages; going back to the chats leaves the window as other rows
  // expect to find it.
  account.window()->showChatsTab();
}

// The cash orders in one answer, however few the dialog asked for.
BulkList cashOrders() {
  return BulkList{QStringLiteral("cash orders"),
                  {QStringLiteral("GET /v1/wallet/cash-orders")},
                  [](BulkAccount& account, int n) {
                    account.answer("GET /v1/wallet/cash-orders",
                                   object("orders", array(n, [](int i) {
                                            // Recharges and withdrawals alternate and the status
                                            // goes through 0, 1 and 2, so each kind meets each
                                            // status within six orders. Ids fall with the times,
                                            // newest first.
                                            return "{\"id\":\"" + num(900000000 - i) + "\",\"kind\":\"" + (i % 2 ? "withdraw" : "recharge") +
                                                   "\",\"amount\":" + num(100 + i) + ",\"status\":" + num(i % 3) + ",\"note\":\"Payout " + num(i) +
                                                   "\",\"created_ms\":" + num(kJustNow - i * 60'000LL) + "}";
                                          }),
                                          "\"has_more\":true"));
                  },
                  [](BulkAccount& account, int) {
                    return walletDialog(account, "/v1/wallet/cash-orders", [](WalletPage* wallet) { wallet->openCashOrders(); });
                  },
                  closeWalletDialogs}
      .closing();
}

// The apps to exchange with, a drop-down of the exchange dialog.
BulkList exchangeApps() {
  return BulkList{QStringLiteral("exchange apps"),
                  {QStringLiteral("GET /v1/wallet/exchange/apps")},
                  [](BulkAccount& account, int n) {
                    account.answer("GET /v1/wallet/exchange/apps", object("apps", array(n, [](int i) {
                                                                              // Minimum 1 and maximum 1000 + i differ per app in
                                                                              // the upper bound. App 0 has the range 1 to 1000,
                                                                              // which is why "1,000" can serve as the marker: it
                                                                              // shows for the first app without the drop-down
                                                                              // being opened.
                                                                              return "{\"app_id\":\"" + num(i + 1) + "\",\"name\":\"Shop " + num(i) +
                                                                                     "\",\"min\":1,\"max\":" + num(1000 + i) + "}";
                                                                            })));
                  },
                  [](BulkAccount& account, int) {
                    return walletDialog(account, "/v1/wallet/exchange/apps", [](WalletPage* wallet) { wallet->openExchange(); });
                  },
                  closeWalletDialogs}
      // The first app's range shows once the apps are in.
      .showing(QStringLiteral("1,000"))
      .closing();
}

// The reasons a report may give, as the report dialog over the contact offers them.
BulkList reportReasons() {
  return BulkList{QStringLiteral("report reasons"),
                  {QStringLiteral("GET /v1/reports/reasons")},
                  [](BulkAccount& account, int n) {
                    // Reasons are codes such as "reason_0" and not display texts, so the row names
                    // no marker. "max_desc" comes along as the one value beside the list.
                    account.answer("GET /v1/reports/reasons",
                                   object("reasons", array(n, [](int i) { return "\"reason_" + num(i) + '"'; }), "\"max_desc\":500"));
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    MainWindow* window = account.window();
                    window->showContactsTab();
                    account.app()->people()->showContact(kFitFriend);
                    // The contact is shown first, then its detail view's own signal asks for the
                    // report, as its menu would. Both are given the same friend.
                    emit account.app()->people()->contactDetail()->reportRequested(kFitFriend);
                    if (!account.waitAnswered({"/v1/reports/reasons"})) return nullptr;
                    BulkAccount::settle(100);
                    return dialogShowing<ReportDialog>(account);
                  },
                  [](BulkAccount& account) {
                    closeDialogs<ReportDialog>(account);
                    account.window()->showChatsTab();
                  }}
      .closing();
}

// The peers' read positions asked for the listed chats: the answer names every chat there is.
BulkList peerReads() {
  return BulkList{QStringLiteral("read positions of the peers"),
                  {QStringLiteral("POST /v1/conversations/peer-read")},
                  [](BulkAccount& account, int n) {
                    account.answer("POST /v1/conversations/peer-read", object("items", array(n, [](int i) {
                                                                                 // Entry 0 is the chat that the row opens, so the
                                                                                 // answer contains the position that matters there;
                                                                                 // the rest are for people the list may or may not
                                                                                 // show. Positions run from 5 to 11.
                                                                                 const QByteArray conv = i == 0 ? kFitChat.toUtf8() : "s_10001_" + user(i);
                                                                                 return "{\"conv_id\":\"" + conv + "\",\"peer_read_seq\":" + num(5 + i % 7) + "}";
                                                                               })));
                  },
                  // Opening the chat asks for its peer's position (and the list's, as it loads).
                  [](BulkAccount& account, int) -> QWidget* {
                    MainWindow* window = account.window();
                    window->showChatsTab();
                    window->showConversation(kFitChat);
                    // The tally goes by path and leaves the method out, so this POST is waited for
                    // like a GET.
                    if (!account.waitAnswered({"/v1/conversations/peer-read"})) return nullptr;
                    return window;
                  }};
}

// The channel's posts, each with its reactions, and one post given every emoji anyone might name:
// the answer names every post of the channel, the list asked for those it shows.
BulkList postReactions() {
  return BulkList{QStringLiteral("post reactions"),
                  {QStringLiteral("GET /v1/channels/{id}/reactions")},
                  [](BulkAccount& account, int n) {
                    // Twenty posts with sequences 100 to 119. They are pushed by the filling step,
                    // before the page is opened.
                    account.prepare(messagesFrame(kFitChannel.toStdString(), 20, [](v1::Message& message, int i) {
                      message.set_type(v1::MSG_TEXT);
                      message.mutable_text()->set_text("Post " + std::to_string(i));
                    }));
                    // One object with n invented names, "e0" and on, each counted 1 to 9 times.
                    // Built once here and copied into a single post.
                    QByteArray many = "{";
                    for (int i = 0; i < n; ++i) many += (i > 0 ? ",\"e" : "\"e") + num(i) + "\":" + num(1 + i % 9);
                    many += '}';
                    account.answer("GET /v1/channels/55/reactions",
                                   object("posts", array(n, [&many](int i) {
                                            // Index 19 is the post with sequence 119, the last of
                                            // the twenty in the chat, so the long set of reactions
                                            // falls on a post that is shown. The answer then holds
                                            // about 2n counts in all. With n under 20 no post gets
                                            // the long set.
                                            return "{\"seq\":" + num(100 + i) + ",\"counts\":" +
                                                   (i == 19 ? many : "{\"\xF0\x9F\x91\x8D\":" + num(1 + i % 50) + '}') + '}';
                                          })));
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    // The posts came into view during the filling step, and the reactions may have
                    // been asked for then. The tally counts from the start, so such early requests
                    // satisfy this wait.
                    if (!account.waitAnswered({"/v1/channels/55/reactions"})) return nullptr;
                    BulkAccount::settle(200);
                    return account.window()->chatPanel();
                  }}
      .showing(QStringLiteral("Post "))
      .filledBy([](BulkAccount& account, int) {
        pushMessages(account);
        return chatShowing(account, kFitChannel);
      });
}

// A note shared into the chat, its task list as long as the answer makes it.
BulkList sharedNotes() {
  return BulkList{QStringLiteral("shared notes"),
                  {QStringLiteral("GET /v1/note-shares/{id}")},
                  [](BulkAccount& account, int n) {
                    // Tasks and attachments are both n long, so the one answer holds 2n elements;
                    // odd tasks are done. The marker is the note's title, which shows however much
                    // of the two lists the dialog has laid out.
                    account.answer("GET /v1/note-shares/sh1",
                                   "{\"share\":{\"share_id\":\"sh1\",\"owner_id\":\"20002\",\"title\":\"Shared plans\",\"body\":\"Plans\","
                                   "\"body_format\":\"plain\",\"tasks\":" +
                                       array(n, [](int i) { return "{\"text\":\"Task " + num(i) + "\",\"done\":" + (i % 2 ? "true" : "false") + '}'; }) +
                                       ",\"attachments\":" + array(n, [](int i) { return "{\"file_id\":\"a" + num(i) + "\"}"; }) + "}}");
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    MainWindow* window = account.window();
                    window->showChatsTab();
                    window->showConversation(kFitChat);
                    account.app()->notes()->openNoteShare(window->chatPanel(), QStringLiteral("sh1"));
                    if (!account.waitAnswered({"/v1/note-shares/sh1"})) return nullptr;
                    // Any visible dialog under the main window will do here, since no class is
                    // named for this one. Nothing else should be open when the row begins.
                    return dialogShowing<QDialog>(account);
                  },
                  closeDialogs<QDialog>}
      .showing(QStringLiteral("Shared plans"))
      .closing();
}

// ---- Calls, channel counts and discussion groups, a chat's history and operations ----

QByteArray oneToOneCall(const char* state) {
  return QByteArray(R"({"call_id":"c1","caller_id":"10001","callee_id":"20002","media":"voice","state":")") + state + "\"}";
}

// Starting a call to the friend, answered with a list of servers of any length.
BulkList iceServers() {
  return BulkList{QStringLiteral("ICE servers"),
                  {QStringLiteral("POST /v1/calls: ice"), QStringLiteral("POST /v1/calls/{id}/accept: ice")},
                  [](BulkAccount& account, int n) {
                    // The servers stand beside the call in the answer, not inside it. Each is a
                    // separate entry with one address of its own, so none can be dropped as a
                    // repetition.
                    account.answer("POST /v1/calls", object("call", oneToOneCall("ringing"), "\"ice\":" + array(n, [](int i) {
                                                              return "{\"urls\":[\"turn:relay" + num(i) + ".example.com:3478\"],\"username\":\"u" +
                                                                     num(i) + "\",\"credential\":\"c\"}";
                                                            })));
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    account.app()->calls()->startCallTo(QStringLiteral("20002"), false);
                    CallController* controller = account.app()->calls()->callController();
                    // Read off the GUI thread: the call has its id once the answer is handed back.
                    if (!testing::TestPeer::waitFor([controller] { return controller->current() && !controller->current()->callId.isEmpty(); }, 60000))
                      return nullptr;
                    return account.app()->calls()->callWindow();
                  },
                  [](BulkAccount& account) {
                    // Hanging up sends a request of its own. It is waited for so that the call
                    // does not end in the middle of the next row; the outcome is ignored, since
                    // closing goes on either way.
                    account.app()->calls()->callController()->hangup();
                    (void)account.waitAnswered({"/v1/calls/c1/hangup"});
                  }}
      .closing();
}

// The menu of groups that may discuss the channel's posts: every group the user owns.
BulkList discussionGroups() {
  return BulkList{QStringLiteral("a channel's discussion groups"),
                  {QStringLiteral("GET /v1/groups/mine: the groups the user owns")},
                  [](BulkAccount& account, int n) {
                    account.answer("GET /v1/groups/mine", object("groups", array(n, [](int i) {
                                                                   // Each group has role 2 for the user and status 0,
                                                                   // the same in all n, so none is left out of the menu
                                                                   // for its role. Both "id" and "conv_id" are given,
                                                                   // with the same number.
                                                                   return "{\"id\":\"" + num(5000000 + i) + "\",\"conv_id\":\"g_" + num(5000000 + i) +
                                                                          "\",\"name\":\"Team " + num(i) + "\",\"member_count\":3,\"my_role\":2,\"status\":0}";
                                                                 })));
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    if (!account.waitAnswered({"/v1/groups/mine"})) return nullptr;
                    MainWindow* window = account.window();
                    window->showChatsTab();
                    window->showConversation(kFitChannel);
                    ChatPanel* chat = window->chatPanel();
                    account.app()->chats()->openConversationInfo(chat, kFitChannel);
                    auto* panel = chat->findChild<ChannelInfoPanel*>();
                    if (panel == nullptr) return nullptr;
                    // Answers are handed on in the order they were read: the channel's waits for the groups read at sign-in.
                    if (!testing::TestPeer::waitFor([panel] { return !panel->service()->channel().id.isEmpty(); }, 60000)) return nullptr;
                    // The groups were already asked for at sign-in, so a plain wait for the path
                    // would be satisfied at once. The count is taken before the click and has to
                    // rise, which proves a new request for the menu.
                    const int asked = account.requestsTo("/v1/groups/mine");
                    panel->discussionButton()->click();
                    if (!testing::TestPeer::waitFor([&] { return account.requestsTo("/v1/groups/mine") > asked; }, 60000)) return nullptr;
                    // The menu is made after the answer is read, and it is found by object name
                    // because it has no class of its own. A minute is allowed for building it from
                    // n groups.
                    if (!testing::TestPeer::waitFor([panel] { return panel->findChild<QMenu*>(QStringLiteral("channelDiscussionMenu")) != nullptr; },
                                                    60000))
                      return nullptr;
                    return panel->findChild<QMenu*>(QStringLiteral("channelDiscussionMenu"));
                  },
                  [](BulkAccount& account) {
                    for (QMenu* menu : account.window()->findChildren<QMenu*>(QStringLiteral("channelDiscussionMenu"))) menu->close();
                    // The channel's panel goes with the menu: what stays is the chat, as before.
                    account.window()->chatPanel()->closeSidePanel();
                    account.window()->showChatsTab();
                  }}
      .closing()
      // The same answer fills the titles of the user's groups at sign-in, which the program keeps
      // for its next start a moment later: that is signing in's cost (the group search results'
      // row), counted before the page opens.
      .filledBy([](BulkAccount& account, int n) -> QWidget* {
        if (!account.waitAnswered({"/v1/groups/mine"})) return nullptr;
        MessageStore* store = account.app()->account()->engineHost()->store();
        // Takes the size of the stored cache as the sign that the groups were saved: more than 20
        // bytes per group, so over 2,000,000 for 100,000. The size before the groups are written
        // lies below that for a long list.
        const auto kept = [store, n] { return store != nullptr && store->meta("offline_cache").size() > size_t(n) * 20; };
        if (!testing::TestPeer::waitFor(kept, 60000)) return nullptr;
        // Leaves some time after the write is seen, so that its tail does not fall into the
        // opening of the page.
        BulkAccount::settle(2500);
        return account.window();
      });
}

// The group's running call, as the group's chat learns it, with every id given.
QByteArray groupCallJson(int participants, int invited) {
  // The first participant is the friend and the first invited person the account, so a call with
  // one participant is the friend's, and one with one invited person is an invitation to the user.
  // Later entries are generated people, and both lists may be long at once.
  return "{\"call_id\":\"gc1\",\"group_id\":\"77\",\"media\":\"voice\",\"state\":\"active\",\"participants\":" +
         array(participants, [](int i) { return "{\"user_id\":\"" + (i == 0 ? QByteArray("20002") : user(i)) + "\",\"joined_at_ms\":" + num(kJustNow) + '}'; }) +
         ",\"invited\":" + array(invited, [](int i) { return '"' + (i == 0 ? QByteArray("10001") : user(i)) + '"'; }) + '}';
}

QWidget* groupCallWindowShown(BulkAccount& account) {
  GroupCallWindow* window = account.app()->calls()->groupCallWindow();
  // Up to a minute for the window to become visible, because the call's n people are read before
  // it shows. Null means that it did not.
  return testing::TestPeer::waitFor([window] { return window->isVisible(); }, 60000) ? window : nullptr;
}

// The group's call with everyone invited: its bar over the group's chat, then the call joined, the
// join answered with everyone invited and busy, and its window.
BulkList groupCallInvitees() {
  return BulkList{QStringLiteral("group call invitees and busy members"),
                  {QStringLiteral("GET /v1/groups/{id}/call: invited"), QStringLiteral("POST /v1/group-calls/{id}/join: invited, busy_ids"),
                   QStringLiteral("POST /v1/group-calls/{id}/invite: busy_ids"), QStringLiteral("push group_call_updated")},
                  [](BulkAccount& account, int n) {
                    // The call is the same in both answers: one participant, n invited. The join
                    // adds n busy ids, and since these begin at the same first user, nearly all
                    // the invited are also busy.
                    account.answer("GET /v1/groups/77/call", object("call", groupCallJson(1, n)));
                    account.answer("POST /v1/group-calls/gc1/join",
                                   object("call", groupCallJson(1, n), "\"livekit\":{\"url\":\"ws://127.0.0.1:1\",\"token\":\"t\",\"room\":\"r\"},\"busy_ids\":" +
                                                                           array(n, [](int i) { return '"' + user(i) + '"'; })));
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    MainWindow* window = account.window();
                    window->showChatsTab();
                    window->showConversation(kFitGroup);
                    if (!account.waitAnswered({"/v1/groups/77/call"})) return nullptr;
                    // Joining comes after the chat has learned of the running call, so the bar
                    // over the chat is there first and is part of what the row exercises.
                    account.app()->calls()->joinGroupCall(QStringLiteral("77"));
                    if (!account.waitAnswered({"/v1/group-calls/gc1/join"})) return nullptr;
                    return groupCallWindowShown(account);
                  },
                  [](BulkAccount& account) {
                    // The end of the call is waited for, up to ten seconds, because the session
                    // takes a moment to return to idle, and a following call row needs it idle.
                    GroupCallSession* session = account.app()->calls()->groupCallSession();
                    session->hangup();
                    // The window tells that the call ended for a moment, then goes.
                    (void)testing::TestPeer::waitFor([session] { return session->state() == GroupCallSession::Idle; }, 10000);
                  }}
      .closing();
}

// A group call the user is invited to, with everyone in it already: the ringing window.
BulkList groupCallParticipants() {
  // Made before sign-in and sent in the opening step, so the string is shared by the two lambdas.
  auto payload = std::make_shared<std::string>();
  return BulkList{QStringLiteral("group call participants"),
                  {QStringLiteral("push group_call_invite: participants"), QStringLiteral("GET /v1/groups/{id}/call: participants")},
                  [payload](BulkAccount&, int n) { *payload = ("{\"call\":" + groupCallJson(n, 1) + ",\"inviter_id\":\"20002\"}").toStdString(); },
                  [payload](BulkAccount& account, int) -> QWidget* {
                    // The invitation comes as a notification and is not asked for, so there is no
                    // request to wait for and the window itself is the sign. With groupCallJson(n,
                    // 1) the sole invited person is the account.
                    if (!account.frames.notify("group_call_invite", *payload)) return nullptr;
                    return groupCallWindowShown(account);
                  },
                  [](BulkAccount& account) {
                    (void)account.frames.notify("group_call_handled", R"({"call_id":"gc1","state":"declined"})");
                    // The notification sent just before says that the call "gc1" was declined, as
                    // another device of the user would report it; the ringing then ends without a
                    // click here. Its id must match the invitation's.
                    GroupCallSession* session = account.app()->calls()->groupCallSession();
                    (void)testing::TestPeer::waitFor([session] { return session->state() == GroupCallSession::Idle; }, 10000);
                  }}
      .closing();
}

// Lies above the sequences 1 to n of the old messages as long as n stays below 200,000, so the new
// and the old ones do not overlap.
constexpr uint64_t kNewestBulkSeq = 200000;

// Older history of the chat with the friend, the page asked for answered with every message there is.
BulkList historyPages() {
  return BulkList{QStringLiteral("history pages of a chat"),
                  {QStringLiteral("GET /v1/conversations/{id}/messages: messages_pb")},
                  [](BulkAccount& account, int n) {
                    account.prepare(messagesFrame(kFitChat.toStdString(), 20, [](v1::Message& message, int i) {
                      // Overrides the numbering from 100, which would fall in the middle of the
                      // old messages. The twenty new ones have 200,000 to 200,019 and leave a gap
                      // below them to be filled from the history.
                      message.set_seq(kNewestBulkSeq + uint64_t(i));
                      message.set_type(v1::MSG_TEXT);
                      message.mutable_text()->set_text("New " + std::to_string(i));
                    }));
                    QByteArray page = "{\"has_more\":true,\"messages_pb\":[";
                    // Reserves for about 120 bytes a message; the beginning of the page, already
                    // written, is kept.
                    page.reserve(qsizetype(n) * 120);
                    for (int i = 0; i < n; ++i) {
                      v1::Message message;
                      message.set_conv_id(kFitChat.toStdString());
                      message.set_conv_type(v1::CONV_SINGLE);
                      message.set_seq(uint64_t(i + 1));
                      message.set_sender_id("20002");
                      message.set_client_msg_id("old" + std::to_string(i));
                      // Message n - 1 is a second older than the fixed time and message 0 n
                      // seconds older, so time rises with the sequence.
                      message.set_send_time_ms(kJustNow - (n - i) * 1000LL);
                      message.set_type(v1::MSG_TEXT);
                      message.mutable_text()->set_text("Old " + std::to_string(i));
                      // Each message is serialised as protobuf and then put in base64, which has
                      // no character that JSON would need escaped.
                      page += (i > 0 ? ",\"" : "\"") + QByteArray::fromStdString(message.SerializeAsString()).toBase64() + '"';
                    }
                    page += "]}";
                    account.answer("GET /v1/conversations/" + kFitChat.toUtf8() + "/messages", page);
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    pushMessages(account);
                    QWidget* chat = chatShowing(account, kFitChat);
                    if (chat == nullptr) return nullptr;
                    const QByteArray path = "/v1/conversations/" + kFitChat.toUtf8() + "/messages";
                    // The rows do not fill the view, so the chat asks for older ones; else as a person scrolling up.
                    BulkAccount::settle(200);
                    // kNewestBulkSeq is the lowest sequence in the chat, so older messages are
                    // asked for from just below it. When the chat has already asked by itself, the
                    // signal is not sent and no second page is requested.
                    if (account.requestsTo(path) == 0) emit account.window()->chatPanel()->olderRequested(kFitChat, kNewestBulkSeq);
                    return account.waitAnswered({path}) ? chat : nullptr;
                  }}
      .showing(QStringLiteral("Old "));
}

// Without a store the answer is false. lastNamedStored() has to see true first, so by the time
// chatAfterOperations() waits for false, the store is known to be there.
bool storeHolds(BulkAccount& account, const QString& convId, uint64_t seq) {
  MessageStore* store = account.app()->account()->engineHost()->store();
  return store != nullptr && store->message(convId.toStdString(), seq).has_value();
}

// The first message of the chat with the friend, named last by what is to come: once it is gone,
// all came.
QWidget* lastNamedStored(BulkAccount& account, int) {
  (void)account.frames.pushMessage([] {
    v1::Message message;
    message.set_conv_id(kFitChat.toStdString());
    message.set_conv_type(v1::CONV_SINGLE);
    // Sequence 1 is the one that both operation rows name last. It has to be in the store before
    // they run, or its absence would prove nothing.
    message.set_seq(1);
    message.set_sender_id("20002");
    message.set_client_msg_id("named1");
    message.set_send_time_ms(kJustNow);
    message.set_type(v1::MSG_TEXT);
    message.mutable_text()->set_text("Named last");
    return message;
  }());
  return testing::TestPeer::waitFor([&] { return storeHolds(account, kFitChat, 1); }, 60000) ? account.window() : nullptr;
}

// The chat with the friend shown, once the message named last is gone.
QWidget* chatAfterOperations(BulkAccount& account) {
  // The operations are handled in their order and message 1 is named last, so its disappearance
  // shows that the others were gone through. Two minutes are allowed for that.
  if (!testing::TestPeer::waitFor([&] { return !storeHolds(account, kFitChat, 1); }, 120000)) return nullptr;
  MainWindow* window = account.window();
  window->showChatsTab();
  window->showConversation(kFitChat);
  BulkAccount::settle(100);
  return window->chatPanel();
}

// A sync answered with the user's own deletions from other devices, one message each.
BulkList syncOperations() {
  // Holds the serialised sync from before sign-in until the program's sync request can be answered
  // with it.
  auto answer = std::make_shared<std::string>();
  return BulkList{QStringLiteral("message operations of a sync"),
                  {QStringLiteral("frame SyncResp: ops")},
                  [answer](BulkAccount& account, int n) {
                    v1::SyncResp response;
                    for (int i = 0; i < n; ++i) {
                      v1::MsgOp* op = response.add_ops();
                      op->set_type(v1::OP_DELETE_SELF);
                      op->set_conv_id(kFitChat.toStdString());
                      // Sequences go down while versions go up: for n = 3 the operations name 3, 2
                      // and 1 with versions 1, 2 and 3. Message 1, the one that is watched,
                      // therefore comes last. Most of the named messages are not in the chat.
                      op->add_seqs(uint64_t(n - i));
                      op->set_op_time_ms(kJustNow + i);
                      op->set_op_version(uint64_t(i + 1));
                    }
                    // The sync as a whole ends at version n, the version of its last operation.
                    response.set_op_version(uint64_t(n));
                    *answer = response.SerializeAsString();
                    // The peer would otherwise answer the sync itself, and the row's long answer
                    // would have no request left to go with.
                    account.frames.setAnswerSync(false);
                  },
                  [answer](BulkAccount& account, int) -> QWidget* {
                    if (!testing::TestPeer::waitFor([&] { return account.frames.count(v1::CMD_SYNC) > 0; }, 60000)) return nullptr;
                    // Replies to the latest sync request, with code 0, since an answer must belong
                    // to a request frame.
                    if (!account.frames.answer(account.frames.framesOf(v1::CMD_SYNC).back(), 0, *answer)) return nullptr;
                    return chatAfterOperations(account);
                  }}
      .filledBy(lastNamedStored);
}

// One deletion from another device naming every message of the chat.
BulkList operationSeqs() {
  // Carries the one serialised operation from the first step to the push.
  auto op = std::make_shared<std::string>();
  return BulkList{QStringLiteral("the messages one operation names"),
                  {QStringLiteral("frame MsgOp: seqs")},
                  [op](BulkAccount&, int n) {
                    v1::MsgOp deletion;
                    deletion.set_type(v1::OP_DELETE_SELF);
                    deletion.set_conv_id(kFitChat.toStdString());
                    // Counts down from n to 1 within a single operation, so message 1 is the last
                    // one named here too and chatAfterOperations() can be shared with the sync
                    // row. Unlike there, it has one version and comes as a push, without a
                    // request.
                    for (int i = 0; i < n; ++i) deletion.add_seqs(uint64_t(n - i));
                    deletion.set_op_time_ms(kJustNow);
                    deletion.set_op_version(1);
                    *op = deletion.SerializeAsString();
                  },
                  [op](BulkAccount& account, int) -> QWidget* {
                    if (!account.frames.push(v1::CMD_MSG_OP, *op)) return nullptr;
                    return chatAfterOperations(account);
                  }}
      .filledBy(lastNamedStored);
}

// The channel's posts shown, their comment counts answered with a count for every post there is.
BulkList commentCounts() {
  return BulkList{QStringLiteral("post comments' counts"),
                  {QStringLiteral("GET /v1/channels/{id}/comment-counts")},
                  [](BulkAccount& account, int n) {
                    // Thirty posts with sequences 100 to 129. They are pushed by the opening step,
                    // so the comment counts are asked for only then.
                    account.prepare(messagesFrame(kFitChannel.toStdString(), 30, [](v1::Message& message, int i) {
                      message.set_type(v1::MSG_TEXT);
                      message.mutable_text()->set_text("Post " + std::to_string(i));
                    }));
                    account.answer("GET /v1/channels/55/comment-counts", object("counts", array(n, [](int i) {
                                                                                   // Counts are for sequences 1 to n, so from n = 129
                                                                                   // on they cover all thirty posts. Post 100 is entry
                                                                                   // 99 and has 1 + 99 % 50 = 50 comments.
                                                                                   return "{\"seq\":" + num(i + 1) + ",\"count\":" + num(1 + i % 50) + '}';
                                                                                 })));
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    pushMessages(account);
                    QWidget* chat = chatShowing(account, kFitChannel);
                    if (chat == nullptr) return nullptr;
                    return account.waitAnswered({"/v1/channels/55/comment-counts"}) ? chat : nullptr;
                  }}
      .showing(QStringLiteral("Post "));
}

// ---- The remote configuration and the resource packs, read by the start-up resources ----

// A document signed with the account's signer, as its envelope's members, and `more`.
QByteArray signedDocument(const BulkAccount& account, const char* kind, const QByteArray& payload, const QByteArray& more = {}) {
  const SignedEnvelope envelope = account.signer.envelope(QLatin1String(kind), QString::fromUtf8(payload));
  QByteArray out = QJsonDocument(QJsonObject{{QStringLiteral("payload"), envelope.payload},
                                             {QStringLiteral("sig"), envelope.sig},
                                             {QStringLiteral("kid"), envelope.kid}})
                       .toJson(QJsonDocument::Compact);
  // Puts `more` before the closing brace, so {"sig":"s"} with "etag":"e1" becomes
  // {"sig":"s","etag":"e1"}. It is added after signing and is therefore not covered by the
  // signature.
  if (!more.isEmpty()) out.insert(out.size() - 1, ',' + more);
  return out;
}

// `count` members made by `member` ("name":value), as a JSON object.
template <typename Member>
QByteArray members(int count, Member member) {
  // Relies on array() separating elements by commas and writing one bracket at either end, so that
  // swapping the two ends makes an object; a count of 0 gives "{}". The names must differ from one
  // another, or the object would have fewer members than `count`.
  QByteArray out = array(count, member);
  out.front() = '{';
  out.back() = '}';
  return out;
}

// A configuration with `n` entries in each of its sections: banners, host patterns, switches,
// texts and limits.
QByteArray configPayload(int n) {
  // Five sections with n entries each, so 14,000 stand for 70,000 entries. The banners come first
  // and carry "Notice " and a number, the text that the bar's row looks for.
  return "{\"revision\":7,\"banners\":" + array(n, [](int i) {
           return "{\"id\":\"b" + num(i) + "\",\"text\":\"Notice " + num(i) + "\",\"level\":\"info\"}";
         }) + ",\"web_hosts\":" + array(n, [](int i) { return "\"h" + num(i) + ".example\""; }) +
         ",\"features\":" + members(n, [](int i) { return "\"f" + num(i) + "\":true"; }) +
         ",\"texts\":" + members(n, [](int i) { return "\"t" + num(i) + "\":\"Text " + num(i) + '"'; }) +
         ",\"limits\":" + members(n, [](int i) { return "\"l" + num(i) + "\":" + num(i); }) + '}';
}

// The configuration's answers (the controller's fetch, the start-up's) read, none in flight.
bool configurationRead(BulkAccount& account) {
  if (!account.waitAnswered({"/v1/app/config"})) return false;
  // Needs useStartupResources() to have been called before sign-in; without it resources() is
  // null.
  RemoteConfig& config = account.resources()->remoteConfig();
  // A reply that has finished is counted as read, but the configuration may still be at work on
  // it. Waiting until nothing is in flight covers that remainder.
  return testing::TestPeer::waitFor([&] { return !config.isRequestInFlight(); }, 60000);
}

// A row of the configuration served signed with `n` entries in each section, its page what `shown`
// gives once the answers are read.
BulkList configurationRow(const QString& name, QWidget* (*shown)(BulkAccount&)) {
  // `shown` is a plain function pointer, so the lambdas passed in must capture nothing; what they
  // need they get from the account.
  return BulkList{name,
                  {QStringLiteral("GET /v1/app/config")},
                  [](BulkAccount& account, int n) {
                    account.useStartupResources();
                    // Signed by the account's signer, whose keys are given to the start-up
                    // resources at sign-in, so the document is accepted as genuine and its length
                    // is what decides.
                    account.answer("GET /v1/app/config", signedDocument(account, "config", configPayload(n), "\"etag\":\"e1\""));
                  },
                  [shown](BulkAccount& account, int) -> QWidget* {
                    if (!configurationRead(account)) return nullptr;
                    return shown(account);
                  }};
}

// The configuration as a hostile service answers it, 100,000 entries in each section (some 11 MB):
// past what an answer may hold, it is refused whole, neither read nor cached.
BulkList remoteConfiguration() {
  // The main window is the page and no marker is named, since a refused configuration has no
  // banner to show.
  return configurationRow(QStringLiteral("remote configuration"), [](BulkAccount& account) -> QWidget* { return account.window(); });
}

// The longest configuration an answer may hold, as many entries in each section as fit: its
// banners show on the main window's bar.
constexpr int kConfigEntriesAtBound = 14000;

BulkList remoteConfigurationAtBound() {
  BulkList row = configurationRow(QStringLiteral("remote configuration at its bound"),
                                  [](BulkAccount& account) -> QWidget* { return account.window()->bannerBar(); });
  // Replaces the row's usual number of entries, so the row is at its bound and not at the number
  // common to the others.
  row.entries = kConfigEntriesAtBound;
  // The row is a named variable here, so it is moved to be passed on as the temporaries are in the
  // other rows.
  return std::move(row).showing(QStringLiteral("Notice "));
}

// Each kind of pack checks the list once the start-up commits its packs, as it does five seconds
// after start (the four at once share one request); until every check and download is over.
QWidget* packsChecked(BulkAccount& account) {
  StartupResources* resources = account.resources();
  // Called by hand instead of waiting for the timer, so the checks begin at once.
  resources->commitAndCheckResourcePacks();
  const QList<HotResources*> packs{&resources->i18nPack(), &resources->themePack(), &resources->avatarPresetPack(),
                                   &resources->stickerPack()};
  const bool over = testing::TestPeer::waitFor([&] {
    // At least one request must have come, because before the checks start no pack is busy either
    // and the wait would end at once. After that, all four must be neither checking nor
    // downloading in the same turn.
    return account.requestsTo("/v1/app/resources") >= 1 &&
           std::none_of(packs.begin(), packs.end(), [](HotResources* pack) { return pack->isChecking() || pack->isDownloading(); });
  }, 120000);
  return over ? account.window() : nullptr;
}

// A pack list of 100,000 entries, each signed and none a pack: every entry looked at is a
// signature checked, the list received and read once for the four kinds of pack.
BulkList resourcePacks() {
  return BulkList{QStringLiteral("resource packs"),
                  {QStringLiteral("GET /v1/app/resources")},
                  [](BulkAccount& account, int n) {
                    account.useStartupResources();
                    // Signed once and repeated n times, so making the list is cheap while reading
                    // it still means looking at n signed entries. The payload is an empty object,
                    // valid as a document but naming no kind of pack.
                    const QByteArray entry = signedDocument(account, "resource", "{}");
                    account.answer("GET /v1/app/resources", object("packs", array(n, [&entry](int) { return entry; })));
                  },
                  [](BulkAccount& account, int) { return packsChecked(account); }};
}

// A signed pack list naming one avatar-preset pack, the archive of `files`, served by the peer.
void servePresetPack(BulkAccount& account, const QList<std::pair<QString, QByteArray>>& files) {
  account.useStartupResources();
  QBuffer zip;
  zip.open(QIODevice::WriteOnly);
  {
    // The writer finishes the archive when it is destroyed, so it has a scope of its own and the
    // buffer is read only after it.
    QZipWriter writer(&zip);
    for (const auto& [name, data] : files) writer.addFile(name, data);
  }
  const QByteArray archive = zip.data();
  // Served through a responder because the download has to be the bare archive; answer() would
  // wrap it in the envelope used for JSON data.
  account.respond("GET /v1/files/presets.zip",
                  [archive](const testing::PeerRequest&) { return testing::PeerResponse::json(archive); });
  // Hash and size are taken from the very bytes that are served, so the download passes those
  // checks and what remains to be judged is the content of the pack. Version 1 is the number that
  // presetPackChecked() looks for.
  const QByteArray pack = "{\"kind\":\"avatar_preset\",\"version\":1,\"url\":\"/v1/files/presets.zip\",\"sha256\":\"" +
                          QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex() + "\",\"size\":" +
                          num(archive.size()) + '}';
  account.answer("GET /v1/app/resources", object("packs", '[' + signedDocument(account, "resource", pack) + ']'));
}

// The preset pack's checks over, the pack refused (and not tried again in this run) or installed.
QWidget* presetPackChecked(BulkAccount& account, bool installed) {
  QWidget* window = packsChecked(account);
  const HotResources& presets = account.resources()->avatarPresetPack();
  // An installed pack leaves version 1 pending. A refused one leaves version 1 among the failed
  // and nothing pending, so a pack that was simply not looked at counts as neither.
  const bool done = installed ? presets.pending() == 1 : presets.failed().contains(1) && presets.pending() == 0;
  return window != nullptr && done ? window : nullptr;
}

// An avatar-preset pack whose list names as many presets as its 1 MiB "presets.json" holds (some
// 70,000 of the 100,000 asked), without their files: downloaded, checked and refused.
BulkList presetPacks() {
  return BulkList{QStringLiteral("preset packs"),
                  {QStringLiteral("the avatar-preset pack's presets.json")},
                  [](BulkAccount& account, int n) {
                    QByteArray list = "[";
                    for (int i = 0; i < n; ++i) {
                      const QByteArray preset = "{\"id\":\"p" + num(i) + "\"}";
                      // The 2 is for the comma before the entry and the bracket at the end, so the
                      // finished list does not exceed the limit. The file is thus as long as one
                      // may be, and the pack is refused for what it lacks and not for its size.
                      if (list.size() + preset.size() + 2 > kMaxListFileBytes) break;
                      if (i > 0) list += ',';
                      list += preset;
                    }
                    list += ']';
                    servePresetPack(account, {{QStringLiteral("presets.json"), list}});
                  },
                  [](BulkAccount& account, int) { return presetPackChecked(account, false); }};
}

// The most presets a pack may hold (each with its three files, the pack's entries all used), 8 MB
// unpacked: installed as the pending pack.
constexpr int kPresetsAtBound = kMaxPackEntries / 3;

BulkList presetPackAtBound() {
  return BulkList{QStringLiteral("preset pack at its bound"),
                  {QStringLiteral("the avatar-preset pack's presets.json")},
                  [](BulkAccount& account, int n) {
                    QList<std::pair<QString, QByteArray>> files;
                    QByteArray list = "[";
                    // The same 4 KiB stand for each picture and film; they are not real media.
                    const QByteArray content(4096, 'x');
                    for (int i = 0; i < n; ++i) {
                      const QString id = QStringLiteral("p%1").arg(i);
                      if (i > 0) list += ',';
                      list += "{\"id\":\"" + id.toUtf8() + "\"}";
                      // Three files per preset under the preset's id, as in "p0/avatar.mp4", so n
                      // presets with the list make 3n + 1 files in the archive.
                      for (const char* file : {"avatar.mp4", "avatar.gif", "cover.png"})
                        files.append({id + u'/' + QLatin1String(file), content});
                    }
                    list += ']';
                    // The list is complete only after the loop, yet goes in as the archive's first
                    // file.
                    files.prepend({QStringLiteral("presets.json"), list});
                    servePresetPack(account, files);
                  },
                  [](BulkAccount& account, int) { return presetPackChecked(account, true); },
                  {},
                  kPresetsAtBound};
}

// The comments of one post, 100,000 of them: the first page answers every comment there is, far
// more than asked for, each later page what it asks for; comments of users the program never
// heard of, one of them a megabyte long. The window opens, and a person asks for page after page
// ("more", under the list) before the sweep scrolls through what came and closes it.
constexpr quint64 kCommentedPost = 100;
// Comment ids start here and rise by one, so an id can be turned back into an index by
// subtraction, which the paging below does.
constexpr qint64 kFirstComment = 5'000'000;
constexpr int kCommentPagesRead = 100;

QByteArray commentJson(int i) {
  QByteArray text = "Comment " + num(i);
  if (i == 2) {
    text += ' ';
    // The phrase is 16 characters long and is repeated 65,536 times, which makes 1,048,576 bytes.
    // Unlike the long note it has spaces, so it wraps into very many lines. It is the third
    // comment, so it is met near the top of the list.
    text += QByteArray("long words wrap ").repeated(1 << 16);
  }
  return "{\"id\":\"" + num(kFirstComment + i) + "\",\"user_id\":\"" + user(i) + "\",\"text\":\"" + text +
         "\",\"created_ms\":" + num(kJustNow - i * 1000LL) + '}';
}

// The comments window, once it holds `count` comments or more.
bool commentsHeld(CommentsDialog* dialog, qsizetype count) {
  // Events run while waiting and the dialog can be deleted meanwhile; the guarded pointer turns
  // null then, and the wait ends in false after its 20 seconds.
  QPointer<CommentsDialog> watched(dialog);
  return testing::TestPeer::waitFor([&] { return watched != nullptr && watched->comments().size() >= count; }, 20000);
}

BulkList postComments() {
  return BulkList{QStringLiteral("post comments"),
                  {QStringLiteral("GET /v1/channels/{id}/posts/{seq}/comments")},
                  [](BulkAccount& account, int n) {
                    account.prepare(messagesFrame(kFitChannel.toStdString(), 10, [](v1::Message& message, int i) {
                      message.set_type(v1::MSG_TEXT);
                      message.mutable_text()->set_text("Post " + std::to_string(i));
                    }));
                    // The long first page is made and wrapped here, before anything is measured: the peer
                    // shares the program's thread.
                    const testing::PeerResponse everything =
                        testing::PeerResponse::envelope(0, object("comments", array(n, commentJson), "\"has_more\":true"));
                    account.respond("GET /v1/channels/55/posts/" + num(kCommentedPost) + "/comments", [n, everything](const testing::PeerRequest& request) {
                      const QUrlQuery query(QString::fromUtf8(request.query));
                      const QString after = query.queryItemValue(QStringLiteral("after_id"));
                      // No "after_id" means the first page, answered with the response made
                      // beforehand, whatever limit was asked for.
                      if (after.isEmpty()) return everything;
                      const int limit = std::max(1, query.queryItemValue(QStringLiteral("limit")).toInt());
                      // The page starts after the comment named: id 5,000,099 is index 99, so it
                      // starts at 100. An id that cannot be read becomes 0 and is held to the
                      // beginning, one past the end gives an empty page. The sum is in 64 bits
                      // until it is within range.
                      const int from = int(std::clamp<qint64>(after.toLongLong() - kFirstComment + 1, 0, n));
                      const int end = std::min(n, from + limit);
                      return testing::PeerResponse::envelope(
                          0, object("comments", array(end - from, [from](int k) { return commentJson(from + k); }),
                                    end < n ? "\"has_more\":true" : "\"has_more\":false"));
                    });
                  },
                  [](BulkAccount& account, int) -> QWidget* {
                    ChatPanel* panel = account.window()->chatPanel();
                    if (panel == nullptr) return nullptr;
                    // Opens the window for post 100, the first of the ten pushed, by the signal
                    // that the message list sends for a post's comments.
                    emit panel->messageList()->commentsRequested(kCommentedPost);
                    auto* dialog = dialogShowing<CommentsDialog>(account);
                    if (dialog == nullptr || !commentsHeld(dialog, 1)) return nullptr;
                    for (int page = 0; page < kCommentPagesRead && dialog->hasMore(); ++page) {
                      // The number held is read before the click, and one more than that has to be
                      // there afterwards. A page that adds nothing makes the row fail instead of
                      // being counted as read. At most 100 pages are asked for.
                      const qsizetype held = dialog->comments().size();
                      dialog->moreButton()->click();
                      if (!commentsHeld(dialog, held + 1)) return nullptr;
                    }
                    return dialog;
                  },
                  closeDialogs<CommentsDialog>}
      .showing(QStringLiteral("Comment "))
      .closing()
      // The channel's chat, opened before counting: the window is the page.
      .filledBy([](BulkAccount& account, int) {
        pushMessages(account);
        return chatShowing(account, kFitChannel);
      });
}
}  // namespace

// Builds the rows anew on each call, so rows that share a string between their steps get a fresh
// one. A row's name is its identity: the tables below and bulkKnownFailures() refer to it by the
// exact text, and a renamed row has to be renamed there too.
QList<BulkList> bulkLists() {
  return {devices(),       ledger(),         authorisedApps(), blockedUsers(),  friends(),      groupMembers(),  friendRequests(),
          announcements(), conversations(),  favorites(),      notes(),         longNote(),     mergedRecords(), mentions(),
          channelPosts(),  callRecords(),    chatFiles(),      joinRequests(),   moments(),       momentComments(), peopleFound(), groupsFound(),
          gridMembers(),   channelsFound(),  trustedDevices(), vipPlans(),     discoverLinks(), groupPins(),    folders(),
          momentNotices(), savedStickers(),  stickerPacks(),  readMembers(),
          // Wallet records, reports, read positions, reactions, remote packs and shared notes.
          redPacketClaims(), cashOrders(), exchangeApps(), reportReasons(), peerReads(), postReactions(), sharedNotes(),
          // Calls, channel counts and discussion groups, a chat's history and operations.
          iceServers(), discussionGroups(), groupCallInvitees(), groupCallParticipants(), historyPages(), syncOperations(),
          operationSeqs(), commentCounts(), postComments(),
          // The remote configuration and the resource packs of the start-up.
          remoteConfiguration(), remoteConfigurationAtBound(), resourcePacks(), presetPacks(), presetPackAtBound()};
}

// Names of rows to run at a reduced length. With the list empty, sweptEntries() gives each row its
// full number.
QStringList bulkKnownFailures() { return {}; }

// For a row named in bulkKnownFailures(), the smaller of the two numbers counts: 100,000 entries
// with a known failure at 10,000 give 10,000. The minimum keeps a short row from being lengthened
// by it.
int sweptEntries(const BulkList& list) {
  return bulkKnownFailures().contains(list.name) ? std::min(list.entries, list.knownFailureEntries) : list.entries;
}

namespace {

// Whether a shown text under the page holds the marker: a label's, a button's, or a row's of a view.
bool showsMarker(QWidget* page, const QString& marker) {
  QList<QWidget*> widgets = page->findChildren<QWidget*>();
  // findChildren() leaves the page itself out, and the page may be the very view or label that
  // holds the text.
  widgets.prepend(page);
  for (QWidget* widget : widgets) {
    // A widget counts as visible only when its parents are too, so texts on a page behind another
    // one are skipped.
    if (!widget->isVisible()) continue;
    if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && label->text().contains(marker)) return true;
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button != nullptr && button->text().contains(marker)) return true;
    if (auto* edit = qobject_cast<QTextEdit*>(widget); edit != nullptr && edit->toPlainText().contains(marker)) return true;
    if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
      // Looks at the first 200 tabs, as with rows below, so that a look takes about as long at
      // 100,000 entries as at 200.
      for (int tab = 0; tab < std::min(tabs->count(), 200); ++tab)
        if (tabs->tabText(tab).contains(marker)) return true;
    }
    auto* view = qobject_cast<QAbstractItemView*>(widget);
    if (view == nullptr || view->model() == nullptr) continue;
    const QAbstractItemModel& model = *view->model();
    // Reads the model and not the pixels, so a row scrolled out of sight counts as well. Top-level
    // rows and their first column are looked at, nothing below them.
    for (int row = 0; row < std::min(model.rowCount(), 200); ++row) {
      const QModelIndex index = model.index(row, 0);
      // Rows painted by a delegate may have no display text, so the accessible text and the
      // tooltip are tried too.
      for (const int role : {int(Qt::DisplayRole), int(Qt::AccessibleTextRole), int(Qt::ToolTipRole)})
        if (model.data(index, role).toString().contains(marker)) return true;
    }
  }
  return false;
}

}  // namespace

// Looks again on each turn until the marker shows or the time is up. `checks`, when given, is
// called with true before a look and false after it, so a caller can tell the time spent looking
// from the program's own. A page deleted meanwhile can no longer show anything and leads to false
// at the timeout.
bool waitShown(QWidget* page, const QString& marker, int timeoutMs, const std::function<void(bool begins)>& checks) {
  QPointer<QWidget> watched(page);
  return testing::TestPeer::waitFor(
      [&] {
        if (watched == nullptr) return false;
        if (checks) checks(true);
        const bool shown = showsMarker(watched, marker);
        if (checks) checks(false);
        return shown;
      },
      timeoutMs);
}

// Scrolls each visible area under the page, and the page itself when it is one, to the middle and
// then to the end, with 60 ms of events after each step so that rows coming into view are laid out
// and painted.
void scrollThrough(QWidget* page) {
  QList<QAbstractScrollArea*> areas = page->findChildren<QAbstractScrollArea*>();
  if (auto* self = qobject_cast<QAbstractScrollArea*>(page)) areas.prepend(self);
  for (QAbstractScrollArea* area : areas) {
    if (!area->isVisible()) continue;
    QScrollBar* bar = area->verticalScrollBar();
    // Both targets are computed before the first step: a maximum of 9,000 gives 4,500 and 9,000,
    // even when the list has grown in between.
    for (const int to : {bar->maximum() / 2, bar->maximum()}) {
      bar->setValue(to);
      BulkAccount::settle(60);
    }
  }
}

// Each entry pairs a source path and a number of array reads, the measure that arrayReads() takes
// of a text, with the rows whose answers reach those reads. Where no row is named, a reason in
// words stands instead. A file that gains or loses an array read needs its number changed here,
// and a new file needs an entry.
QList<ListReader> bulkListReaders() {
  const QStringList notes{QStringLiteral("notes"), QStringLiteral("a note of 10 MB")};
  const QStringList favourites{QStringLiteral("favourites")};
  const char* ownFile = "the program's own file, written from lists that have their rows";
  const char* resource = "a resource built into the program";
  return {
      {"core/engine/history_page.cpp", 1, {QStringLiteral("history pages of a chat")}},
      {"core/engine/upload_task.cpp", 1, {}, "only the indexes of the file's own chunks are kept"},
      {"core/models/contact_book.cpp", 2, {QStringLiteral("friends")}},
      {"core/models/conversation_book.cpp", 2, {QStringLiteral("conversations")}},
      {"core/models/title_book.cpp", 3, {QStringLiteral("group search results"), QStringLiteral("friends")}},
      {"desktop/auth/stored_sessions.cpp", 1, {}, "the program's own file of the accounts signed in here"},
      {"desktop/notes/note_blocks.cpp", 2, notes},
      {"desktop/notes/note_cloud.cpp", 2, notes},
      {"desktop/notes/note_document.cpp", 3, notes},
      {"desktop/notes/note_share.cpp", 4, {QStringLiteral("shared notes")}},
      {"desktop/notes/note_store.cpp", 4, notes},
      {"desktop/notes/note_wire.cpp", 3, notes},
      {"desktop/calls/call_json.cpp", 1, {QStringLiteral("group call invitees and busy members")}},
      {"desktop/calls/group_call_info.cpp", 1, {QStringLiteral("group call participants")}},
      {"desktop/calls/media/ice_server.cpp", 5, {QStringLiteral("ICE servers")}},
      {"desktop/channels/channel.cpp", 1, {QStringLiteral("a channel's discussion groups")}},
      {"desktop/channels/channel_info_panel_subscribers.cpp", 1, {}, "a page makes rows for its first 200 subscribers"},
      {"desktop/channels/post_comments.cpp", 2, {QStringLiteral("post comments' counts"), QStringLiteral("post comments")}},
      {"desktop/channels/post_reactions.cpp", 1, {QStringLiteral("post reactions")}},
      {"desktop/channels/discover/channel_search.cpp", 1, {QStringLiteral("channel search results")}},
      {"desktop/channels/discover/discover_links.cpp", 1, {QStringLiteral("discover links")}},
      {"desktop/channels/invite/channel_invite_link.cpp", 1, {}, "a channel or group holds its first 100 invite links"},
      {"desktop/wallet/coin_readers.cpp", 3, {QStringLiteral("red packet claims"), QStringLiteral("cash orders"), QStringLiteral("exchange apps")}},
      {"desktop/wallet/ledger_records.cpp", 1, {QStringLiteral("ledger entries")}},
      {"desktop/wallet/vip_records.cpp", 1, {QStringLiteral("VIP plans")}},
      {"desktop/chat/list/file_icons.cpp", 1, {}, resource},
      {"desktop/chat/dialogs/message_reminders.cpp", 1, {}, "the program's own file of the reminders set here"},
      {"desktop/chat/dialogs/report_requests.cpp", 1, {QStringLiteral("report reasons")}},
      {"desktop/chat/binder/chat_binder.cpp", 1, {QStringLiteral("read positions of the peers")}},
      {"desktop/chat/notices/local_tips.cpp", 1, {}, resource},
      {"desktop/contacts/friend_edits.cpp", 1, {QStringLiteral("blocked users")}},
      {"desktop/contacts/friend_request_json.cpp", 1, {QStringLiteral("friend requests")}},
      {"desktop/settings/announcements.cpp", 1, {QStringLiteral("announcements")}},
      {"desktop/settings/oauth_client.cpp", 1, {QStringLiteral("authorised apps")}},
      {"desktop/remote/avatar_preset_dialog.cpp", 1, {}, "the dialog holds its first 300 presets"},
      {"desktop/remote/config_payload.cpp", 2, {QStringLiteral("remote configuration"), QStringLiteral("remote configuration at its bound")}},
      {"desktop/remote/hot_resources.cpp", 2, {QStringLiteral("resource packs")}},
      {"desktop/remote/preset_pack.cpp", 2, {QStringLiteral("preset packs"), QStringLiteral("preset pack at its bound")}},
      {"desktop/remote/remote_config.cpp", 1, {QStringLiteral("remote configuration at its bound")}},
      {"desktop/remote/sticker_pack.cpp", 2, {QStringLiteral("sticker packs")}},
      {"desktop/moments/moment_records.cpp", 6, {QStringLiteral("moments"), QStringLiteral("comments and likes"), QStringLiteral("moment notices")}},
      {"desktop/directory/account_device.cpp", 1, {QStringLiteral("devices")}},
      {"desktop/directory/title_cache_loading.cpp", 2, {QStringLiteral("group search results"), QStringLiteral("a group's picture members")}},
      {"desktop/directory/title_cache_members.cpp", 1, {QStringLiteral("members")}},
      {"desktop/directory/title_cache_snapshot.cpp", 3, {}, ownFile},
      {"desktop/main/conv_folder.cpp", 1, {QStringLiteral("folders")}},
      {"desktop/main/conversation_sync.cpp", 3, {QStringLiteral("conversations")}},
      {"desktop/main/conversation_sync_snapshot.cpp", 1, {}, ownFile},
      {"desktop/main/folder_rules.cpp", 1, {QStringLiteral("folders")}},
      {"desktop/host/api_result.cpp", 3, {}, "the envelope's data, handed whole to the readers listed here, and its one-value code and message"},
      {"desktop/host/api_result.h", 1, {}, "the envelope's data, handed whole to the readers listed here"},
      {"desktop/favorites/favorite_item.cpp", 1, favourites},
      {"desktop/favorites/favorites.cpp", 3, favourites},
      {"desktop/favorites/favorites_page_actions.cpp", 1, favourites},
      {"desktop/favorites/message_preview.cpp", 1, favourites},
      {"desktop/favorites/sticker.cpp", 1, {QStringLiteral("saved stickers")}},
      {"desktop/groups/group_pins.cpp", 2, {QStringLiteral("group pins")}},
      {"desktop/groups/group_records.cpp", 2, {QStringLiteral("members"), QStringLiteral("join requests")}},
      {"desktop/security/device_lock.cpp", 1, {QStringLiteral("trusted devices")}},
  };
}

// Goes by "Message.field", the form in which protoRepeatedFields() returns a schema's repeated
// fields, so the two can be compared by text. The number is 0 throughout because these are fields
// and not source files with reads to count. One field has a reason instead of a row.
QList<ListReader> bulkProtoLists() {
  return {
      {"TextContent.at_users", 0, {QStringLiteral("mentions")}},
      {"MergedContent.messages", 0, {QStringLiteral("merged records")}},
      {"MsgOp.seqs", 0, {QStringLiteral("the messages one operation names")}},
      {"PushMsg.messages", 0, {QStringLiteral("channel posts"), QStringLiteral("call records")}},
      {"SyncReq.convs", 0, {}, "sent by the program, never received"},
      {"SyncResp.messages", 0, {QStringLiteral("channel posts")}},
      {"SyncResp.ops", 0, {QStringLiteral("message operations of a sync")}},
      {"ReadMembersResp.read", 0, {QStringLiteral("members who read a message")}},
      {"ReadMembersResp.unread", 0, {QStringLiteral("members who read a message")}},
  };
}

// Reads the schema line by line: "message PushMsg {" followed by "repeated Message messages = 1;"
// gives "PushMsg.messages". Braces are not tracked, so a field gets the name of the nearest
// message line above it, and declaration and name must stand on one line. Commented lines do not
// match, since the keyword has to come first.
QStringList protoRepeatedFields(const QString& proto) {
  static const QRegularExpression message(QStringLiteral(R"(^\s*message\s+(\w+))"));
  static const QRegularExpression repeated(QStringLiteral(R"(^\s*repeated\s+\S+\s+(\w+)\s*=)"));
  QStringList fields;
  QString current;
  for (const QString& line : proto.split(u'\n')) {
    if (const QRegularExpressionMatch found = message.match(line); found.hasMatch()) current = found.captured(1);
    if (const QRegularExpressionMatch found = repeated.match(line); found.hasMatch()) fields.append(current + u'.' + found.captured(1));
  }
  return fields;
}

// Counts matches in the text, without parsing it: the three spellings are a call of toArray() or
// array() through a dot, with no arguments, and the name JsonKind::Array. A line with both a kind
// test and a read therefore counts twice, which the numbers in bulkListReaders() have to reflect.
int arrayReads(const QString& source) {
  static const QRegularExpression reads(QStringLiteral(R"(\.toArray\(\)|\.array\(\)|JsonKind::Array)"));
  int count = 0;
  for (auto match = reads.globalMatch(source); match.hasNext(); match.next()) ++count;
  return count;
}

}  // namespace pellumo::desktop::test
