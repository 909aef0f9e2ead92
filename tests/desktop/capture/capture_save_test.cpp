/*
 * Checks how files and captures are written to disk: the replacing copy, the save-as path that
 * asks for a target, the suggested capture name and the PNG writer. The tests work in temporary
 * folders and compare the returned path, the reported result and the bytes on disk. The path
 * dialog is replaced through setSavePathDialog, a hook shared by the whole process, so each test
 * that sets it must clear it again. A save-as reports its result through a callback, which is why
 * saveAndWait runs the event loop until the answer is in.
 */
#include "desktop/capture/capture_save.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <memory>
#include <optional>

#include "desktop/host/file_copy.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// An ASSERT returns only from this helper, so the calling test goes on after a failure. The file
// closes when the function ends, which puts the bytes on disk before the next read.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The marker lets a table row expect that no file exists, and keeps that apart from an empty file,
// which reads as an empty array.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The dialog answers what the test says and remembers what it was asked.
struct DialogScope {
  explicit DialogScope(QString answer) {
    // The hook keeps a pointer to this object, so the scope must stay where it is, uncopied, for
    // as long as the hook is installed.
    setSavePathDialog([this, answer](QWidget*, const QString& caption, const QString& start, const QString& filter) {
      askedCaption = caption;
      askedStart = start;
      askedFilter = filter;
      return answer;
    });
  }
  // Without this the hook would outlive the fields it writes to. It clears whatever hook is set,
  // so two scopes must not overlap.
  ~DialogScope() { setSavePathDialog({}); }
  QString askedCaption;
  QString askedStart;
  QString askedFilter;
};

// A save as a viewer makes it: the chosen path, and whether the copy was made once it ended (none
// when no copy started).
struct SaveRun {
  QString chosen;
  std::optional<bool> saved;
};

SaveRun saveAndWait(const QString& source, const QString& name) {
  QWidget parent;
  // Shared with the callback, because an answer that comes after the wait has given up would
  // otherwise write into a dead stack object.
  auto run = std::make_shared<SaveRun>();
  run->chosen = saveFileCopyAs(&parent, QStringLiteral("Save"), source, name, [run](bool saved) { run->saved = saved; });
  // An empty path means that no copy started and no answer will come; waiting would only use up
  // the 30 seconds.
  if (!run->chosen.isEmpty()) {
    EXPECT_TRUE(QTest::qWaitFor([&run] { return run->saved.has_value(); }, 30'000));
  }
  return *run;
}

TEST(CaptureSave, CopyFileReplacingTable) {
  QTemporaryDir dir;
  const QDir d(dir.path());
  struct Case {
    const char* what;
    QString source;
    QString target;
    bool ok;
    QByteArray targetAfter;
  };
  writeFile(d.filePath(QStringLiteral("src")), "new");
  writeFile(d.filePath(QStringLiteral("old")), "old");
  // The rows share one folder and run in order: the missing source must come before "replace",
  // because both use the file "old" and the second one changes its content to "new". The first two
  // rows would lose the source if the copy emptied its target before noticing that both are one
  // file.
  const Case cases[] = {
      {"same file", d.filePath(QStringLiteral("src")), d.filePath(QStringLiteral("src")), true, "new"},
      {"same file by another path", d.filePath(QStringLiteral("src")), dir.path() + QStringLiteral("/./src"), true, "new"},
      {"missing source keeps target", d.filePath(QStringLiteral("none")), d.filePath(QStringLiteral("old")), false, "old"},
      {"replace", d.filePath(QStringLiteral("src")), d.filePath(QStringLiteral("old")), true, "new"},
      {"new target", d.filePath(QStringLiteral("src")), d.filePath(QStringLiteral("fresh")), true, "new"},
      {"empty source", QString(), d.filePath(QStringLiteral("x")), false, "<missing>"},
      {"folder as source", dir.path(), d.filePath(QStringLiteral("y")), false, "<missing>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copyFileReplacing(c.source, c.target), c.ok) << c.what;
    EXPECT_EQ(readFile(c.target), c.targetAfter) << c.what;
  }
}

TEST(CaptureSave, AFailingCopyKeepsTheOldTarget) {
  QTemporaryDir dir;
  const QDir d(dir.path());
  // 3 MiB is well over the 1 MiB limit set below, so the copy breaks off after some data has
  // already been written.
  writeFile(d.filePath(QStringLiteral("src")), QByteArray(3 * 1024 * 1024, 'n'));
  const QString target = d.filePath(QStringLiteral("keep.png"));
  writeFile(target, "old picture");
  // The disk "fills up" after 1 MiB: writes fail part-way, also for root.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default this signal ends the process when a write passes the limit; ignored, the write
  // fails with an error that the copy can report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  // Only the soft limit goes down. The hard limit stays, so the process may raise the soft one
  // again without special rights.
  small.rlim_cur = 1024 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool copied = copyFileReplacing(d.filePath(QStringLiteral("src")), target);
  // Limit and handler hold for the whole process, so both are put back before the checks, which
  // may themselves write output.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(copied);
  EXPECT_EQ(readFile(target), QByteArray("old picture"));
  // The two files are src and keep.png.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file left behind";
}

// Files whose size reads 0 while they hold content, and a source that fails to read part-way.
TEST(CaptureSave, SaveAsCopiesWhatTheSourceReadsNotWhatItsSizeSays) {
  test::qtApp();
  QTemporaryDir dir;
  const QDir d(dir.path());
  const QString kernel = QStringLiteral("/proc/version");
  // The test proves something only where the size reads 0 although there is content, so this is
  // checked first.
  ASSERT_EQ(QFileInfo(kernel).size(), 0);
  const QByteArray content = readFile(kernel);
  ASSERT_FALSE(content.isEmpty());
  {
    // The block ends this scope before the next one starts; otherwise its destructor would come
    // after the newer hook was set.
    DialogScope dialog(d.filePath(QStringLiteral("version.txt")));
    const SaveRun run = saveAndWait(kernel, QStringLiteral("version.txt"));
    EXPECT_EQ(run.chosen, d.filePath(QStringLiteral("version.txt")));
    // An optional equals true only when it holds a value, so this also proves that the answer
    // came.
    EXPECT_EQ(run.saved, true);
    EXPECT_EQ(readFile(d.filePath(QStringLiteral("version.txt"))), content);
  }
  // Reading this process's memory from address 0 fails with an input/output error.
  const QString unreadable = QStringLiteral("/proc/self/mem");
  const QString target = d.filePath(QStringLiteral("keep.bin"));
  writeFile(target, "old copy");
  DialogScope dialog(target);
  // False here means that a copy started and failed; had none started, the optional would be empty
  // and the comparison would not hold.
  EXPECT_EQ(saveAndWait(unreadable, QStringLiteral("keep.bin")).saved, false);
  EXPECT_EQ(readFile(target), QByteArray("old copy"));
  // The two files are version.txt from the block above and keep.bin.
  EXPECT_EQ(d.entryList(QDir::Files).size(), 2) << "no temporary file left behind";
}

TEST(CaptureSave, CaptureFileNameUsesTheLocalTime) {
  // Single digits are padded: month 3 and day 5 give 0305, 7 minutes and 9 seconds give 0709.
  EXPECT_EQ(captureFileName(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9))),
            QStringLiteral("Tessavo_capture_20260305_140709.png"));
}

TEST(CaptureSave, SaveFileCopyAsResults) {
  test::qtApp();
  QTemporaryDir dir;
  const QDir d(dir.path());
  writeFile(d.filePath(QStringLiteral("pic.jpg")), "jpeg");
  writeFile(d.filePath(QStringLiteral("other.jpg")), "other");
  {
    // A null answer stands for a cancelled dialog. The braces matter: with round brackets the line
    // would declare a function.
    DialogScope cancel{QString()};
    const SaveRun run = saveAndWait(d.filePath(QStringLiteral("pic.jpg")), QStringLiteral("../evil/pic.jpg"));
    EXPECT_TRUE(run.chosen.isEmpty());
    EXPECT_FALSE(run.saved.has_value());
    // The suggested name is one plain file name inside the start folder.
    EXPECT_EQ(QFileInfo(cancel.askedStart).path(), existingStandardFolder(QStandardPaths::DownloadLocation));
    // Each slash turns into an underscore, so "../evil/pic.jpg" becomes ".._evil_pic.jpg" and
    // cannot lead out of the folder.
    EXPECT_EQ(QFileInfo(cancel.askedStart).fileName(), QStringLiteral(".._evil_pic.jpg"));
  }
  {
    // Saving a file onto itself counts as saved and leaves its bytes alone.
    DialogScope self{d.filePath(QStringLiteral("pic.jpg"))};
    const SaveRun run = saveAndWait(d.filePath(QStringLiteral("pic.jpg")), QStringLiteral("pic.jpg"));
    EXPECT_EQ(run.chosen, d.filePath(QStringLiteral("pic.jpg")));
    EXPECT_EQ(run.saved, true);
    EXPECT_EQ(readFile(d.filePath(QStringLiteral("pic.jpg"))), QByteArray("jpeg"));
  }
  {
    DialogScope replace{d.filePath(QStringLiteral("other.jpg"))};
    const SaveRun run = saveAndWait(d.filePath(QStringLiteral("pic.jpg")), QStringLiteral("pic.jpg"));
    EXPECT_FALSE(run.chosen.isEmpty());
    EXPECT_EQ(run.saved, true);
    EXPECT_EQ(readFile(d.filePath(QStringLiteral("other.jpg"))), QByteArray("jpeg"));
  }
  {
    DialogScope gone{d.filePath(QStringLiteral("other.jpg"))};
    EXPECT_EQ(saveAndWait(d.filePath(QStringLiteral("missing.jpg")), QStringLiteral("pic.jpg")).saved, false);
    // The block before replaced "other" with "jpeg", so "jpeg" is the untouched content here.
    EXPECT_EQ(readFile(d.filePath(QStringLiteral("other.jpg"))), QByteArray("jpeg"));
  }
}

// The dialog runs its own event loop: a window closed meanwhile starts no copy and is told nothing.
TEST(CaptureSave, AWindowClosedWhileTheDialogRanSavesNothing) {
  test::qtApp();
  QTemporaryDir dir;
  const QDir d(dir.path());
  writeFile(d.filePath(QStringLiteral("pic.jpg")), "jpeg");
  const QString target = d.filePath(QStringLiteral("copy.jpg"));
  setSavePathDialog([target](QWidget* parent, const QString&, const QString&, const QString&) {
    // The hook destroys the window, so the window is made with new below and the test must not
    // delete it again.
    delete parent;
    return target;
  });
  int answers = 0;
  const QString chosen = saveFileCopyAs(new QWidget, QStringLiteral("Save"), d.filePath(QStringLiteral("pic.jpg")),
                                        QStringLiteral("pic.jpg"), [&answers](bool) { ++answers; });
  setSavePathDialog({});
  // Gives an answer that was queued by mistake the chance to arrive before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(chosen.isEmpty());
  EXPECT_EQ(answers, 0);
  EXPECT_FALSE(QFile::exists(target));
}

TEST(CaptureSave, SavePixmapAsWritesAPngOrReportsTheFailure) {
  test::qtApp();
  QTemporaryDir dir;
  QImage image(30, 20, QImage::Format_RGB32);
  image.fill(Qt::green);
  const QPixmap pixmap = QPixmap::fromImage(image);
  // Starts as true so that the first save has to set it to false; the second save then has to turn
  // it back.
  bool failed = true;
  {
    DialogScope ok{QDir(dir.path()).filePath(QStringLiteral("shot.png"))};
    EXPECT_EQ(savePixmapAs(nullptr, QStringLiteral("Save"), pixmap, &failed),
              QDir(dir.path()).filePath(QStringLiteral("shot.png")));
    EXPECT_FALSE(failed);
    EXPECT_EQ(ok.askedFilter, QStringLiteral("PNG (*.png)"));
    EXPECT_TRUE(QFileInfo(ok.askedStart).fileName().startsWith(QStringLiteral("Tessavo_capture_")));
    // Reading the file back shows that it is a whole picture, not just a file with the right name.
    EXPECT_EQ(QImage(QDir(dir.path()).filePath(QStringLiteral("shot.png"))).size(), QSize(30, 20));
  }
  {
    // The folder does not exist and is not created, so the write fails: the path comes back empty
    // and the flag is set.
    DialogScope nowhere{QDir(dir.path()).filePath(QStringLiteral("no/such/folder/shot.png"))};
    EXPECT_TRUE(savePixmapAs(nullptr, QStringLiteral("Save"), pixmap, &failed).isEmpty());
    EXPECT_TRUE(failed);
  }
}

}  // namespace
}  // namespace pellumo::desktop
