#include "desktop/host/file_names.h"

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

TEST(SanitizeFileName, ReplacesSeparatorsReservedAndControlCharacters) {
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {QStringLiteral("a/b:c?.txt"), QStringLiteral("a_b_c_.txt")},
      {QStringLiteral("..\\..\\x"), QStringLiteral(".._.._x")},
      {QStringLiteral("/etc/passwd"), QStringLiteral("_etc_passwd")},
      {QStringLiteral("C:\\Windows"), QStringLiteral("C__Windows")},
      {QStringLiteral("*\"<>|"), QStringLiteral("_____")},
      {QStringLiteral("tab\there\nnul") + QChar(0) + QChar(31), QStringLiteral("tab_here_nul__")},
      {QStringLiteral("del") + QChar(127) + QStringLiteral("é照片.jpg"), QStringLiteral("del") + QChar(127) + QStringLiteral("é照片.jpg")},
      {QString(), QStringLiteral("file")},
      {QStringLiteral("."), QStringLiteral("file")},
      {QStringLiteral(".."), QStringLiteral("file")},
      {QStringLiteral("..."), QStringLiteral("...")},
      {QStringLiteral("photo.jpg"), QStringLiteral("photo.jpg")},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeFileName(c.in), c.out) << c.in.toStdString();
}

TEST(SanitizeFileName, KeepsTheFirst120CodeUnits) {
  const QString longName = QString(200, QLatin1Char('n'));
  EXPECT_EQ(sanitizeFileName(longName), QString(120, QLatin1Char('n')));
  EXPECT_EQ(sanitizeFileName(QString(120, QLatin1Char('m'))).size(), 120);
  // A cut through a surrogate pair still leaves no separator.
  QString emoji;
  for (int i = 0; i < 70; ++i) emoji += QStringLiteral("😀");
  EXPECT_EQ(sanitizeFileName(emoji).size(), 120);
}

}  // namespace
}  // namespace pellumo::desktop
