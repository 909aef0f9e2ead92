// One list of moments from the server (the friends' feed, or one user's album) with every write on
// moments, the new-moments badge and the notices about the user's own moments. Persists nothing:
// the owner restores and saves the two seen marks.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "desktop/moments/moment_records.h"

namespace pellumo::desktop {

class ApiClient;
struct ApiResult;

// "/v1/moments/" and the encoded moment id.
[[nodiscard]] QString momentPath(const QString& momentId);

class Moments : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void(int code)>;
  using NoticesDone = std::function<void(int code, const QList<MomentNotice>& notices)>;

  static constexpr int kPageSize = 20;
  static constexpr int kNoticePageSize = 50;
  // The unseen-notice count stops here; the badge then reads "99+".
  static constexpr int kNoticeCountCap = 100;

  explicit Moments(ApiClient* api, QObject* parent = nullptr);

  void fetchPage(const QString& beforeId);
  void loadMore();
  void refresh();
  void reloadOne(const QString& momentId);
  void setLiked(const QString& momentId, bool liked, Done done);
  void addComment(const QString& momentId, const QString& text, const QString& replyToCommentId, Done done);
  void deleteComment(const QString& momentId, const QString& commentId, Done done);
  void deleteMoment(const QString& momentId, Done done);
  void post(const MomentDraft& draft, Done done);
  void reset();
  void mutate(const QByteArray& method, const QString& path, const QJsonObject& body, const QString& momentId, Done done);

  // Badge and notices.
  void markLatestSeen();
  void checkLatest();
  void handleEvent(const QString& event, const QByteArray& payload);
  void onNewMoment(const QString& momentId, const QString& userId);
  void recountNotices();
  void countNoticePage(quint64 generation, qint64 beforeMs, int counted);
  void loadNotices(NoticesDone done);

  // Whether the new-moments mark shows.
  [[nodiscard]] bool hasNewMoment() const;

  ApiClient* api;
  QString selfUserId;
  QList<Moment> items;
  bool hasMore = false;
  bool loading = false;
  quint64 pageGeneration = 0;
  quint64 reloadSeq = 0;
  QHash<QString, quint64> reloadApplied;
  quint64 pushedNewCount = 0;
  quint64 latestCheckSeq = 0;
  quint64 latestAppliedSeq = 0;
  QString latestMomentId;
  QString latestUserId;
  QString albumUserId;
  QString seenMomentId;
  qint64 noticeSeenMs = 0;
  quint64 noticeCountGeneration = 0;
  int unseenNotices = 0;
  quint64 interactionCount = 0;
  quint64 noticeLoadGeneration = 0;
  QHash<QString, QString> pendingPosts;

 signals:
  void changed();
  void badgeChanged();
  void noticeSeenChanged(qlonglong seenMs);
  void loadFailed(int code);
  // The first page came fresh from the server (after a refresh or the first load).
  void refreshed();

 private:
  void get(const QString& path, std::function<void(const ApiResult&)> onReply);
};

}  // namespace pellumo::desktop
