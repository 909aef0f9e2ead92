// The document opener's decisions, preview results, and the viewer's retry, save-as, open and
// forward buttons, with the preview service against the test peer.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "desktop/capture/capture_save.h"
#include "desktop/chat/media/file_opener.h"
#include "desktop/host/api_client.h"
#include "desktop/host/doc_preview.h"
#include "desktop/host/file_copy.h"
#include "desktop/viewers/documents/doc_opener.h"
#include "desktop/viewers/documents/doc_viewer.h"
#include "desktop/viewers/documents/pdf_document.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/desktop/viewers/documents/pdf_fixtures.h"
#include "tests/support/english_texts.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::TestPeer;
using test::englishTexts;
using test::kA4Points;

// Looks the expected text up by its key, so a reworded message does not break these tests.
QString openerText(const char* key) { return englishTexts().tr(QLatin1String(key)); }

// Longer than any load: a toast held this long is ended by the test itself.
constexpr int kHeldToastMs = 600'000;

// Gives empty bytes when the file can't be opened.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Wires a real opener, preview and API client to the test peer, with hooks in place of the save
// dialog, the copy thread and the desktop's launcher. The tests then emit the viewer's signals as
// its buttons would and watch the message, the toast and the files on disk.
class DocOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(peer.start());
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 15000);
    preview = std::make_unique<DocPreview>(*api, dir.filePath(QStringLiteral("files")));
    opener = std::make_unique<DocOpener>(preview.get(), englishTexts());
    // Records what would be launched and reports success, so no outside program starts during a
    // test.
    opener->fileOpener()->setLaunchHook([this](const QUrl& url) {
      launched.append(url.toLocalFile());
      return true;
    });
    localPdf = dir.filePath(QStringLiteral("local.pdf"));
    // The two pages matter: this file is also what the server hands out as a preview, and a test
    // counts them.
    ASSERT_TRUE(test::writePdf(localPdf, {kA4Points, kA4Points}));
  }
  // The dialog, the copy runner and the library switch are set through free functions and would
  // outlast the test, so they are put back here, which also happens after a failed ASSERT. The
  // opener goes while the preview it points to still exists.
  void TearDown() override {
    setSavePathDialog({});
    setFileCopyRunner({});
    setPdfLibraryAvailableForTesting(true);
    opener.reset();
  }

  // A document whose preview the server converts (a two-page PDF).
  void addPreview(const QString& id) {
    // Registers the file, then points its preview URL at a blob holding the bytes of localPdf, so
    // SetUp must have written that file first. An id that never passes through here has no preview
    // to fetch.
    service.addFile(id, "DOCX " + id.toUtf8());
    const QByteArray path = "/previews/" + id.toUtf8() + ".pdf";
    service.files[id].previewUrl = '"' + service.urlFor(path) + '"';
    service.blobs.insert(path, readAll(localPdf));
  }

  // Answers the next save dialogs with this path without showing one. An empty path stands for a
  // cancelled dialog.
  void answerSaveDialog(const QString& target) {
    setSavePathDialog([target](QWidget*, const QString&, const QString&, const QString&) { return target; });
  }

  // Counts the preview requests that reached the peer for this id, which tells a cached preview
  // from one asked for again.
  qsizetype previewRequests(const QString& id) const { return peer.requestsTo("/v1/files/preview/" + id.toUtf8()).size(); }

  // Members are destroyed in reverse order: the preview and the client go before the peer they
  // talk to, and the folder goes last, after everything that uses files in it.
  QTemporaryDir dir;
  TestPeer peer;
  test::FakeFileService service{peer};
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<DocPreview> preview;
  std::unique_ptr<DocOpener> opener;
  QString localPdf;
  QStringList launched;
};

// The declined cases must come first: the check for no viewer holds only until the first accepted
// request makes one.
TEST_F(DocOpenerTest, AcceptsPdfsAndOfficeDocumentsItCanShowAndNothingElse) {
  const QString localDocx = dir.filePath(QStringLiteral("plan.docx"));
  // The content is a valid PDF, so declining this file shows that its office name decides and not
  // its bytes.
  QFile(localPdf).copy(localDocx);
  const struct {
    const char* name;
    DocRequest request;
    bool accepted;
  } cases[] = {
      {"text file", {QStringLiteral("f1"), QStringLiteral("notes.txt"), {}, {}, {}}, false},
      {"no suffix", {QStringLiteral("f1"), QStringLiteral("README"), {}, {}, {}}, false},
      {"office document only on disk", {{}, QStringLiteral("plan.docx"), localDocx, {}, {}}, false},
      {"pdf neither on disk nor on the server", {{}, QStringLiteral("gone.pdf"), dir.filePath("gone.pdf"), {}, {}}, false},
      {"upper-case PDF on disk", {{}, QStringLiteral("SCAN.PDF"), localPdf, {}, {}}, true},
      {"office document on the server", {QStringLiteral("f2"), QStringLiteral("plan.docx"), {}, {}, {}}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opener->open(c.request), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(opener->viewer(), nullptr) << c.name;
    }
  }
  ASSERT_NE(opener->viewer(), nullptr);
  // The last accepted request has taken the place of the one before it.
  EXPECT_EQ(opener->currentRequest().fileName, QStringLiteral("plan.docx"));
}

TEST_F(DocOpenerTest, WithoutThePdfLibraryEveryRequestIsDeclined) {
  setPdfLibraryAvailableForTesting(false);
  EXPECT_FALSE(opener->open({{}, QStringLiteral("local.pdf"), localPdf, {}, {}}));
  EXPECT_FALSE(opener->open({QStringLiteral("f1"), QStringLiteral("plan.docx"), {}, {}, {}}));
  EXPECT_EQ(opener->viewer(), nullptr);
}

// Without a file id the key is "local:" followed by the path; with an id, as in the next test, the
// id itself is the key.
TEST_F(DocOpenerTest, ALocalPdfOpensAtOnceUnderItsLocalKeyAndHasNothingToRetry) {
  ASSERT_TRUE(opener->open({{}, QStringLiteral("local.pdf"), localPdf, {}, {}}));
  DocViewer* viewer = opener->viewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->documentKey, QStringLiteral("local:") + localPdf);
  ASSERT_TRUE(TestPeer::waitFor([&] { return viewer->isShowingPages(); }, 10000));
  EXPECT_EQ(viewer->windowTitle(), QStringLiteral("local.pdf"));
  // There is no preview to ask for again, so a retry must leave the pages as they are.
  emit viewer->retryRequested();
  EXPECT_TRUE(viewer->isShowingPages());
}

TEST_F(DocOpenerTest, APdfOnDiskWithAFileIdNeverAsksForAPreview) {
  ASSERT_TRUE(opener->open({QStringLiteral("f9"), QStringLiteral("local.pdf"), localPdf, {}, {}}));
  ASSERT_TRUE(TestPeer::waitFor([&] { return opener->viewer()->isShowingPages(); }, 10000));
  EXPECT_EQ(opener->viewer()->documentKey, QStringLiteral("f9"));
  // Gives a request sent by mistake time to reach the peer before the count is taken.
  QTest::qWait(50);
  EXPECT_EQ(previewRequests(QStringLiteral("f9")), 0);
}

// Follows one viewer through two documents: d1 has a preview on the server, d2 was never
// registered there. Results are matched to the current document by id, so whatever still comes in
// for d1 after the switch must not touch what d2 shows.
TEST_F(DocOpenerTest, APreviewShowsWhenItArrivesAndALateOneIsIgnored) {
  addPreview(QStringLiteral("d1"));
  ASSERT_TRUE(opener->open({QStringLiteral("d1"), QStringLiteral("plan.docx"), {}, {}, {}}));
  DocViewer* viewer = opener->viewer();
  EXPECT_EQ(viewer->messageText(), openerText("viewer.preparing"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return viewer->isShowingPages(); }, 10000));
  EXPECT_EQ(viewer->pageCount(), 2);

  // The user opens another document; results for the first no longer apply.
  ASSERT_TRUE(opener->open({QStringLiteral("d2"), QStringLiteral("sheet.xlsx"), {}, {}, {}}));
  ASSERT_EQ(opener->viewer(), viewer) << "one window, reused";
  // Both outcomes for d1 are emitted by hand while d2 is being prepared; the message must not
  // change for either.
  emit preview->ready(QStringLiteral("d1"), preview->cachedPath(QStringLiteral("d1")));
  emit preview->failed(QStringLiteral("d1"), -1);
  EXPECT_EQ(viewer->messageText(), openerText("viewer.preparing"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return viewer->messageText() != openerText("viewer.preparing"); }, 10000));
  // This is the outcome of d2's own request, which the service answers with an error because it
  // knows no such file.
  EXPECT_EQ(viewer->messageText(), englishTexts().errorText(6404));

  // Retry asks again; an open of the cached d1 shows without a request.
  const qsizetype asked = previewRequests(QStringLiteral("d2"));
  // The emitted failure brings up the retry button whatever the server's error allowed. The count
  // is taken before it, so the request seen further down can only be a new one.
  emit preview->failed(QStringLiteral("d2"), -1);
  ASSERT_TRUE(viewer->isRetryVisible());
  viewer->findChild<QPushButton*>(QStringLiteral("primaryButton"))->click();
  EXPECT_EQ(viewer->messageText(), openerText("viewer.preparing"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return previewRequests(QStringLiteral("d2")) > asked; }, 10000));
  // The preview of d1 was stored when it first arrived, so opening it again shows pages while its
  // request count stays the same.
  const qsizetype d1Asked = previewRequests(QStringLiteral("d1"));
  ASSERT_TRUE(opener->open({QStringLiteral("d1"), QStringLiteral("plan.docx"), {}, {}, {}}));
  ASSERT_TRUE(TestPeer::waitFor([&] { return viewer->isShowingPages(); }, 10000));
  EXPECT_EQ(previewRequests(QStringLiteral("d1")), d1Asked);
}

TEST_F(DocOpenerTest, SaveAsCopiesTheLocalFileAndOntoItselfChangesNothing) {
  ASSERT_TRUE(opener->open({{}, QStringLiteral("local.pdf"), localPdf, {}, {}}));
  DocViewer* viewer = opener->viewer();
  const QString target = dir.filePath(QStringLiteral("copy.pdf"));
  answerSaveDialog(target);
  emit viewer->saveAsRequested();
  ASSERT_TRUE(TestPeer::waitFor([&] { return viewer->toastText() == openerText("files.saved"); }, 10000));
  EXPECT_EQ(readAll(target), readAll(localPdf));

  // Saving onto the file itself must leave its bytes alone yet still report success. The toast is
  // cleared first, as it still carries the same text from the copy above, and the new one is
  // expected at once, without waiting.
  const QByteArray before = readAll(localPdf);
  answerSaveDialog(localPdf);
  viewer->showToast(QString());
  emit viewer->saveAsRequested();
  EXPECT_EQ(viewer->toastText(), openerText("files.saved"));
  EXPECT_EQ(readAll(localPdf), before);

  answerSaveDialog(QString());
  // The dash is a marker: if it is still there afterwards, no toast was shown in between.
  viewer->showToast(QStringLiteral("-"));
  emit viewer->saveAsRequested();
  EXPECT_EQ(viewer->toastText(), QStringLiteral("-")) << "a cancelled dialog says nothing";
}

// However long the copy, the GUI thread goes on: the toast comes only when the copy has run, and a
// viewer closed meanwhile is told nothing.
TEST_F(DocOpenerTest, SaveAsCopiesOffTheGuiThreadAndTellsWhenTheCopyEnds) {
  std::vector<std::function<void()>> held;
  // Keeps each copy job instead of running it, so the test decides when and on which thread the
  // copy happens.
  setFileCopyRunner([&held](std::function<void()> job) { held.push_back(std::move(job)); });
  ASSERT_TRUE(opener->open({{}, QStringLiteral("local.pdf"), localPdf, {}, {}}));
  DocViewer* viewer = opener->viewer();
  const QString target = dir.filePath(QStringLiteral("copy.pdf"));
  answerSaveDialog(target);
  viewer->showToast(QStringLiteral("-"));
  emit viewer->saveAsRequested();
  ASSERT_EQ(held.size(), 1u);
  // Events are handled while the job is still held, so a toast queued too early would show up
  // here.
  QCoreApplication::processEvents();
  EXPECT_EQ(viewer->toastText(), QStringLiteral("-"));
  EXPECT_FALSE(QFile::exists(target));
  // Runs the job on another thread, as in real use. After the join the file is complete, but the
  // news still has to reach the viewer through the event loop, hence the wait below.
  std::thread(held.front()).join();
  // Emptied so that the next size check counts the second save alone.
  held.clear();
  ASSERT_TRUE(TestPeer::waitFor([&] { return viewer->toastText() == openerText("files.saved"); }, 10000));
  EXPECT_EQ(readAll(target), readAll(localPdf));

  const QString late = dir.filePath(QStringLiteral("late.pdf"));
  answerSaveDialog(late);
  emit viewer->saveAsRequested();
  ASSERT_EQ(held.size(), 1u);
  // Destroys the viewer too while its copy is pending. The job that runs next must do without
  // either of them, and handling events afterwards would deliver any message still meant for the
  // viewer.
  opener.reset();
  std::thread(held.front()).join();
  held.clear();
  QCoreApplication::processEvents();
  // The runner holds a reference to the local list, so it is taken out before that list goes.
  setFileCopyRunner({});
  EXPECT_EQ(readAll(late), readAll(localPdf)) << "the copy itself still lands";
}

// A copy that ends while the document still loads is told, and the document opening does not take
// the toast away before its time.
TEST_F(DocOpenerTest, ASaveToldWhileLoadingOutlastsTheLoad) {
  std::vector<std::function<void()>> held;
  setFileCopyRunner([&held](std::function<void()> job) { held.push_back(std::move(job)); });
  ASSERT_TRUE(opener->open({{}, QStringLiteral("local.pdf"), localPdf, {}, {}}));
  DocViewer* viewer = opener->viewer();
  // Nothing has handled events since the open, so the load can't have finished yet; the order of
  // the steps below depends on that.
  ASSERT_TRUE(viewer->isLoading());
  // The toast stays past the load however slow the machine; the test ends it.
  viewer->setToastMs(kHeldToastMs);
  answerSaveDialog(dir.filePath(QStringLiteral("copy.pdf")));
  emit viewer->saveAsRequested();
  ASSERT_EQ(held.size(), 1u);
  // Runs the copy on this thread, as only the order of copy and load matters here.
  held.front()();
  ASSERT_TRUE(TestPeer::waitFor([&] { return viewer->toastText() == openerText("files.saved"); }, 10000));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !viewer->isLoading(); }, 10000));
  // Lets anything the end of the load has queued run before the toast is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(viewer->toastText(), openerText("files.saved"));
  // A duration of zero ends the toast that is already showing, which proves it had been kept by
  // its time and was not stuck.
  viewer->setToastMs(0);
  EXPECT_TRUE(TestPeer::waitFor([&] { return viewer->toastText().isEmpty(); }, 10000));
}

// A document with no local file has to be downloaded before it can be saved. The opener remembers
// one target per file id, and the end of the download either copies to it or reports the failure;
// both clear the entry.
TEST_F(DocOpenerTest, SaveAsWhileDownloadingKeepsTheLastTargetAndCopiesWhenTheDownloadEnds) {
  QList<QString> asked;
  bool canDownload = true;
  // Stands in for the code that starts downloads: the result says whether one could be started,
  // and the test turns it to false further down.
  opener->downloadStarter = [&](const DocRequest& request) {
    asked.append(request.fileId);
    return canDownload;
  };
  ASSERT_TRUE(opener->open({QStringLiteral("d7"), QStringLiteral("plan.docx"), {}, {}, {}}));
  DocViewer* viewer = opener->viewer();
  const QString first = dir.filePath(QStringLiteral("first.docx"));
  const QString second = dir.filePath(QStringLiteral("second.docx"));
  answerSaveDialog(first);
  emit viewer->saveAsRequested();
  EXPECT_EQ(viewer->toastText(), openerText("files.downloading"));
  // A second save for the same file asks for the download again and replaces the target:
  // first.docx is forgotten and second.docx is kept.
  answerSaveDialog(second);
  emit viewer->saveAsRequested();
  EXPECT_EQ(asked, QList<QString>({QStringLiteral("d7"), QStringLiteral("d7")}));
  EXPECT_EQ(opener->pendingSaves().value(QStringLiteral("d7")), second);

  const QString downloaded = dir.filePath(QStringLiteral("d7_plan.docx"));
  QFile(localPdf).copy(downloaded);
  // A download that ends for another id must not set off the pending save.
  opener->onDownloaded(QStringLiteral("other"), downloaded);
  EXPECT_FALSE(QFile::exists(second));
  opener->onDownloaded(QStringLiteral("d7"), downloaded);
  ASSERT_TRUE(TestPeer::waitFor([&] { return viewer->toastText() == openerText("files.saved"); }, 10000));
  EXPECT_EQ(readAll(second), readAll(downloaded));
  EXPECT_FALSE(QFile::exists(first));
  // The finished download becomes the document's local file, so the current request now has a path
  // where it had none.
  EXPECT_EQ(opener->currentRequest().localPath, downloaded);
  EXPECT_TRUE(opener->pendingSaves().isEmpty());

  // A failed download of a pending save says so; without any way to download the save fails at once.
  ASSERT_TRUE(opener->open({QStringLiteral("d8"), QStringLiteral("plan.docx"), {}, {}, {}}));
  emit viewer->saveAsRequested();
  // Overwrites the toast, so that the next checks can tell whether each failure said something: d9
  // has no pending save and stays silent, d8 has one and is reported.
  viewer->showToast(QStringLiteral("-"));
  opener->onDownloadFailed(QStringLiteral("d9"), -1);
  EXPECT_EQ(viewer->toastText(), QStringLiteral("-"));
  opener->onDownloadFailed(QStringLiteral("d8"), -1);
  EXPECT_EQ(viewer->toastText(), openerText("files.save_failed"));
  // The starter now refuses, so the save must fail within the signal itself and leave no target
  // waiting for a download that will not come.
  canDownload = false;
  viewer->showToast(QStringLiteral("-"));
  emit viewer->saveAsRequested();
  EXPECT_EQ(viewer->toastText(), openerText("files.save_failed"));
  EXPECT_TRUE(opener->pendingSaves().isEmpty());
}

// The button needs both a handler and a conversation in the request. Each is left out once, then
// both are given. The handler is set after the first open, so the document is opened again for
// each case before the button is looked at.
TEST_F(DocOpenerTest, ForwardIsOfferedWithAConversationRowAndTheBindersHandler) {
  ASSERT_TRUE(opener->open({QStringLiteral("f1"), QStringLiteral("a.pdf"), localPdf, QStringLiteral("c1"), QStringLiteral("k1")}));
  EXPECT_FALSE(opener->viewer()->isForwardVisible()) << "no handler";
  QList<DocRequest> forwarded;
  opener->forwardHandler = [&](const DocRequest& request, QWidget* parent) {
    forwarded.append(request);
    EXPECT_EQ(parent, opener->viewer());
    // The text the handler returns is what the viewer shows as its toast.
    return QStringLiteral("Forwarded");
  };
  ASSERT_TRUE(opener->open({QStringLiteral("f1"), QStringLiteral("a.pdf"), localPdf, {}, QStringLiteral("k1")}));
  EXPECT_FALSE(opener->viewer()->isForwardVisible()) << "a merged record has no conversation";
  ASSERT_TRUE(opener->open({QStringLiteral("f1"), QStringLiteral("a.pdf"), localPdf, QStringLiteral("c1"), QStringLiteral("k1")}));
  EXPECT_TRUE(opener->viewer()->isForwardVisible());
  emit opener->viewer()->forwardRequested();
  ASSERT_EQ(forwarded.size(), 1);
  EXPECT_EQ(forwarded.first().key, QStringLiteral("k1"));
  EXPECT_EQ(opener->viewer()->toastText(), QStringLiteral("Forwarded"));
}

// Without a handler the request goes through the file opener, which may ask the user first; once a
// handler is set, it gets the whole request instead.
TEST_F(DocOpenerTest, OpenWithAnotherAppGoesToTheHandlerElseToTheSafeOpener) {
  ASSERT_TRUE(opener->open({QStringLiteral("f1"), QStringLiteral("a.pdf"), localPdf, {}, {}}));
  emit opener->viewer()->openExternallyRequested();
  EXPECT_EQ(launched, QStringList{localPdf});

  // A "PDF" that is a program is not handed to the desktop.
  const QString program = dir.filePath(QStringLiteral("tool.pdf"));
  QFile file(program);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("#!/bin/sh\necho hi\n");
  file.close();
  // The script line and the execute permission make this a program in spite of its .pdf name.
  file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
  // Answers the opener's question with no, so the launch must not go ahead.
  opener->fileOpener()->setConfirmHook([](QWidget*, const QString&) { return false; });
  ASSERT_TRUE(opener->open({QStringLiteral("f2"), QStringLiteral("tool.pdf"), program, {}, {}}));
  // The load has to end first: the viewer finds out that the file is no PDF by trying to open it.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !opener->viewer()->isLoading(); }, 10000));
  EXPECT_TRUE(opener->viewer()->isOpenExternalVisible()) << "not a PDF: the can't-preview page";
  emit opener->viewer()->openExternallyRequested();
  // Still the one launch from the start of the test; nothing was added for the program.
  EXPECT_EQ(launched, QStringList{localPdf});

  QList<DocRequest> handled;
  opener->openExternallyHandler = [&](const DocRequest& request) { handled.append(request); };
  emit opener->viewer()->openExternallyRequested();
  ASSERT_EQ(handled.size(), 1);
  EXPECT_EQ(handled.first().fileId, QStringLiteral("f2"));
}

TEST_F(DocOpenerTest, AClosedViewerIsMadeAgainAndTheOpenerClosesItsViewerWhenItGoes) {
  ASSERT_TRUE(opener->open({QStringLiteral("f1"), QStringLiteral("a.pdf"), localPdf, {}, {}}));
  // QPointer turns null when the viewer is deleted, which lets the test watch the object's life
  // without owning it.
  QPointer<DocViewer> first = opener->viewer();
  opener->onDownloaded(QStringLiteral("f1"), localPdf);
  first->close();
  // Closing deletes the viewer through the event loop, so this waits, whereas the reset at the end
  // of the test must delete it at once.
  QTRY_VERIFY(first.isNull());
  EXPECT_EQ(opener->viewer(), nullptr);
  // The request outlives its window, so the opener still knows the document after the viewer is
  // gone.
  EXPECT_EQ(opener->currentRequest().localPath, localPdf);
  ASSERT_TRUE(opener->open({QStringLiteral("f1"), QStringLiteral("a.pdf"), localPdf, {}, {}}));
  QPointer<DocViewer> second = opener->viewer();
  ASSERT_FALSE(second.isNull());
  opener.reset();
  EXPECT_TRUE(second.isNull());
}

}  // namespace
}  // namespace pellumo::desktop
