/*
 * Gives the first six demo members a plain coloured picture each. Setup writes u0.png to u5.png
 * into a folder, then installs resolvers that lead from an owner's id to a file id, from there to
 * a path in that folder, and from a group's id to its members.
 */
#include "desktop/app/demo/demo_avatars.h"

#include <QColor>
#include <QImage>
#include <QSaveFile>

#include "desktop/app/demo/demo_data.h"
#include "desktop/directory/avatar_images.h"

namespace pellumo::desktop {

namespace {

// Must not exceed the number of colours below, as each member takes the one at its own index.
constexpr int kColouredMembers = 6;
constexpr int kAvatarSide = 64;

const QStringList& demoColours() {
  static const QStringList colours = {QStringLiteral("#F2A65A"), QStringLiteral("#6CC4A1"),
                                      QStringLiteral("#8E7CC3"), QStringLiteral("#E06C75"),
                                      QStringLiteral("#56B6C2"), QStringLiteral("#C9A227")};
  return colours;
}

// QSaveFile puts the file in place at commit, so a failed save leaves an earlier picture as it
// was.
bool savePicture(const QImage& image, const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (!image.save(&file, "PNG")) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace

QString demoAvatarFileId(const QString& ownerId) {
  if (!ownerId.startsWith(QLatin1Char('u'))) return {};
  // The id becomes part of a file name below; only plain names qualify.
  if (ownerId.contains(QLatin1Char('/')) || ownerId.contains(QLatin1Char('\\')) || ownerId.contains(QLatin1String("..")))
    return {};
  const int number = ownerId.mid(1).toInt();
  // "u5" keeps its id; "u6" gets an empty one and so has no picture.
  return number < kColouredMembers ? ownerId : QString();
}

int setupDemoGridAvatars(const QString& folder) {
  int written = 0;
  for (int n = 0; n < kColouredMembers; ++n) {
    QImage image(kAvatarSide, kAvatarSide, QImage::Format_RGB32);
    image.fill(QColor(demoColours().at(n)));
    if (savePicture(image, QStringLiteral("%1/u%2.png").arg(folder).arg(n))) ++written;
  }
  AvatarImages* avatars = AvatarImages::instance();
  avatars->setResolvers(demoAvatarFileId,
                        [folder](const QString& fileId) { return QStringLiteral("%1/%2.png").arg(folder, fileId); });
  avatars->setGroupMembersResolver([](const QString& groupId) {
    QList<GridMember> members;
    const int count = demoGroupMemberCount(groupId);
    const QStringList& names = demoMemberNames();
    for (int i = 0; i < count; ++i) {
      // Past the end of the name list value() gives an empty name, so a group may outgrow the
      // list.
      members << GridMember{QStringLiteral("u%1").arg(i), names.value(i), QString(), false};
    }
    return members;
  });
  return written;
}

}  // namespace pellumo::desktop
