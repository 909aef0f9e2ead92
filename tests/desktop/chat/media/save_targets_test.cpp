/*
 * Checks how names that come with messages are turned into save paths, and how a selection of
 * media is saved. Names are first reduced to plain file names, then offered in a dialog or placed
 * in a folder under a free numbered name. A selection is split into files that can be copied now
 * and files that must be downloaded, and a text sums up the outcome. Most tests use real temporary
 * directories, because free names and overwriting depend on what is on disk.
 */
#include "desktop/chat/media/save_targets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/engine/media_view.h"
#include "desktop/host/file_copy.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop {
namespace {

// ASSERT leaves only this helper; the calling test goes on with the failure recorded. The file is
// closed when it goes out of scope, so it can be read right after the call.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Gives an empty array when the file can't be opened, so a missing file fails the comparison with
// non-empty contents.
QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

TEST(SaveTargets, NamesFromMessagesStayPlainFileNames) {
  struct Case {
    const char* name;
    const char* fileId;
    const char* suggested;
  };
  // Each slash or backslash becomes one underscore, so "../f9" turns into ".._f9". An empty or
  // blank name falls back to the file id, which is cleaned the same way. The names "." and ".."
  // become "file" even when there is an id, and so does an empty name without one.
  const Case cases[] = {
      {"report.pdf", "f1", "report.pdf"},
      {"../../.config/autostart/x.desktop", "f1", ".._.._.config_autostart_x.desktop"},
      {"/etc/passwd", "f1", "_etc_passwd"},
      {"..", "f1", "file"},
      {".", "f1", "file"},
      {"", "f9", "f9"},
      {"   ", "f9", "f9"},
      {"", "../f9", ".._f9"},
      {"", "", "file"},
      {"a\\b", "f1", "a_b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(suggestedSaveName(QString::fromUtf8(c.name), QString::fromUtf8(c.fileId)), QString::fromUtf8(c.suggested))
        << c.name;
  }
}

TEST(SaveTargets, SaveDialogIsPrefilledWithTheSanitisedName) {
  QString offered;
  SaveDialogs dialogs;
  // Takes the place of the dialog and records the name it was offered.
  dialogs.savePath = [&](QWidget*, const QString&, const QString& name) {
    offered = name;
    return QStringLiteral("/tmp/chosen");
  };
  // The path chosen in the dialog comes back unchanged; only the offered name is cleaned.
  EXPECT_EQ(chooseSaveTarget(dialogs, nullptr, QStringLiteral("Save As…"), QStringLiteral("../x/y.txt"), QStringLiteral("f")),
            QStringLiteral("/tmp/chosen"));
  EXPECT_EQ(offered, QStringLiteral(".._x_y.txt"));
  // With no savePath function set, the result is an empty path, the same as no choice.
  EXPECT_TRUE(chooseSaveTarget(SaveDialogs{}, nullptr, QString(), QStringLiteral("a"), QString()).isEmpty());
}

TEST(SaveTargets, TargetsStayInsideTheFolderAndTakeFreeNumberedNames) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.path();
  struct Case {
    const char* name;
    const char* target;
  };
  // Nothing is created in this loop, so "file" can be expected twice without a number.
  const Case cases[] = {
      {"../escape.txt", ".._escape.txt"}, {"/", "_"},  {"", "file"}, {"..", "file"},
      {"a/../../b", "a_.._.._b"},          {"ok.png", "ok.png"},
  };
  for (const Case& c : cases) {
    const QString target = freeTargetInFolder(folder, QString::fromUtf8(c.name));
    EXPECT_EQ(target, QDir(folder).filePath(QString::fromUtf8(c.target))) << c.name;
    EXPECT_TRUE(isDirectlyInside(folder, target)) << c.name;
  }
  // Being below the folder is not enough: a path in a subfolder is rejected just like one that
  // climbs out.
  EXPECT_FALSE(isDirectlyInside(folder, QDir(folder).filePath(QStringLiteral("../x"))));
  EXPECT_FALSE(isDirectlyInside(folder, QDir(folder).filePath(QStringLiteral("sub/x"))));
  // An empty folder gives an empty path, not one relative to the working directory.
  EXPECT_TRUE(freeTargetInFolder(QString(), QStringLiteral("x")).isEmpty());

  writeFile(QDir(folder).filePath(QStringLiteral("pic.png")), "1");
  writeFile(QDir(folder).filePath(QStringLiteral("pic(1).png")), "2");
  writeFile(QDir(folder).filePath(QStringLiteral("README")), "3");
  // pic.png and pic(1).png are taken, so counting goes on to 2. The number goes before the suffix,
  // or at the end when there is none, as with README.
  EXPECT_EQ(freeTargetInFolder(folder, QStringLiteral("pic.png")), QDir(folder).filePath(QStringLiteral("pic(2).png")));
  EXPECT_EQ(freeTargetInFolder(folder, QStringLiteral("README")), QDir(folder).filePath(QStringLiteral("README(1)")));
}

TEST(SaveTargets, CopiesIntoTheFolderNeverOverwriting) {
  QTemporaryDir source;
  QTemporaryDir target;
  const QString a = QDir(source.path()).filePath(QStringLiteral("a.bin"));
  writeFile(a, "alpha");
  writeFile(QDir(target.path()).filePath(QStringLiteral("photo.jpg")), "old");
  // photo.jpg is listed twice and already exists in the target, so the copies must become
  // photo(1).jpg and photo(2).jpg: a file written earlier in the same run counts as taken. The
  // entry without a name uses the source's own name, a.bin.
  const QList<QPair<QString, QString>> files{
      {a, QStringLiteral("photo.jpg")},
      {a, QStringLiteral("photo.jpg")},
      {a, QStringLiteral("../../outside.jpg")},
      {a, QString()},
      {QDir(source.path()).filePath(QStringLiteral("gone")), QStringLiteral("gone.txt")},
  };
  // Five entries less the one whose source is missing. That one is skipped and does not stop the
  // rest.
  EXPECT_EQ(copyIntoFolder(target.path(), files), 4);
  const QDir out(target.path());
  EXPECT_EQ(readFile(out.filePath(QStringLiteral("photo.jpg"))), QByteArray("old"));
  EXPECT_EQ(readFile(out.filePath(QStringLiteral("photo(1).jpg"))), QByteArray("alpha"));
  EXPECT_EQ(readFile(out.filePath(QStringLiteral("photo(2).jpg"))), QByteArray("alpha"));
  EXPECT_EQ(readFile(out.filePath(QStringLiteral(".._.._outside.jpg"))), QByteArray("alpha"));
  EXPECT_EQ(readFile(out.filePath(QStringLiteral("a.bin"))), QByteArray("alpha"));
  EXPECT_FALSE(QFileInfo::exists(QDir(target.path()).filePath(QStringLiteral("../outside.jpg"))));
}

TEST(SaveTargets, CopyFileReplacingReplacesOrKeepsTheSameFile) {
  QTemporaryDir dir;
  const QDir d(dir.path());
  writeFile(d.filePath(QStringLiteral("src")), "new");
  writeFile(d.filePath(QStringLiteral("dst")), "old");
  EXPECT_TRUE(copyFileReplacing(d.filePath(QStringLiteral("src")), d.filePath(QStringLiteral("dst"))));
  EXPECT_EQ(readFile(d.filePath(QStringLiteral("dst"))), QByteArray("new"));
  // Copying a file onto itself must succeed and keep its contents; removing the target first would
  // destroy the only copy.
  EXPECT_TRUE(copyFileReplacing(d.filePath(QStringLiteral("src")), d.filePath(QStringLiteral("src"))));
  EXPECT_EQ(readFile(d.filePath(QStringLiteral("src"))), QByteArray("new"));
  // A missing source, an empty source and an empty target each give false.
  EXPECT_FALSE(copyFileReplacing(d.filePath(QStringLiteral("none")), d.filePath(QStringLiteral("dst"))));
  EXPECT_FALSE(copyFileReplacing(QString(), d.filePath(QStringLiteral("dst"))));
  EXPECT_FALSE(copyFileReplacing(d.filePath(QStringLiteral("src")), QString()));
}

TEST(SaveTargets, SelectionSplitsLocalFilesFromDownloads) {
  QTemporaryDir dir;
  const QString local = QDir(dir.path()).filePath(QStringLiteral("f_1_cache.jpg"));
  writeFile(local, "x");
  auto media = [](const char* fileId, const char* name, const QString& path) {
    MediaView m;
    m.fileId = fileId;
    m.name = name;
    m.localPath = path.toStdString();
    return m;
  };
  SelectedMedia selection;
  EXPECT_TRUE(selection.isEmpty());
  // The first item is copied under its own name. The second has no name and takes that of the
  // local file. The third has a path but no file there, so it is downloaded by id. The last has
  // neither file nor id and is dropped.
  addSelectedMedia(selection, media("f1", "holiday.jpg", local));
  addSelectedMedia(selection, media("f2", "", local));
  addSelectedMedia(selection, media("f3", "gone.pdf", QDir(dir.path()).filePath(QStringLiteral("gone.pdf"))));
  addSelectedMedia(selection, media("", "nothing", QString()));
  const QList<QPair<QString, QString>> copy{{local, QStringLiteral("holiday.jpg")}, {local, QStringLiteral("f_1_cache.jpg")}};
  const QList<QPair<QString, QString>> download{{QStringLiteral("f3"), QStringLiteral("gone.pdf")}};
  EXPECT_EQ(selection.toCopy, copy);
  EXPECT_EQ(selection.toDownload, download);
}

TEST(SaveTargets, SelectionToastSaysDownloadingOnlyWhenDownloadsStarted) {
  const I18n& en = test::englishTexts();
  // The expected texts come from the same translations, so this test checks which lines are chosen
  // and in what order, not their wording.
  const QString pending2 = en.tr(QStringLiteral("chat.save_selected_pending"), {{QStringLiteral("count"), QStringLiteral("2")}});
  const QString done3 = en.tr(QStringLiteral("chat.save_selected_done"), {{QStringLiteral("count"), QStringLiteral("3")}});
  EXPECT_EQ(selectedSaveText(en, true, 3, 2), done3 + QLatin1Char('\n') + pending2);
  EXPECT_EQ(selectedSaveText(en, true, 3, 0), done3);
  // With nothing copied, the line about copied files is left out instead of saying zero.
  EXPECT_EQ(selectedSaveText(en, false, 0, 2), pending2);
  // Nothing copied and no downloader: nothing is on its way either.
  EXPECT_EQ(selectedSaveText(en, false, 0, 0), en.tr(QStringLiteral("chat.save_selected_none")));
}

}  // namespace
}  // namespace pellumo::desktop
