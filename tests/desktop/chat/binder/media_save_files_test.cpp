// Saving one message's file under a chosen name and the selected messages' files into a folder:
// names from other people's messages, files still to download (real downloader against the test
// peer), and what the toast may claim.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <functional>
#include <thread>
#include <vector>

#include "desktop/chat/binder/media_viewers.h"
#include "desktop/chat/media/save_targets.h"
#include "desktop/host/file_copy.h"
#include "tests/desktop/chat/binder/media_save_support.h"

namespace pellumo::desktop::test {
namespace {

// Runs the binder's Save As and save-selection actions on messages and files that each test puts
// in the store, on disk or on the test peer first. The dialog hooks answer from saveTarget and
// chosenFolder, so a test sets these before it calls the binder and reads the dialog counters
// afterwards. Copies run away from the GUI thread and downloads take time, so a test waits for the
// panel's toast and then reads the target from disk. A toast stays until it is replaced, which is
// why several tests clear it between two saves.
class ChatBinderSaveFiles : public MediaSaveTest {
 protected:
  // One message's file "a.txt" ("abc") at hand locally, shown; the dialogs answer "a.txt" and the
  // folder "folder" under the output folder.
  void showOneLocalFileWithPlacesToSave() {
    // Sequence number 1 gives the message the key "c1", which the tests pass to the binder. The id
    // "f1" ties the message to the local file written next.
    storedMedia(1, v1::MSG_FILE, QStringLiteral("f1"), QStringLiteral("a.txt"));
    localFile(QStringLiteral("f1"), "abc");
    binder->show(kChat, panel.get());
    saveTarget = outDir + QStringLiteral("/a.txt");
    chosenFolder = outDir + QStringLiteral("/folder");
    // SetUp makes the output folder but not this one below it, and a folder picked in a dialog
    // would exist.
    QDir().mkpath(chosenFolder);
  }
};

// ---- Save As ----

TEST_F(ChatBinderSaveFiles, SaveAsOffersTheSanitisedNameAndCopiesTheLocalFile) {
  struct Case {
    QString name;
    QString offered;
  };
  // Slashes turn into underscores while dots stay, so "../../.config" becomes ".._.._.config" and
  // cannot climb out of a folder. A bare ".." has nothing usable left and becomes "file". The
  // nameless case must stay third in the list, because its expected "f3" is built from its index 2
  // plus 1.
  const QList<Case> cases = {
      {QStringLiteral("../../.config/autostart/x.desktop"), QStringLiteral(".._.._.config_autostart_x.desktop")},
      {QStringLiteral("a/b.txt"), QStringLiteral("a_b.txt")},
      {QString(), QStringLiteral("f3")},  // no name: the file id
      {QStringLiteral(".."), QStringLiteral("file")},
      {QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
  };
  for (int i = 0; i < cases.size(); ++i) {
    const QString fileId = QStringLiteral("f%1").arg(i + 1);
    storedMedia(quint64(i + 1), v1::MSG_FILE, fileId, cases[i].name);
    // Each file holds its own index, so a save that picked the wrong message's file shows up in
    // the content check.
    localFile(fileId, "content " + QByteArray::number(i));
  }
  binder->show(kChat, panel.get());

  for (int i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name.toStdString());
    // The answer differs from the offered name on purpose: the copy has to go to the path the
    // dialog returned.
    saveTarget = outDir + QStringLiteral("/chosen%1").arg(i);
    // The previous round left "files.saved" on the panel. Without clearing it, waitForToast would
    // return before this round's copy had landed.
    panel->showToast(QString());
    binder->saveMessageAs(panel.get(), QStringLiteral("c%1").arg(i + 1));
    EXPECT_EQ(saveDialogName, cases[i].offered);
    EXPECT_FALSE(saveDialogName.contains(QLatin1Char('/')));
    EXPECT_EQ(saveDialogCaption, tr("files.save_as"));
    EXPECT_EQ(saveDialogParent, panel.get());
    ASSERT_TRUE(waitForToast(tr("files.saved")));
    EXPECT_EQ(readAll(saveTarget), "content " + QByteArray::number(i));
  }
  // One dialog for each message, so five in all; a second prompt for the same save would break
  // this.
  EXPECT_EQ(saveDialogs, cases.size());
}

TEST_F(ChatBinderSaveFiles, ThePanelsSaveRequestsReachTheBinder) {
  showOneLocalFileWithPlacesToSave();

  // Emitted as the message list would do it, so this covers the connection made by show() and not
  // just the binder's method. The counter is read on the next line, so the handler has to run
  // within the emit.
  emit list().saveAsRequested(QStringLiteral("c1"));
  EXPECT_EQ(saveDialogs, 1);
  ASSERT_TRUE(waitForToast(tr("files.saved")));
  EXPECT_EQ(readAll(saveTarget), "abc");
  // The selection request comes from the panel itself, not from its list. Its toast text differs
  // from the one before, so nothing needs clearing here.
  emit panel->saveSelected({QStringLiteral("c1")});
  EXPECT_EQ(folderDialogs, 1);
  ASSERT_TRUE(waitForToast(tr("chat.save_selected_done", QStringLiteral("1"))));
  EXPECT_EQ(readAll(chosenFolder + QStringLiteral("/a.txt")), "abc");
}

TEST_F(ChatBinderSaveFiles, SaveAsStopsQuietlyOrFailsClearly) {
  storedMedia(1, v1::MSG_FILE, QStringLiteral("f1"), QStringLiteral("a.txt"));
  // The path is kept because a later step picks this very file as the save target.
  const QString local = localFile(QStringLiteral("f1"), "abc");
  stored(kChat, 2, QStringLiteral("200"), QStringLiteral("just text"));
  storedMedia(3, v1::MSG_FILE, QStringLiteral("f3"), QStringLiteral("far.txt"));  // not here, no downloader
  binder->show(kChat, panel.get());

  binder->saveMessageAs(panel.get(), QStringLiteral("c2"));  // no media
  binder->saveMessageAs(panel.get(), QStringLiteral("nope"));  // no such message
  // Both calls have to give up before they ask for a path, as there is nothing to save.
  EXPECT_EQ(saveDialogs, 0);

  saveTarget.clear();  // cancelled
  binder->saveMessageAs(panel.get(), QStringLiteral("c1"));
  EXPECT_EQ(saveDialogs, 1);
  // No toast has been shown so far in this test, so an empty text proves that cancelling adds
  // none.
  EXPECT_EQ(panel->toastText(), QString());

  saveTarget = local;  // its own local file: nothing to copy, and nothing lost
  binder->saveMessageAs(panel.get(), QStringLiteral("c1"));
  ASSERT_TRUE(waitForToast(tr("files.saved")));
  // Source and target are one path here. Opening the target for writing before the source was read
  // would leave it empty, and this check would catch that.
  EXPECT_EQ(readAll(local), "abc");

  // The parent folder does not exist, so the copy cannot create its target and the failure has to
  // reach the toast.
  saveTarget = outDir + QStringLiteral("/no-such-folder/x.txt");
  binder->saveMessageAs(panel.get(), QStringLiteral("c1"));
  ASSERT_TRUE(waitForToast(tr("files.save_failed")));

  // The failure text from the step before is still showing and equals the one expected below, so
  // it must go first or the check would prove nothing.
  panel->showToast(QString());
  saveTarget = outDir + QStringLiteral("/far.txt");
  binder->saveMessageAs(panel.get(), QStringLiteral("c3"));
  // Read without waiting: with neither a local file nor a downloader, the failure is told before
  // saveMessageAs returns.
  EXPECT_EQ(panel->toastText(), tr("files.save_failed"));
  EXPECT_FALSE(QFileInfo::exists(saveTarget));
}

TEST_F(ChatBinderSaveFiles, SaveAsWaitsForTheDownloadAndServesEveryWaitingTarget) {
  useDownloader();
  files.insert(QStringLiteral("f1"), {QByteArray("downloaded bytes"), {}});
  // Holds back the file's bytes long enough for the second save to join while the first is still
  // waiting.
  blobDelayMs = 300;
  storedMedia(1, v1::MSG_FILE, QStringLiteral("f1"), QStringLiteral("doc.txt"));
  binder->show(kChat, panel.get());

  saveTarget = outDir + QStringLiteral("/one.txt");
  binder->saveMessageAs(panel.get(), QStringLiteral("c1"));
  EXPECT_EQ(panel->toastText(), tr("common.loading"));
  // The first save took its path when its dialog answered, so changing saveTarget now affects just
  // the second one.
  saveTarget = outDir + QStringLiteral("/two.txt");
  binder->saveMessageAs(panel.get(), QStringLiteral("c1"));
  // A target must not appear, not even empty, while its bytes are still on the way.
  EXPECT_FALSE(QFileInfo::exists(outDir + QStringLiteral("/one.txt")));

  ASSERT_TRUE(waitForToast(tr("files.saved")));
  // Each copy runs on a worker of its own: the first told need not be the last to land.
  ASSERT_TRUE(TestPeer::waitFor([&] {
    return readAll(outDir + QStringLiteral("/one.txt")) == "downloaded bytes" &&
           readAll(outDir + QStringLiteral("/two.txt")) == "downloaded bytes";
  }, 15000));
  // The file information is requested when a download starts, so one request here means that the
  // second save joined the running download instead of starting another.
  EXPECT_EQ(peer.requestsTo("/v1/files/f1").size(), 1) << "one download for both saves";
}

TEST_F(ChatBinderSaveFiles, SaveAsRetriesAFileWhoseEarlierDownloadFailed) {
  useDownloader();
  storedMedia(1, v1::MSG_FILE, QStringLiteral("f1"), QStringLiteral("doc.txt"));
  binder->show(kChat, panel.get());
  saveTarget = outDir + QStringLiteral("/doc.txt");

  binder->saveMessageAs(panel.get(), QStringLiteral("c1"));  // the server does not know it yet
  ASSERT_TRUE(waitForToast(tr("files.save_failed")));
  // The downloader remembers the failure for this id. The second save below has to get past that
  // mark.
  EXPECT_TRUE(downloader->hasFailed(QStringLiteral("f1")));

  // The peer looks up its files on each request, so adding the entry now is enough for the next
  // attempt to succeed.
  files.insert(QStringLiteral("f1"), {QByteArray("now here"), {}});
  binder->saveMessageAs(panel.get(), QStringLiteral("c1"));
  // The loading text also replaces the earlier failure text, so the user sees that a new attempt
  // is running.
  EXPECT_EQ(panel->toastText(), tr("common.loading"));
  ASSERT_TRUE(waitForToast(tr("files.saved")));
  EXPECT_EQ(readAll(saveTarget), "now here");
}

TEST_F(ChatBinderSaveFiles, SaveAsOfAFileWithA150CharacterChineseNameDownloadsAndSaves) {
  useDownloader();
  // This character takes 3 bytes in UTF-8, so the name is 150 * 3 + 4 = 454 bytes long. That is
  // well over the 255 bytes common file systems allow for one name, although 154 characters would
  // look short enough.
  const QString name = QString(150, QChar(0x6587)) + QStringLiteral(".txt");
  files.insert(QStringLiteral("f1"), {QByteArray("long name"), {}});
  storedMedia(1, v1::MSG_FILE, QStringLiteral("f1"), name);
  binder->show(kChat, panel.get());
  // The dialog is accepted with the name it offers.
  saveTarget = outDir + QLatin1Char('/') + suggestedSaveName(name, QStringLiteral("f1"));

  binder->saveMessageAs(panel.get(), QStringLiteral("c1"));
  // Shortening has to take characters from the stem and keep the extension, or the saved file
  // would lose its type.
  EXPECT_TRUE(saveDialogName.endsWith(QStringLiteral(".txt")));
  // The limit is counted in bytes, not in characters, hence the conversion before measuring.
  EXPECT_LE(saveDialogName.toUtf8().size(), 255);
  ASSERT_TRUE(waitForToast(tr("files.saved"))) << panel->toastText().toStdString();
  EXPECT_EQ(readAll(saveTarget), "long name");
}

TEST_F(ChatBinderSaveFiles, ALocalCopyDeletedFromDiskIsDownloadedAgain) {
  useDownloader();
  files.insert(QStringLiteral("f1"), {QByteArray("from the server"), {}});
  storedMedia(1, v1::MSG_FILE, QStringLiteral("f1"), QStringLiteral("doc.txt"));
  // localFile writes the file and records its path in the store; removing it leaves a record that
  // points to nothing. The binder therefore has to look at the disk and not just at the record.
  ASSERT_TRUE(QFile::remove(localFile(QStringLiteral("f1"), "gone")));
  binder->show(kChat, panel.get());
  saveTarget = outDir + QStringLiteral("/doc.txt");

  binder->saveMessageAs(panel.get(), QStringLiteral("c1"));
  ASSERT_TRUE(waitForToast(tr("files.saved")));
  EXPECT_EQ(readAll(saveTarget), "from the server");
}

TEST_F(ChatBinderSaveFiles, ClosingThePanelBeforeTheDownloadEndsCopiesNothing) {
  useDownloader();
  files.insert(QStringLiteral("f1"), {QByteArray("late"), {}});
  blobDelayMs = 300;
  storedMedia(1, v1::MSG_FILE, QStringLiteral("f1"), QStringLiteral("doc.txt"));
  binder->show(kChat, panel.get());
  saveTarget = outDir + QStringLiteral("/doc.txt");
  QString landed;
  // With the panel gone there is no toast to wait for, so the test listens to the downloader
  // itself to learn when the file has arrived.
  QObject::connect(downloader.get(), &MediaDownloader::finished,
                   [&](const QString&, const QString& path) { landed = path; });

  binder->saveMessageAs(panel.get(), QStringLiteral("c1"));
  // The peer holds the bytes back for 300 ms, so the panel goes away while the save is still
  // waiting for them.
  panel.reset();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !landed.isEmpty(); }, 15000));
  EXPECT_EQ(readAll(landed), "late") << "the download itself completes";
  EXPECT_FALSE(QFileInfo::exists(saveTarget));
}

// However large the files, the GUI thread goes on while they are copied: the toasts come only when
// the copies have run, and a panel closed meanwhile is told nothing.
TEST_F(ChatBinderSaveFiles, SavesCopyOffTheGuiThreadAndTellWhenTheCopiesEnd) {
  std::vector<std::function<void()>> held;
  // Jobs are collected instead of run, which lets the test look at the state between asking for a
  // copy and doing it.
  setFileCopyRunner([&held](std::function<void()> job) { held.push_back(std::move(job)); });
  // The runner is set through a free function and would outlast this test. The guard also runs
  // when an ASSERT returns early, so that no later copy is pushed into the destroyed vector.
  const auto restore = qScopeGuard([] { setFileCopyRunner({}); });
  showOneLocalFileWithPlacesToSave();

  binder->saveMessageAs(panel.get(), QStringLiteral("c1"));
  list().setSelecting(true, QStringLiteral("c1"));
  binder->saveSelectedMedia(panel.get(), {QStringLiteral("c1")});
  // Each call has handed over one job, and none has run yet.
  ASSERT_EQ(held.size(), 2u);
  // Delivers whatever is already queued for the GUI thread, so a toast posted too early would show
  // up in the next check.
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->toastText(), QString());
  EXPECT_FALSE(list().isSelecting()) << "the selection ends when the folder is chosen";
  EXPECT_FALSE(QFileInfo::exists(saveTarget));
  EXPECT_FALSE(QFileInfo::exists(chosenFolder + QStringLiteral("/a.txt")));

  // The job runs on a real second thread, as it would in use. After join the file is on disk, but
  // the toast still needs the event loop, which waitForToast keeps turning.
  std::thread(held.at(0)).join();
  ASSERT_TRUE(waitForToast(tr("files.saved")));
  EXPECT_EQ(readAll(saveTarget), "abc");
  std::thread(held.at(1)).join();
  ASSERT_TRUE(waitForToast(tr("chat.save_selected_done", QStringLiteral("1"))));
  EXPECT_EQ(readAll(chosenFolder + QStringLiteral("/a.txt")), "abc");
  // Drops the two finished jobs so that the next size check counts just the new ones.
  held.clear();

  saveTarget = outDir + QStringLiteral("/late.txt");
  binder->saveMessageAs(panel.get(), QStringLiteral("c1"));
  binder->saveSelectedMedia(panel.get(), {QStringLiteral("c1")});
  ASSERT_EQ(held.size(), 2u);
  // Both jobs are still held at this point, so they run with their panel already destroyed and
  // must not reach for it.
  panel.reset();
  for (const std::function<void()>& job : held) std::thread(job).join();
  held.clear();
  // Anything the jobs posted back to the GUI thread is delivered here, after the panel is gone.
  QCoreApplication::processEvents();
  EXPECT_EQ(readAll(saveTarget), "abc") << "the copy itself still lands";
}

// ---- The document viewer's forward action ----

class NullDocOpener : public DocumentOpenerService {
 public:
  // Opening is not what the test is about; it needs a concrete opener whose forwardHandler the
  // binder can fill in.
  bool open(const DocRequest&) override { return false; }
};

TEST_F(ChatBinderSaveFiles, DocOpenerForwardsThroughTheBinderWhileItLives) {
  NullDocOpener opener;
  binder->setDocOpener(&opener);
  EXPECT_EQ(binder->docOpener(), &opener);
  // setDocOpener has to install the handler, since the test never sets one itself.
  ASSERT_TRUE(opener.forwardHandler);
  // The opener lives on the stack and outlasts the binder, so its handler remains callable after
  // this line.
  binder.reset();
  const DocRequest request{QStringLiteral("f1"), QStringLiteral("a.pdf"), {}, kChat, QStringLiteral("c1")};
  EXPECT_EQ(opener.forwardHandler(request, nullptr), QString()) << "the binder is gone";
}

// ---- Saving the selection ----

TEST_F(ChatBinderSaveFiles, SelectionLandsInsideTheFolderUnderFreeNames) {
  // The position decides everything else about a message: index i has the file id f(i+1), the key
  // c(i+1) and the number i as its content.
  const QStringList names = {QStringLiteral("../../evil.desktop"),
                             QStringLiteral("/etc/passwd"),
                             QString(),
                             QStringLiteral(".."),
                             QStringLiteral("photo.jpg"),
                             QStringLiteral("photo.jpg"),
                             QStringLiteral("notes"),
                             QStringLiteral("notes")};
  QStringList keys;
  for (int i = 0; i < names.size(); ++i) {
    const QString fileId = QStringLiteral("f%1").arg(i + 1);
    // The two photo.jpg entries are an image and a plain file, so free names have to be found
    // across message types.
    storedMedia(quint64(i + 1), i == 4 ? v1::MSG_IMAGE : v1::MSG_FILE, fileId, names[i]);
    localFile(fileId, QByteArray::number(i));
    keys.append(QStringLiteral("c%1").arg(i + 1));
  }
  binder->show(kChat, panel.get());
  chosenFolder = outDir + QStringLiteral("/chosen");
  QDir().mkpath(chosenFolder);
  // With this name taken, the two photos have to move on to photo(1).jpg and photo(2).jpg.
  QFile taken(chosenFolder + QStringLiteral("/photo.jpg"));  // already there: kept
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.write("mine");
  taken.close();
  list().setSelecting(true, QStringLiteral("c1"));

  binder->saveSelectedMedia(panel.get(), keys);

  EXPECT_EQ(folderDialogs, 1);
  EXPECT_EQ(folderDialogCaption, tr("me.save"));
  EXPECT_FALSE(list().isSelecting());
  // All eight count as saved: a name that clashes is changed, not skipped.
  ASSERT_TRUE(waitForToast(tr("chat.save_selected_done", QStringLiteral("8"))));
  // Hidden entries are listed too, because a sanitised name such as ".._.._evil.desktop" begins
  // with a dot.
  QStringList landed = QDir(chosenFolder).entryList(QDir::Files | QDir::Hidden);
  landed.sort();
  // Nine names: the eight saved files and the photo.jpg that was there before. The message without
  // a name lands as f3.bin, the name of its local copy.
  QStringList expected = {QStringLiteral(".._.._evil.desktop"), QStringLiteral("_etc_passwd"),
                          QStringLiteral("f3.bin"),             QStringLiteral("file"),
                          QStringLiteral("photo.jpg"),          QStringLiteral("photo(1).jpg"),
                          QStringLiteral("photo(2).jpg"),       QStringLiteral("notes"),
                          QStringLiteral("notes(1)")};
  expected.sort();
  EXPECT_EQ(landed, expected);
  EXPECT_EQ(readAll(chosenFolder + QStringLiteral("/photo.jpg")), "mine");
  // Contents 4 and 5 are the list positions of the two photos, so the free names follow the order
  // of the keys.
  EXPECT_EQ(readAll(chosenFolder + QStringLiteral("/photo(1).jpg")), "4");
  EXPECT_EQ(readAll(chosenFolder + QStringLiteral("/photo(2).jpg")), "5");
  EXPECT_EQ(QDir(outDir).entryList(QDir::Files | QDir::Hidden), QStringList()) << "nothing beside the chosen folder";
  // Two steps up from out/chosen is the data folder, which is where "../../evil.desktop" would
  // land if it were used as it is.
  EXPECT_FALSE(QFileInfo::exists(dataDir + QStringLiteral("/evil.desktop")));
}

TEST_F(ChatBinderSaveFiles, SelectionCopiesWhatIsHereAndDownloadsTheRest) {
  useDownloader();
  QStringList keys;
  for (quint64 seq = 1; seq <= 3; ++seq) {
    const QString fileId = QStringLiteral("p%1").arg(seq);
    storedMedia(seq, v1::MSG_IMAGE, fileId, QStringLiteral("pic%1.jpg").arg(seq));
    // The pictures p1 to p3 are on disk, while r4 and r5 below exist on the peer alone.
    localFile(fileId, "pic");
    keys.append(QStringLiteral("c%1").arg(seq));
  }
  for (quint64 seq = 4; seq <= 5; ++seq) {
    const QString fileId = QStringLiteral("r%1").arg(seq);
    files.insert(fileId, {QByteArray("remote"), {}});
    storedMedia(seq, v1::MSG_FILE, fileId, QStringLiteral("doc%1.txt").arg(seq));
    keys.append(QStringLiteral("c%1").arg(seq));
  }
  // Slows the blobs down so that both downloads are still running when the percentages are
  // checked.
  blobDelayMs = 200;
  binder->show(kChat, panel.get());
  chosenFolder = outDir;
  list().setSelecting(true, QStringLiteral("c1"));

  binder->saveSelectedMedia(panel.get(), keys);

  EXPECT_EQ(folderDialogs, 1);
  // One toast carries both counts, three copied and two on their way, separated by a line break.
  ASSERT_TRUE(waitForToast(tr("chat.save_selected_done", QStringLiteral("3")) + QLatin1Char('\n') +
                           tr("chat.save_selected_pending", QStringLiteral("2"))));
  // Downloads go to the downloader's own folder, so the chosen one holds just the three copied
  // pictures.
  EXPECT_EQ(QDir(outDir).entryList(QDir::Files | QDir::Hidden).size(), 3);
  // Zero is accepted because a download that has only begun may have no bytes yet.
  EXPECT_GE(downloader->downloadPercent(QStringLiteral("r4")), 0);
  EXPECT_GE(downloader->downloadPercent(QStringLiteral("r5")), 0);
  EXPECT_FALSE(list().isSelecting());
}

TEST_F(ChatBinderSaveFiles, SelectionOfFilesNotHereAsksNoFolderAndKeepsSelecting) {
  useDownloader();
  files.insert(QStringLiteral("r1"), {QByteArray("remote"), {}});
  storedMedia(1, v1::MSG_FILE, QStringLiteral("r1"), QStringLiteral("doc.txt"));
  storedMedia(2, v1::MSG_FILE, QStringLiteral("r2"), QStringLiteral("gone.txt"));  // failed earlier
  binder->show(kChat, panel.get());
  // Started directly, before the peer knows the id, to leave a failed mark on r2 ahead of the real
  // call.
  ASSERT_TRUE(downloader->download(QStringLiteral("r2"), QStringLiteral("gone.txt")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return downloader->hasFailed(QStringLiteral("r2")); }, 15000));
  // From here the peer can serve r2, so a second attempt has something to fetch.
  files.insert(QStringLiteral("r2"), {QByteArray("back"), {}});
  blobDelayMs = 300;
  list().setSelecting(true, QStringLiteral("c1"));

  binder->saveSelectedMedia(panel.get(), {QStringLiteral("c1"), QStringLiteral("c2")});

  // Nothing can be copied yet, so asking for a folder would be pointless; the downloads start
  // without it.
  EXPECT_EQ(folderDialogs, 0);
  // No copy has to finish first, so this toast is already there when the call returns.
  EXPECT_EQ(panel->toastText(), tr("chat.save_selected_pending", QStringLiteral("2")));
  EXPECT_FALSE(downloader->hasFailed(QStringLiteral("r2"))) << "tried again";
  EXPECT_GE(downloader->downloadPercent(QStringLiteral("r2")), 0);
  // The selection ends once a folder is chosen; here none was asked for, so the same messages stay
  // selected.
  EXPECT_TRUE(list().isSelecting());
}

TEST_F(ChatBinderSaveFiles, WithoutADownloaderNothingIsClaimedToDownload) {
  storedMedia(1, v1::MSG_IMAGE, QStringLiteral("p1"), QStringLiteral("here.jpg"));
  localFile(QStringLiteral("p1"), "pic");
  storedMedia(2, v1::MSG_FILE, QStringLiteral("r2"), QStringLiteral("far.txt"));
  binder->show(kChat, panel.get());
  chosenFolder = outDir;

  // c2 is neither on disk nor able to be fetched, so the toast must say that nothing was saved and
  // not that something is pending.
  binder->saveSelectedMedia(panel.get(), {QStringLiteral("c2")});
  EXPECT_EQ(folderDialogs, 0);
  EXPECT_EQ(panel->toastText(), tr("chat.save_selected_none"));

  binder->saveSelectedMedia(panel.get(), {QStringLiteral("c1"), QStringLiteral("c2")});
  EXPECT_EQ(folderDialogs, 1);
  // The comparison is exact, so an added line about a pending file would make the wait run out.
  ASSERT_TRUE(waitForToast(tr("chat.save_selected_done", QStringLiteral("1"))));
}

TEST_F(ChatBinderSaveFiles, TextRecalledAndCancelledSelectionsSaveNothing) {
  stored(kChat, 1, QStringLiteral("200"), QStringLiteral("text only"));
  StoredMessage recalled = storedMedia(2, v1::MSG_FILE, QStringLiteral("f2"), QStringLiteral("a.txt"));
  // The file is on disk, so the recalled flag set below is the sole reason for leaving this
  // message out.
  localFile(QStringLiteral("f2"), "a");
  recalled.recalled = true;
  // Stores the same message again, now marked as recalled, in place of the first entry.
  ASSERT_TRUE(store().upsert(recalled));
  storedMedia(3, v1::MSG_FILE, QStringLiteral("f3"), QStringLiteral("b.txt"));
  localFile(QStringLiteral("f3"), "b");
  binder->show(kChat, panel.get());

  // A text, a recalled file and an unknown key: each is passed over, which leaves nothing to ask a
  // folder for.
  binder->saveSelectedMedia(panel.get(), {QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("nope")});
  EXPECT_EQ(panel->toastText(), tr("chat.save_selected_none"));
  EXPECT_EQ(folderDialogs, 0);

  // Clears the text of the first part, so that the empty toast checked below belongs to the
  // cancelled dialog.
  panel->showToast(QString());
  list().setSelecting(true, QStringLiteral("c3"));
  chosenFolder.clear();  // cancelled
  binder->saveSelectedMedia(panel.get(), {QStringLiteral("c3")});
  EXPECT_EQ(folderDialogs, 1);
  EXPECT_EQ(panel->toastText(), QString());
  // Cancelling the folder dialog must leave the selection as it was, unlike choosing a folder,
  // which ends it.
  EXPECT_TRUE(list().isSelecting());
  EXPECT_EQ(QDir(outDir).entryList(QDir::Files | QDir::Hidden), QStringList());
}

}  // namespace
}  // namespace pellumo::desktop::test
