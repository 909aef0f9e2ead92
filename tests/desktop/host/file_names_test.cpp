/*
 * Pins down how names and ids supplied from elsewhere become file names that fit on disk. Tables
 * pair an input with its exact result for two forms: the stricter one used for saving, and the one
 * for display, which removes misleading controls but keeps characters that are harmless on screen.
 * The last tests pass overlong ids and names through the downloader and the rendition cache, and
 * check that the resulting name fits the byte limit even with a temporary ending added. Lengths
 * matter in two units here, UTF-16 code units and UTF-8 bytes.
 */
#include "desktop/host/file_names.h"

#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include "desktop/host/media_downloader.h"
#include "desktop/host/rendition_cache.h"

namespace pellumo::desktop {
namespace {

TEST(SanitizeFileName, ReplacesSeparatorsReservedAndControlCharacters) {
  // Each replaced character gives one underscore and runs are not merged, so five reserved
  // characters become five. Control characters below 32 are replaced, but 127 stays. An empty
  // name, "." and ".." can't name a file and fall back to "file", while "..." is an ordinary name.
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
  // An emoji takes two code units, so 70 of them make 140 and the limit of 120 leaves 60.
  for (int i = 0; i < 70; ++i) emoji += QStringLiteral("😀");
  EXPECT_EQ(sanitizeFileName(emoji).size(), 120);
}

// Every cut keeps whole code points: the UTF-8 form decodes back to the same text.
bool cutsWholeCodePoints(const QString& name) { return QString::fromUtf8(name.toUtf8()) == name; }

TEST(SanitizeFileName, FitsLinuxNameLimitInUtf8BytesKeepingTheExtension) {
  // This character is one UTF-16 code unit but three UTF-8 bytes, so the byte limit is reached
  // long before 120 units.
  const QString cjk = QString(150, QChar(0x6587));
  QString emoji;
  for (int i = 0; i < 100; ++i) emoji += QStringLiteral("😀");
  // The extension is reserved first and whole characters fill the rest. With 242 bytes, 4 go to
  // ".txt" and 238 / 3 gives 79 characters. With 100, 96 / 3 gives 32, or 33 without an extension.
  // For emoji, (101 - 4) / 4 gives 24, which is 48 code units. The overlong ending is cut like
  // plain text: 30 + 1 + 9 = 40 bytes.
  const struct {
    QString in;
    qsizetype maxBytes;
    QString out;
  } cases[] = {
      // 150 Chinese characters: 450 bytes; the default room leaves 242 for the name.
      {cjk + QStringLiteral(".txt"), kMaxFileNameBytes - kSavedNameRoomBytes, QString(79, QChar(0x6587)) + QStringLiteral(".txt")},
      {cjk + QStringLiteral(".txt"), 100, QString(32, QChar(0x6587)) + QStringLiteral(".txt")},
      {cjk, 100, QString(33, QChar(0x6587))},
      // Four-byte characters are never cut in two.
      {emoji + QStringLiteral(".png"), 101, emoji.left(2 * 24) + QStringLiteral(".png")},
      {emoji, 10, emoji.left(4)},
      // An ending too long to be a file type, or a name that only starts with a dot, is cut as a whole.
      {QString(30, QLatin1Char('a')) + QLatin1Char('.') + QString(30, QLatin1Char('b')), 40,
       QString(30, QLatin1Char('a')) + QLatin1Char('.') + QString(9, QLatin1Char('b'))},
      {QStringLiteral(".") + QString(300, QChar(0x6587)), 30, QStringLiteral(".") + QString(9, QChar(0x6587))},
      // Within both limits nothing changes.
      {QStringLiteral("report.pdf"), 10, QStringLiteral("report.pdf")},
  };
  for (const auto& c : cases) {
    const QString out = sanitizeFileName(c.in, c.maxBytes);
    EXPECT_EQ(out, c.out) << c.in.toStdString() << " " << c.maxBytes;
    EXPECT_LE(out.toUtf8().size(), c.maxBytes);
    EXPECT_LE(fileNameBytes(out), c.maxBytes);
    // Checks the helper against a real encoding, since the path tests further down rely on it for
    // their limit.
    EXPECT_EQ(fileNameBytes(out), out.toUtf8().size());
    // Half a surrogate pair would not survive the trip through UTF-8, so this catches a character
    // cut in two.
    EXPECT_TRUE(cutsWholeCodePoints(out));
  }
}

TEST(SanitizeFileName, AlsoKeeps120CodeUnitsWithTheExtension) {
  // The extension counts towards the limit: 120 - 5 for ".jpeg" leaves 115.
  const QString out = sanitizeFileName(QString(200, QLatin1Char('n')) + QStringLiteral(".jpeg"));
  EXPECT_EQ(out, QString(115, QLatin1Char('n')) + QStringLiteral(".jpeg"));
}

TEST(SanitizeFileName, StripsBidirectionalAndZeroWidthControls) {
  // These characters are removed, not replaced by underscores. The last row shows the order:
  // stripping leaves "..", which must still be caught and become the fallback name.
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {QStringLiteral("\u202Egpj.exe"), QStringLiteral("gpj.exe")},
      {QStringLiteral("photo\u202E\u2066gnp.exe\u2069"), QStringLiteral("photognp.exe")},
      {QStringLiteral("a\u200Bb\u200C\u200Dc\u2060d\uFEFF\u200E\u200F\u061C.txt"), QStringLiteral("abcd.txt")},
      // Only controls: the fallback name.
      {QStringLiteral("\u202E\u200B\uFEFF"), QStringLiteral("file")},
      {QStringLiteral("\u202E.\u202E."), QStringLiteral("file")},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeFileName(c.in), c.out);
}

TEST(DisplayFileName, DropsTheMisleadingControlsAndKeepsTheJoiners) {
  // Separators stay, since a shown name is not used as a path, and a name made only of removed
  // controls becomes empty instead of "file". U+200B goes while U+2060 stays, although saving
  // drops both.
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {QStringLiteral("\u202Egpj.exe"), QStringLiteral("gpj.exe")},
      {QStringLiteral("a/b\u2066:c\u2069"), QStringLiteral("a/b:c")},
      {QStringLiteral("\u202E\u200B"), QString()},
      {QStringLiteral("a\u200Bb\uFEFFc\u200E\u200F\u061Cd\u202A\u202B\u202C\u202D.txt"), QStringLiteral("abcd.txt")},
      {QStringLiteral("文件😀.txt"), QStringLiteral("文件😀.txt")},
      // ZWNJ spells Persian words, ZWJ joins emoji sequences: shown names keep both.
      {QStringLiteral("می\u200Cخواهم.pdf"), QStringLiteral("می\u200Cخواهم.pdf")},
      {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467.png"),
       QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467.png")},
      {QStringLiteral("a\u2060b.txt"), QStringLiteral("a\u2060b.txt")},
  };
  for (const auto& c : cases) EXPECT_EQ(displayFileName(c.in), c.out) << c.in.toStdString();
  // Saved, the same names lose the joiners too.
  EXPECT_EQ(sanitizeFileName(QStringLiteral("می\u200Cخواهم.pdf")), QStringLiteral("میخواهم.pdf"));
}

TEST(DownloadTargetPath, StaysWithinTheNameLimitWithItsPartEnding) {
  // The downloader is needed just for its path calculation; the test starts no transfer.
  const MediaDownloader downloader(QUrl(QStringLiteral("http://127.0.0.1:1")), "t", QString());
  // Ids are overlong as well as names: the second row's id alone takes 450 bytes, so trimming the
  // name by itself could not be relied on to make room.
  const struct {
    QString fileId;
    QString name;
  } cases[] = {
      {QStringLiteral("1234567890123"), QString(150, QChar(0x6587)) + QStringLiteral(".txt")},
      {QString(150, QChar(0x6587)), QString(150, QChar(0x6587)) + QStringLiteral(".txt")},
      {QString(300, QLatin1Char('9')), QString(300, QLatin1Char('x')) + QStringLiteral(".zip")},
      {QStringLiteral("f1"), QStringLiteral("\u202Egpj.exe")},
  };
  for (const auto& c : cases) {
    // The limit applies to a single path component, so the folder part is taken off before
    // measuring.
    const QString name = QFileInfo(downloader.targetPath(c.fileId, c.name)).fileName();
    EXPECT_LE(fileNameBytes(name + QStringLiteral(".part")), kMaxFileNameBytes) << name.toStdString();
    // The type must survive the shortening. The expected suffix comes from the display form, so
    // the name with U+202E has to end in "exe", as the user sees it.
    EXPECT_TRUE(name.endsWith(QFileInfo(displayFileName(c.name)).suffix())) << name.toStdString();
    EXPECT_FALSE(name.contains(QChar(0x202E)));
  }
}

TEST(RenditionCachePath, StaysWithinTheNameLimitWithItsPartEnding) {
  // Two ids exceed the limit by themselves, at 450 and 300 bytes; the short one covers the plain
  // case.
  for (const QString& fileId : {QString(150, QChar(0x6587)), QString(300, QLatin1Char('9')), QStringLiteral("f1")}) {
    const QString name = QFileInfo(renditionCachePath(QStringLiteral("/cache"), fileId, QStringLiteral("__thumb.jpg"))).fileName();
    EXPECT_LE(fileNameBytes(name + QStringLiteral(".part")), kMaxFileNameBytes) << name.toStdString();
    // The ending has to remain whole, so any shortening must fall on the part made from the id.
    EXPECT_TRUE(name.endsWith(QStringLiteral("__thumb.jpg")));
  }
}

}  // namespace
}  // namespace pellumo::desktop
