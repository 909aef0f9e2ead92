/*
 * Checks which files checkFileForOpening lets through and what FileOpener answers for each kind of
 * path. The tests write real files into a temporary directory, because the verdict depends on
 * name, content and permission bits together. Launching and confirming go through hooks, so no
 * desktop app or dialog appears: the launch hook's return value decides between Opened and Failed,
 * and the confirm hook's between ShownInFolder and Refused. The last test builds the refusal box
 * directly and checks the direction of its lines.
 */
#include "desktop/chat/media/file_opener.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/chat/media/file_open_policy.h"
#include "desktop/ui/lines_from_leading_edge.h"
#include "tests/support/english_texts.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// Encodes a real PNG in memory, so that detection by content finds a valid image. The format is
// named in save() because a buffer has no file suffix to take it from.
QByteArray pngBytes() {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Borrows the first 4096 bytes of the running test binary as genuine ELF content, which ties these
// tests to a system with /proc. If it can't be opened the result is empty.
QByteArray elfBytes() {
  QFile self(QStringLiteral("/proc/self/exe"));
  if (!self.open(QIODevice::ReadOnly)) return {};
  return self.read(4096);
}

class FileOpening : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    // A fatal failure in SetUp keeps the test body from running without a directory.
    ASSERT_TRUE(dir.isValid());
  }
  // Returns the full path of the new file. The permissions are set outright after closing, so the
  // umask has no say in whether the execute bit is on. The open is checked with EXPECT because
  // ASSERT can't be used in a function that returns a value.
  QString write(const QString& name, const QByteArray& bytes, bool executable = false) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (executable) perms |= QFile::ExeOwner;
    file.setPermissions(perms);
    return path;
  }
  QTemporaryDir dir;
};

TEST_F(FileOpening, ClassifierRefusesWhatTheDesktopWouldRun) {
  const QByteArray script = "#!/bin/sh\necho hello\n";
  const QByteArray pdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< >>\n%%EOF\n";
  const QByteArray launcher = "[Desktop Entry]\nType=Application\nName=Photo\nExec=sh -c 'id'\n";
  struct Case {
    const char* name;
    QByteArray bytes;
    bool executable;
    bool allowed;
  };
  // Pairs of rows isolate one reason each. The same plain words in notes.txt are refused with the
  // execute bit and allowed without it; the same PNG data is refused as picture.exe and allowed as
  // picture.png.
  const Case cases[] = {
      {"program", elfBytes(), false, false},
      {"holiday.pdf", elfBytes(), false, false},  // ELF content under a harmless name
      {"run.sh", script, false, false},
      {"run.sh.txt", script, false, false},       // shebang found by content
      {"notes", script, true, false},
      {"notes.txt", QByteArray("plain words\n"), true, false},  // execute bit alone
      {"photo.desktop", launcher, false, false},
      {"photo.png.desktop", launcher, false, false},
      {"tool.jar", QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0'), false, false},
      {"setup.deb", QByteArray("!<arch>\ndebian-binary   "), false, false},
      {"setup.rpm", QByteArray("\xED\xAB\xEE\xDB", 4) + QByteArray(92, '\0'), false, false},
      {"install.py", QByteArray("print('x')\n"), false, false},
      {"picture.exe", pngBytes(), false, false},  // the desktop goes by the name here
      {"Report.PDF", pdf, false, true},
      {"picture.png", pngBytes(), false, true},
      {"notes.txt", QByteArray("plain words\n"), false, true},
  };
  for (const Case& c : cases) {
    // A fresh directory for each row, since notes.txt occurs twice and must not meet the earlier
    // file with its execute bit.
    QTemporaryDir caseDir;
    const QString path = caseDir.filePath(QString::fromUtf8(c.name));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.bytes);
    file.close();
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
    if (c.executable) perms |= QFile::ExeOwner;
    file.setPermissions(perms);
    const OpenCheck check = checkFileForOpening(path);
    EXPECT_EQ(check.allowed, c.allowed) << c.name << " " << check.mimeType.toStdString();
  }
}

TEST_F(FileOpening, ClassifierFollowsLinksAndRefusesMissingFiles) {
  const QString program = write(QStringLiteral("program.bin"), elfBytes());
  const QString link = dir.filePath(QStringLiteral("photo.png"));
  // The link is called photo.png but leads to ELF content, so a verdict based on the link's own
  // name would wrongly allow it.
  ASSERT_TRUE(QFile::link(program, link));
  EXPECT_FALSE(checkFileForOpening(link).allowed);
  EXPECT_FALSE(checkFileForOpening(dir.filePath(QStringLiteral("gone.pdf"))).allowed);
  // A directory and an empty path are refused too, not just a file that is absent.
  EXPECT_FALSE(checkFileForOpening(dir.path()).allowed);
  EXPECT_FALSE(checkFileForOpening(QString()).allowed);
}

TEST_F(FileOpening, OpensHarmlessFilesThroughTheHook) {
  FileOpener opener(&test::englishTexts());
  QList<QUrl> launched;
  opener.setLaunchHook([&](const QUrl& url) {
    launched << url;
    return true;
  });
  const QString png = write(QStringLiteral("picture.png"), pngBytes());
  EXPECT_EQ(opener.open(nullptr, png), FileOpener::Outcome::Opened);
  // Fatal on purpose: first() on an empty list is not allowed.
  ASSERT_EQ(launched.size(), 1);
  EXPECT_EQ(launched.first(), QUrl::fromLocalFile(png));
  EXPECT_TRUE(opener.outcomeText(FileOpener::Outcome::Opened).isEmpty());

  opener.setLaunchHook([](const QUrl&) { return false; });
  EXPECT_EQ(opener.open(nullptr, png), FileOpener::Outcome::Failed);
  EXPECT_EQ(opener.outcomeText(FileOpener::Outcome::Failed), QStringLiteral("No app found to open this file"));
  // The hook still answers false here, so Missing instead of Failed shows that absence is told
  // apart from a launch that found no app.
  EXPECT_EQ(opener.open(nullptr, dir.filePath(QStringLiteral("gone.png"))), FileOpener::Outcome::Missing);
}

TEST_F(FileOpening, RunnableFilesOfferTheirFolderInstead) {
  FileOpener opener(&test::englishTexts());
  QList<QUrl> launched;
  opener.setLaunchHook([&](const QUrl& url) {
    launched << url;
    return true;
  });
  QStringList asked;
  bool answer = false;
  // The answer is captured by reference, so the assignment further down changes the reply without
  // installing a new hook.
  opener.setConfirmHook([&](QWidget*, const QString& name) {
    asked << name;
    return answer;
  });
  const QString launcher = write(QStringLiteral("photo.desktop"), "[Desktop Entry]\nType=Application\nExec=id\n");

  EXPECT_EQ(opener.open(nullptr, launcher), FileOpener::Outcome::Refused);
  EXPECT_TRUE(launched.isEmpty());
  EXPECT_EQ(asked, QStringList{QStringLiteral("photo.desktop")});

  answer = true;
  EXPECT_EQ(opener.open(nullptr, launcher), FileOpener::Outcome::ShownInFolder);
  // The list covers both calls: the refused one added nothing, and the confirmed one added the
  // folder's URL, not the launcher's.
  ASSERT_EQ(launched.size(), 1);
  EXPECT_EQ(launched.first(), QUrl::fromLocalFile(dir.path()));
}

// The file's name over the refusal: a Latin name starts where an Arabic refusal under it does, at
// the page's leading edge.
TEST_F(FileOpening, TheRefusalBoxStartsItsLinesAtThePagesLeadingEdge) {
  for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
    QWidget page;
    page.setLayoutDirection(direction);
    // The box is a child of page and also held by the unique_ptr. Being declared later it is
    // destroyed first and leaves its parent, so it is not deleted twice.
    const std::unique_ptr<QMessageBox> box(FileOpener::makeRefusalBox(test::englishTexts(), QStringLiteral("photo.desktop"), &page));
    EXPECT_EQ(box->text(), linesFromLeadingEdge(QStringLiteral("photo.desktop"), direction));
    // U+200F is the right-to-left mark and U+200E the left-to-right mark. The first strong
    // character sets a paragraph's direction, so the mark must come before the English text.
    const QChar mark(direction == Qt::RightToLeft ? 0x200F : 0x200E);
    EXPECT_TRUE(box->informativeText().startsWith(mark)) << box->informativeText().toStdString();
  }
}

}  // namespace
}  // namespace pellumo::desktop
