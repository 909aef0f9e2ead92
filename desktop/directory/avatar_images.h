// The process-wide source of avatar pictures: rounded pictures of users, conversations and
// channels, and member grids of groups without a picture of their own.
#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

#include <functional>

#include "desktop/directory/group_grid.h"

namespace pellumo::desktop {

// What the signed-in account installs so that avatars can be found: the avatar file id of an owner
// (a user id or an "s_", "g_" or "c_" conversation id), the local path of an avatar file (empty
// while there is none; it may start fetching the file), and the members a group's grid shows.
using AvatarFileIdResolver = std::function<QString(const QString& ownerId)>;
using AvatarPathResolver = std::function<QString(const QString& fileId)>;
using GroupMembersResolver = std::function<QList<GridMember>(const QString& groupId)>;

class AvatarImages : public QObject {
  Q_OBJECT

 public:
  // Side of every decoded picture held in the image cache.
  static constexpr int kImageSide = 128;

  [[nodiscard]] static AvatarImages* instance();

  void setResolvers(AvatarFileIdResolver fileIdResolver, AvatarPathResolver pathResolver);
  void setGroupMembersResolver(GroupMembersResolver membersResolver);
  void setDark(bool dark);
  [[nodiscard]] bool isDark() const { return dark_; }
  // Forgets failed files and grids; decoded and rounded pictures stay.
  void clearCache();
  // Forgets the resolvers and every cache; the dark flag stays.
  void reset();

  [[nodiscard]] QPixmap avatar(const QString& ownerId, int size, double dpr, int radius);
  [[nodiscard]] QImage ownerImage(const QString& ownerId);
  // The decoded picture of a file; null while it is decoded on a worker (changed() follows) or when
  // it cannot be shown. A small picture is decoded at once.
  [[nodiscard]] QImage cachedImage(const QString& fileId);
  // The file's picture as a kImageSide square centre crop, decoded at that size; safe on any thread.
  [[nodiscard]] static QImage loadImage(const QString& path);
  // Files being decoded on a worker.
  [[nodiscard]] int pendingCount() const { return int(pending_.size()); }
  [[nodiscard]] QPixmap groupAvatar(const QList<GridMember>& members, int size, double dpr, int radius);

 signals:
  void changed();

 private:
  AvatarImages() = default;
  void decodeLater(const QString& fileId, const QString& path);
  void noteChanged();

  AvatarFileIdResolver fileIdResolver_;
  AvatarPathResolver pathResolver_;
  QHash<QString, QImage> imageCache_;
  QSet<QString> failedFiles_;
  QSet<QString> pending_;
  // Counts resets, so that a decode started for the resolvers of before is dropped.
  int generation_ = 0;
  bool changePosted_ = false;
  QHash<QString, QPixmap> roundedCache_;
  GroupMembersResolver membersResolver_;
  QHash<QString, QPixmap> gridCache_;
  bool dark_ = false;
};

// "%g" text of a device pixel ratio as the cache keys hold it: 1, 1.25, 1.5, 2, 1.33333.
[[nodiscard]] QString pixelRatioKey(double dpr);

// Device pixels of a logical length: rounded half away from zero.
[[nodiscard]] int devicePixels(double logical, double dpr);

}  // namespace pellumo::desktop
