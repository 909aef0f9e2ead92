// The signed-in account the page fit test walks through: what the local peer answers for it, with
// long enough names, a pending friend request, moments, a group without a picture and a channel.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "tests/support/test_peer.h"

namespace pellumo::desktop::test {

inline const QString kFitSelfUsername = QStringLiteral("ada_lovelace");
inline const QString kFitFriend = QStringLiteral("20004");
inline const QString kFitChat = QStringLiteral("s_10001_20002");
inline const QString kFitGroup = QStringLiteral("g_77");
inline const QString kFitChannel = QStringLiteral("c_55");

// The names the account shows: its user, the friends, who asks to be a friend or to join the group,
// who is blocked, who a search finds, the group and the channel. A walk takes one set of them.
struct FitNames {
  QString key;  // names the set in the data folder of its walks
  QString self;
  QString friendRemark;    // the remark the user gave the friend whose card is shown
  QString friendNickname;  // that friend's own name
  QString chatFriend;      // the friend of the chat
  QString thirdFriend;
  QStringList requesters;  // friend requests
  QStringList joiners;     // join requests of the group
  QStringList blocked;     // the block list
  QString found;           // a user the new-friends search finds
  QString group;
  QString channel;
};

// The names as people mostly have them, one of them long.
inline FitNames fitNamesAsMostHaveThem() {
  return {QStringLiteral("usual"), QStringLiteral("Ada Lovelace"), QStringLiteral("Ben"), QStringLiteral("Ben Okafor"),
          QStringLiteral("Cleo Marchetti"), QStringLiteral("Yusuf Kaya"),
          {QStringLiteral("Ines Duarte"), QStringLiteral("Yusuf Kaya")},
          {QStringLiteral("Marta Kowalska"), QStringLiteral("Sven Lindqvist")},
          {QStringLiteral("Cleopatra Müller-Lüdenscheidt"), QStringLiteral("Tomás Ferreira")},
          QStringLiteral("Ola Nordmann"), QStringLiteral("Product design team"), QStringLiteral("Release notes")};
}

// Every name at the 32 characters a name may have, in words.
inline FitNames fitNamesLongWithSpaces() {
  return {QStringLiteral("spaced"), QStringLiteral("Ada Augusta Lovelace-Königsmarck"), QStringLiteral("Benedikt from the climbing hall!"),
          QStringLiteral("Benedikt Chukwuemeka Schwarzberg"), QStringLiteral("Cleopatra Marchetti-Lüdenscheidt"),
          QStringLiteral("Yusuf Kaya Abdulkadiroğlu Demirç"),
          {QStringLiteral("Inês Maria Duarte de Vasconcelos"), QStringLiteral("Jean-Baptiste Ferdinand Lefebvre")},
          {QStringLiteral("Marta Agnieszka Kowalska-Nowacka"), QStringLiteral("Sven Olof Lindqvist Gustafsson J")},
          {QStringLiteral("Cleopatra Müller-Lüdenscheidt Jr"), QStringLiteral("Tomás Ferreira da Silva Albuquer")},
          QStringLiteral("Ola Nordmann Kristoffersen Berge"), QStringLiteral("Product design team of the north"),
          QStringLiteral("Release notes and tips from team")};
}

// Every name at 32 characters in one word, which no line can break.
inline FitNames fitNamesLongWithoutSpaces() {
  return {QStringLiteral("unspaced"), QStringLiteral("AdaAugustaLovelaceKönigsmarck_20"), QStringLiteral("BenediktFromTheClimbingHall_2024"),
          QStringLiteral("BenediktChukwuemekaSchwarzberg_2"), QStringLiteral("CleopatraMarchettiLüdenscheidt_2"),
          QStringLiteral("YusufKayaAbdulkadiroğluDemirç_20"),
          {QStringLiteral("InêsMariaDuarteDeVasconcelos_202"), QStringLiteral("JeanBaptisteFerdinandLefebvre_20")},
          {QStringLiteral("MartaAgnieszkaKowalskaNowacka_20"), QStringLiteral("SvenOlofLindqvistGustafssonJ_202")},
          {QStringLiteral("CleopatraMüllerLüdenscheidtJr_20"), QStringLiteral("TomásFerreiraDaSilvaAlbuquer_202")},
          QStringLiteral("OlaNordmannKristoffersenBerge_20"), QStringLiteral("ProductDesignTeamOfTheNorth_2024"),
          QStringLiteral("ReleaseNotesAndTipsFromTeam_2024")};
}

// A text as a JSON string, quotes included.
inline QByteArray jsonText(const QString& text) {
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}

// Every name of a set, for the checks that ask which texts are names.
inline QStringList fitNameList(const FitNames& names) {
  QStringList all{names.self, names.friendRemark, names.friendNickname, names.chatFriend, names.thirdFriend,
                  names.found, names.group, names.channel};
  return all + names.requesters + names.joiners + names.blocked;
}

// Names and texts of the account that a label may show elided.
inline QStringList fitAccountTexts(const FitNames& names) { return fitNameList(names); }

// What the account's user wrote into it; fields may show it scrolled.
inline QStringList fitUserTexts() { return {QStringLiteral("Numbers and engines"), QStringLiteral("London")}; }

// The peer's answers by method and path (the query left out); every other request gets an empty
// success, so that no page shows a failure the account did not ask for.
inline QHash<QByteArray, QByteArray> fitAccountReplies(const FitNames& names) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const QByteArray minuteAgo = QByteArray::number(now - 60'000);
  const QByteArray hourAgo = QByteArray::number(now - 3'600'000);
  QHash<QByteArray, QByteArray> replies;
  replies.insert("GET /v1/conversations",
                 R"({"conversations":[)"
                 R"({"conv_id":"s_10001_20002","conv_type":1,"version":3,"unread_count":2,)"
                 R"("last_message":{"sender_id":"20002","send_time_ms":)" + minuteAgo +
                     R"(,"text":{"text":"Shall we meet at the station tomorrow morning?"}}},)"
                     R"({"conv_id":"g_77","conv_type":2,"version":2,)"
                     R"("last_message":{"sender_id":"20003","send_time_ms":)" + hourAgo +
                     R"(,"text":{"text":"The new drafts are in the shared folder"}}},)"
                     R"({"conv_id":"c_55","conv_type":3,"version":1}],"has_more":false})");
  replies.insert("GET /v1/friends",
                 R"({"friends":[)"
                 R"({"friend_id":"20004","nickname":)" + jsonText(names.friendNickname) + R"(,"remark":)" + jsonText(names.friendRemark) +
                     R"(,"initial":"B","pinyin":"ben","source":"search",)"
                 R"("star":true,"tags":["climbing","work"],"version":1},)"
                 R"({"friend_id":"20002","nickname":)" + jsonText(names.chatFriend) + R"(,"initial":"C","pinyin":"cleomarchetti","version":1},)"
                 R"({"friend_id":"20003","nickname":)" + jsonText(names.thirdFriend) + R"(,"initial":"Y","pinyin":"yusufkaya","version":2})"
                 R"(],"version":2})");
  replies.insert("GET /v1/friends/requests",
                 R"({"requests":[{"id":"1","from_id":"31","from_nickname":)" + jsonText(names.requesters.value(0)) + R"(,)"
                 R"("greeting":"Hi, we met at the conference","status":0,"created_ms":)" + minuteAgo +
                     R"(},{"id":"2","from_id":"32","from_nickname":)" + jsonText(names.requesters.value(1)) + R"(,"greeting":"Climbing club","status":1,)"
                     R"("created_ms":)" + hourAgo + R"(}],"seen_ms":0})");
  // The account's synced settings, none chosen yet; what the client writes is taken.
  replies.insert("GET /v1/users/me/settings", R"({"version":1,"settings":{}})");
  replies.insert("PUT /v1/users/me/settings", R"({"version":2})");
  replies.insert("GET /v1/users/me",
                 R"({"id":10001,"nickname":)" + jsonText(names.self) + R"(,"username":"ada_lovelace","phone":"+10012345678",)"
                 R"("email":"ada@example.com","bio":"Numbers and engines","region":"London","gender":2,"is_vip":true})");
  // Three devices: this desktop, a phone and a laptop, with long model names.
  replies.insert("GET /v1/users/me/devices",
                 R"j({"devices":[{"device_id":"d1","platform":4,"model":"Debian GNU/Linux 12 (bookworm)","current":true,)j"
                 R"("last_active_ms":)" + minuteAgo +
                     R"(},{"device_id":"d2","platform":2,"model":"Pixel 8 Pro","last_active_ms":)" + hourAgo +
                     R"j(},{"device_id":"d3","platform":3,"model":"MacBook Air (M2, 2022)","last_active_ms":)j" + hourAgo + R"(}]})");
  replies.insert("GET /v1/users/me/qrcode", R"({"qr_text":"https://pellumo.example/u/ada_lovelace"})");
  replies.insert("GET /v1/oauth/authorize", R"({"client_id":"app1","name":"Notebook Sync","authorized":false})");
  replies.insert("GET /v1/users/10001", R"({"id":"10001","nickname":)" + jsonText(names.self) + R"(,"username":"ada_lovelace"})");
  replies.insert("GET /v1/users/20004",
                 R"({"id":"20004","nickname":)" + jsonText(names.friendNickname) + R"(,"username":"ben_okafor","region":"Lagos","gender":1,"is_vip":true,)"
                 R"("online":true,"bio":"Climbing on weekends, coffee every morning."})");
  replies.insert("GET /v1/users/20002",
                 R"({"id":"20002","nickname":)" + jsonText(names.chatFriend) + R"(,"username":"cleo","region":"Turin"})");
  replies.insert("GET /v1/users/20003", R"({"id":"20003","nickname":)" + jsonText(names.thirdFriend) + R"(,"username":"yusuf"})");
  // Who asks to be a friend, to join the group, and who is blocked, each with a profile of his own.
  const std::pair<const char*, QString> people[] = {
      {"31", names.requesters.value(0)}, {"32", names.requesters.value(1)}, {"41", names.joiners.value(0)},
      {"42", names.joiners.value(1)},    {"51", names.blocked.value(0)},    {"52", names.blocked.value(1)}};
  for (const auto& [id, name] : people) {
    replies.insert(QByteArray("GET /v1/users/") + id,
                   QByteArray(R"({"id":")") + id + R"(","nickname":)" + jsonText(name) + R"(,"username":"user)" + id + R"("})");
  }
  replies.insert("GET /v1/blocks", R"({"user_ids":["51","52"]})");
  replies.insert("GET /v1/groups/mine",
                 R"({"groups":[{"conv_id":"g_77","name":)" + jsonText(names.group) + R"(,"member_count":3,)"
                 R"("grid_members":[{"user_id":"10001","avatar_file_id":""},{"user_id":"20002","avatar_file_id":""},)"
                 R"({"user_id":"20003","avatar_file_id":""}]}]})");
  replies.insert("GET /v1/channels/mine", R"({"channels":[{"conv_id":"c_55","name":)" + jsonText(names.channel) + R"(}]})");
  // A Latin and an Arabic moment, comment and notice: in a page of either direction one of each
  // reads the other way, and keeps its own.
  replies.insert("GET /v1/moments",
                 R"({"moments":[{"id":"9","user_id":"20002","text":"Sunset walk by the river with friends.",)"
                 R"("created_ms":)" + hourAgo +
                     R"(,"likes":[{"user_id":"10001"},{"user_id":"20004"}],"comments":[{"id":"c1","user_id":"10001",)"
                     R"("text":"Beautiful!","created_ms":)" + minuteAgo + R"(},{"id":"c2","user_id":"20003",)"
                     R"("text":"رائع جدًا!","created_ms":)" + minuteAgo + R"(}]},)"
                     R"({"id":"10","user_id":"20003","text":"نزهة عند الغروب )"
                     R"(على ضفاف النهر.","created_ms":)" + hourAgo +
                     R"(,"likes":[],"comments":[]}],"has_more":false})");
  replies.insert("GET /v1/moments/notices",
                 R"({"notices":[{"moment_id":"9","type":"comment","from_user_id":"20003",)"
                 R"("text":"Who is coming along on Saturday? Bring a thermos of cocoa and something warm to wear!!",)"
                 R"("created_ms":)" + minuteAgo +
                     R"(},{"moment_id":"9","type":"comment","from_user_id":"20002","text":"من سيأتي )"
                     R"(معنا يوم السبت؟","created_ms":)" + hourAgo +
                     R"(}],"has_more":false})");
  replies.insert("GET /v1/moments/latest", R"({"latest":{"moment_id":"9","user_id":"20002"}})");
  replies.insert("GET /v1/groups/77",
                 R"({"id":"77","conv_id":"g_77","name":)" + jsonText(names.group) + R"(,"my_role":2,"member_count":3,)"
                 R"("intro":"Weekly design review and release planning.","notice":"Send the drafts before Friday.",)"
                 R"("settings":{"join_need_approval":true}})");
  replies.insert("GET /v1/groups/77/members",
                 R"({"members":[{"user_id":"10001","role":2,"nickname":)" + jsonText(names.self) + R"(},)"
                     R"({"user_id":"20002","role":0,"nickname":)" + jsonText(names.chatFriend) + R"(},)"
                     R"({"user_id":"20003","role":0,"nickname":)" + jsonText(names.thirdFriend) + R"(}]})");
  replies.insert("GET /v1/groups/77/join-requests",
                 R"({"requests":[{"id":"j1","user_id":"41","reason":"I work on the design system","created_ms":)" + hourAgo +
                     R"(},{"id":"j2","user_id":"42","inviter_id":"20002","created_ms":)" + minuteAgo + R"(}]})");
  replies.insert("GET /v1/groups/77/pins",
                 R"({"pins":[{"seq":"5","pinned_by":"10001","pinned_ms":)" + hourAgo +
                     R"(,"message":{"sender_id":"20002","type":"MSG_TEXT","text":{"text":"Send the drafts before Friday"}}}]})");
  replies.insert("GET /v1/groups/77/invite-links", R"({"links":[]})");
  replies.insert("GET /v1/channels/55",
                 R"({"id":"55","conv_id":"c_55","name":)" + jsonText(names.channel) + R"(,"username":"release_notes","subscriber_count":1284,)"
                 R"("intro":"Release notes and tips from the team.","my_role":2,)"
                 R"("settings":{"reactions_enabled":true,"comments_enabled":true}})");
  replies.insert("GET /v1/channels/55/invite_links", R"({"links":[]})");
  replies.insert("GET /v1/favorites",
                 R"({"favorites":[{"id":"f1","conv_id":"s_10001_20002","seq":"1","version":1,"created_ms":)" + hourAgo +
                     R"(,"message":{"sender_id":"20002","type":"MSG_TEXT","text":{"text":"The station opens at seven"}},"tags":["travel"]}],)"
                     R"("version":1,"has_more":false})");
  replies.insert("GET /v1/wallet/vip/plans",
                 R"({"plans":[{"months":1,"price":300},{"months":3,"price":800},{"months":12,"price":"3000"}],"is_vip":false})");
  replies.insert("GET /v1/wallet", R"({"balance":"1234567","frozen":"3000","has_pay_password":true})");
  replies.insert("GET /v1/wallet/ledger",
                 R"({"entries":[{"entry_id":"1","type":"red_packet_receive","delta":88,"created_ms":)" + hourAgo +
                     R"(,"counterparty_name":)" + jsonText(names.chatFriend) + R"(,"remark":"Happy new year"}],"next_cursor":""})");
  // Transfers and red packets in each state their cards show.
  const std::pair<const char*, const char*> transfers[] = {
      {"t_wait", "pending"}, {"t_sent", "pending"}, {"t_taken", "accepted"}, {"t_back", "refunded"}};
  for (const auto& [id, status] : transfers) {
    replies.insert(QByteArray("GET /v1/wallet/transfers/") + id,
                   QByteArray(R"({"transfer_id":")") + id + R"(","amount":2500,"conv_id":"s_10001_20002","from_id":"20002",)"
                       R"("to_id":"10001","status":")" + status + R"("})");
  }
  const std::pair<const char*, const char*> packets[] = {
      {"r_open", R"("status":"active")"}, {"r_mine", R"("status":"active","my_amount":4000)"},
      {"r_gone", R"("status":"finished")"}, {"r_late", R"("status":"expired")"}};
  for (const auto& [id, state] : packets) {
    replies.insert(QByteArray("GET /v1/wallet/red-packets/") + id,
                   QByteArray(R"({"packet_id":")") + id + R"(","total_amount":12345,"count":5,"type":"lucky",)"
                       R"("conv_id":"g_77","sender_id":"20002","sender_name":)" + jsonText(names.chatFriend) + "," + state + "}");
  }
  return replies;
}

// The state every section of the account's pages is in: as the peer answers them (full), still
// loading, loaded empty or failed to load. A section is what comes as a list; a record (a profile,
// the group itself) and what signing in needs always come, so that a page stands around its sections.
enum class FitSections { Full, Loading, Empty, Failed };

// The answer with every list of its top level emptied.
inline QByteArray withEmptyLists(const QByteArray& data) {
  QJsonObject object = QJsonDocument::fromJson(data).object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.value().isArray()) it.value() = QJsonArray();
  }
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline bool holdsList(const QByteArray& data) {
  const QJsonObject object = QJsonDocument::fromJson(data).object();
  for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
    if (it.value().isArray()) return true;
  }
  return false;
}

inline void routeFitAccount(pellumo::testing::TestPeer& peer, const FitNames& names,
                            std::shared_ptr<const FitSections> sections = std::make_shared<FitSections>(FitSections::Full)) {
  const QHash<QByteArray, QByteArray> replies = fitAccountReplies(names);
  // What signing in waits for, in every state.
  static const QList<QByteArray> kSignIn{"GET /v1/conversations", "GET /v1/friends", "GET /v1/friends/requests",
                                         "GET /v1/groups/mine", "GET /v1/channels/mine", "GET /v1/users/me/settings",
                                         "PUT /v1/users/me/settings"};
  peer.setHandler([replies, sections](const pellumo::testing::PeerRequest& request) {
    const QByteArray key = request.method + ' ' + request.path;
    const QByteArray data = replies.value(key, "{}");
    const FitSections state = *sections;
    if (state == FitSections::Full || kSignIn.contains(key)) return pellumo::testing::PeerResponse::envelope(0, data);
    const bool write = request.method != "GET";
    if (!write && !holdsList(data)) return pellumo::testing::PeerResponse::envelope(0, data);
    switch (state) {
      case FitSections::Loading: {
        pellumo::testing::PeerResponse held = pellumo::testing::PeerResponse::envelope(0, data);
        held.delayMs = 10 * 60 * 1000;
        return held;
      }
      case FitSections::Empty: return pellumo::testing::PeerResponse::envelope(0, write ? data : withEmptyLists(data));
      case FitSections::Failed: return pellumo::testing::PeerResponse::envelope(1003, "null", "busy");
      case FitSections::Full: break;
    }
    return pellumo::testing::PeerResponse::envelope(0, data);
  });
}

}  // namespace pellumo::desktop::test
