// What the chat view of a group needs beyond its messages: pinned messages, the user's role and own
// mute, three message settings and the scrolling announcement, per group conversation. Loaded when a
// group chat opens and kept current by pushed group events; a push received after a request was sent
// wins over that request's reply.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace pellumo::desktop {

class ApiClient;
class I18n;

// One pinned message; seq is never 0 in a stored list.
struct PinEntry {
  quint64 seq = 0;
  QString pinnedBy;
  qint64 pinnedMs = 0;
  QJsonObject message;

  bool operator==(const PinEntry&) const = default;
};

// Why the user may not send: the group-wide mute, and the own deadline (0 when only the group's).
struct MuteState {
  bool muteAll = false;
  qint64 untilMs = 0;

  bool operator==(const MuteState&) const = default;
};

class GroupPins : public QObject {
  Q_OBJECT

 public:
  GroupPins(ApiClient& api, QObject* parent);

  // The signed-in user's id, set by the creator right after construction.
  QString myUserId;

  // Queries: hash lookups, no request, no signal.
  [[nodiscard]] bool isManager(const QString& convId) const;
  [[nodiscard]] QString scrollNotice(const QString& convId) const;
  [[nodiscard]] std::optional<MuteState> muteState(const QString& convId, qint64 nowMs) const;
  [[nodiscard]] QList<PinEntry> pins(const QString& convId) const;
  [[nodiscard]] QSet<quint64> pinnedSeqs(const QString& convId) const;
  [[nodiscard]] bool allowRecall(const QString& convId) const;
  [[nodiscard]] bool allowEditMsg(const QString& convId) const;

  // A chat panel was bound to the group: pins always, role and settings when not known or muted.
  void ensureLoaded(const QString& convId);
  // A send was refused as muted: read role and mute again.
  void refreshRole(const QString& convId);
  // Back online: re-reads the conversations in which the user is muted now.
  void refreshRoles();
  void fetchRole(const QString& convId, bool withMuteFallback);
  void fetchMyMute(const QString& convId, quint64 token);
  void fetchPins(const QString& convId);

  // 0 success, -1 network failure, 1001 refused at once (no group id or seq 0), else the server's code.
  void pin(const QString& convId, quint64 seq, std::function<void(int)> done);
  void unpin(const QString& convId, quint64 seq, std::function<void(int)> done);

  // Every pushed notify event; only the four group events are acted on.
  void handlePush(const QString& type, const QByteArray& payload);

 signals:
  void changed(const QString& convId);

 private:
  void setMyMute(const QString& convId, qint64 untilMs);
  void applySettings(const QString& convId, const QJsonObject& settings);
  void setNotice(const QString& convId, const std::optional<QString>& notice, const std::optional<bool>& scroll);
  void writePin(const QByteArray& method, const QString& convId, quint64 seq, std::function<void(int)> done);
  [[nodiscard]] quint64 nextToken() { return ++tokenCounter_; }

  ApiClient* api_;
  QHash<QString, QList<PinEntry>> pinLists_;
  QHash<QString, QSet<quint64>> pinSeqs_;  // each list's seqs, gathered where it was read
  QHash<QString, int> roles_;
  QHash<QString, QString> notices_;
  QSet<QString> noticeScrollOn_;
  QHash<QString, bool> allowRecallByConv_;
  QSet<QString> editDisabled_;
  QSet<QString> muteAllOn_;
  QHash<QString, qint64> myMuteUntil_;
  quint64 tokenCounter_ = 0;
  QHash<QString, quint64> roleToken_;
  QHash<QString, quint64> muteToken_;
  QHash<QString, quint64> settingsToken_;
  QSet<QString> pinsInFlight_;
  QSet<QString> pinsAgain_;
};

// The line shown instead of the composer: the group-wide hint, or "muted until" with the own deadline.
[[nodiscard]] QString muteHintText(const I18n& i18n, const MuteState& state);

// The "pins" array of a pin-list reply; none when there is no such array.
[[nodiscard]] std::optional<QList<PinEntry>> parsePins(const QByteArray& data);
[[nodiscard]] std::optional<QList<PinEntry>> parsePins(const QJsonObject& data);

}  // namespace pellumo::desktop
