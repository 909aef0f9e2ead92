// The account's received friend requests with the server's seen marker, accepting and rejecting
// them, sending a friend request, and finding users by id or by a typed text.
// Callback codes: 0 success, -1 network failure, 1001 refused locally (nothing sent), 1003 a reply
// that names no usable user, otherwise the server's code.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace pellumo::desktop {

class ApiClient;

// One received friend request.
struct FriendRequest {
  QString id;
  QString fromId;
  QString fromAvatarFileId;
  QString fromNickname;
  QString greeting;
  int status = 0;  // 0 pending, 1 accepted, 2 rejected
  qint64 createdMs = 0;

  bool operator==(const FriendRequest&) const = default;
};

// A user found by lookup or search; an empty id means nobody was found.
struct FoundUser {
  QString id;
  QString nickname;
  QString username;
  QString region;
  int gender = 0;
  bool isFriend = false;

  bool operator==(const FoundUser&) const = default;
};

// The status an accept or reject set while a reload was on the wire, stamped with the newest reload.
struct RequestOutcome {
  quint64 seq = 0;
  int status = 0;
};

class FriendRequests : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void(int code)>;
  using SendDone = std::function<void(int code, bool accepted)>;
  using LookupDone = std::function<void(int code, const FoundUser& user)>;
  using SearchDone = std::function<void(int code, bool found, const FoundUser& user)>;

  FriendRequests(ApiClient& api, QObject* parent);

  [[nodiscard]] const QList<FriendRequest>& requests() const { return requests_; }
  // Counted as the list changes, in one pass: reading them costs nothing at any length.
  [[nodiscard]] int pendingCount() const { return pending_; }
  [[nodiscard]] bool isUnseen(const FriendRequest& request) const;
  [[nodiscard]] int unseenCount() const { return unseen_; }
  [[nodiscard]] FriendRequest latestUnseen() const;
  // Passes over the whole list since it was made (for tests: one per change).
  [[nodiscard]] quint64 listWalks() const { return walks_; }
  [[nodiscard]] qint64 seenMs() const { return seenMs_; }
  [[nodiscard]] bool seenKnown() const { return seenKnown_; }

  void load();
  void markSeen(qint64 ms);
  void handle(const QString& requestId, const QString& action, int status, Done done);
  void accept(const QString& requestId, Done done);
  void reject(const QString& requestId, Done done);
  void send(const QString& userId, const QString& greeting, SendDone done);
  void lookup(const QString& userId, LookupDone done);
  void search(const QString& text, SearchDone done);
  void clear();

 signals:
  void changed();

 private:
  void applyReload(quint64 seq, QList<FriendRequest> parsed, qint64 marker);
  // Takes the held outcomes over into the list (after a reload) and counts it, in one pass.
  void recount(quint64 reloadSeq = 0);
  // Every held request with the id takes the status, the counts following it.
  void setStatus(const QString& requestId, int status);

  QHash<QString, RequestOutcome> outcomes_;
  ApiClient& api_;
  QList<FriendRequest> requests_;
  qint64 seenMs_ = 0;
  bool seenKnown_ = false;
  QSet<QString> handling_;
  quint64 loadSeq_ = 0;
  quint64 appliedSeq_ = 0;
  quint64 generation_ = 0;
  int pending_ = 0;
  int unseen_ = 0;
  qsizetype latestUnseen_ = -1;
  quint64 walks_ = 0;
};

}  // namespace pellumo::desktop
