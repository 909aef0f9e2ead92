/*
 * Checks which avatar file ids are accepted as they stand, and which file name is derived from an
 * id, refused ones included. Derived names are joined to a folder and must still lie directly
 * inside it.
 */
#include "desktop/directory/avatar_file_ids.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

TEST(AvatarFileIds, IdsThatReadAsPathsAreUnsafe) {
  for (const char* id : {"", ".", "..", "../x", "/etc/passwd", "a/b", "..\\x", "C:\\x"}) {
    EXPECT_FALSE(isSafeAvatarFileId(QString::fromLatin1(id))) << id;
  }
  // The NUL is added as a QChar because fromLatin1 on a C string stops at the first NUL.
  EXPECT_FALSE(isSafeAvatarFileId(QStringLiteral("..") + QChar(0) + QStringLiteral("x")));
  for (const char* id : {"f81", "abc.def", "...", "..x", "a-b_c~d", "9f86d081884c7d65", "sha256:9f86"}) {
    EXPECT_TRUE(isSafeAvatarFileId(QString::fromLatin1(id))) << id;
  }
}

TEST(AvatarFileIds, TargetNamesStayOneComponentInsideTheFolder) {
  const QString folder = QStringLiteral("/data/acct/files");
  struct Case {
    const char* id;
    const char* name;
  };
  const Case cases[] = {
      {"f81", "avatar-f81"},
      {"../x", "avatar-.._x"},
      {"/etc/passwd", "avatar-_etc_passwd"},
      {"..\\..\\win.ini", "avatar-.._.._win.ini"},
      {"C:\\x", "avatar-C__x"},
      {"a*b?c\"d<e>f|g", "avatar-a_b_c_d_e_f_g"},
      {"..", "avatar-file"},
      {".", "avatar-file"},
      {"", "avatar-file"},
      {"x\ny", "avatar-x_y"},
  };
  for (const Case& c : cases) {
    const QString name = avatarTargetName(QString::fromLatin1(c.id));
    EXPECT_EQ(name, QString::fromLatin1(c.name)) << c.id;
    // cleanPath resolves .. steps, so a name that climbed out of the folder would fail the checks
    // below.
    const QString path = QDir::cleanPath(QDir(folder).filePath(name));
    EXPECT_TRUE(path.startsWith(folder + QLatin1Char('/'))) << c.id;
    EXPECT_EQ(QFileInfo(path).dir().path(), folder) << c.id;
  }
  // The prefix "avatar-" is 7 characters; the id part is cut from 200 to 120.
  EXPECT_EQ(avatarTargetName(QString(200, QLatin1Char('a'))).size(), 7 + 120);
}

}  // namespace
}  // namespace pellumo::desktop
