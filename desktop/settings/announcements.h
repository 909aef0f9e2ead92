// The service's announcements for the signed-in account: the list in the interface language, the
// unread mark behind the About dots, one announcement's current text, and the seen mark.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "desktop/host/request_options.h"

class QJsonObject;

namespace pellumo::desktop {

class ApiClient;

// Announcements asked for in one list request, and so the most that are held.
inline constexpr qsizetype kAnnouncementListLimit = 20;
// What is kept of an announcement's text: its title is one line, its content a page of text. A
// longer text from outside is cut between graphemes.
inline constexpr qsizetype kAnnouncementTitleLimit = 256;
inline constexpr qsizetype kAnnouncementContentLimit = 10000;
inline constexpr qsizetype kAnnouncementContentLines = 300;

struct Announcement {
  QString id;  // never empty in a kept record
  QString title;
  QString content;  // plain text; links are plain URLs
  qint64 published_ms = 0;
};

[[nodiscard]] Announcement parseAnnouncement(const QJsonObject& object);
// The first `limit` announcements with an id, in the answer's order.
[[nodiscard]] QList<Announcement> parseAnnouncementList(const QByteArray& data,
                                                        qsizetype limit = kAnnouncementListLimit);
[[nodiscard]] std::optional<Announcement> parseAnnouncementDetail(const QByteArray& data);

class Announcements : public QObject {
  Q_OBJECT
 public:
  Announcements(ApiClient& api, const QString& language, qint64 seenMs, std::function<void(qint64)> saveSeen,
                QObject* parent = nullptr);
  ~Announcements() override;

  void load();
  // `cb` runs at most once, never after `context` is gone.
  void fetchDetail(const QString& id, QObject* context, std::function<void(int code, const Announcement& a)> cb);
  [[nodiscard]] bool hasUnread() const;
  void markAllSeen();
  void onPush(const QString& type);

  [[nodiscard]] const QList<Announcement>& items() const { return items_; }
  [[nodiscard]] bool isLoaded() const { return isLoaded_; }
  [[nodiscard]] int lastCode() const { return lastCode_; }
  [[nodiscard]] qint64 seenMs() const { return seenMs_; }
  [[nodiscard]] RequestOptions requestOptions() const;

 signals:
  void changed();
  void badgeChanged();

 private:
  [[nodiscard]] qint64 newestMs() const;

  ApiClient& api_;
  QString language_;
  qint64 seenMs_;
  std::function<void(qint64)> saveSeen_;
  QList<Announcement> items_;
  qint64 requestSerial_ = 0;
  bool isLoaded_ = false;
  int lastCode_ = 0;
};

}  // namespace pellumo::desktop
