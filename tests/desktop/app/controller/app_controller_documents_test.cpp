// The controller's document opener: the binder reaches it, its save-as and open-with buttons use the
// account's downloader against the test peer, and leaving the account closes its viewer.
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QFile>
#include <QPointer>

#include "desktop/app/controller/files_wiring.h"
#include "desktop/app/controller/notes_wiring.h"
#include "desktop/capture/capture_save.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/media/file_opener.h"
#include "desktop/notes/note_editor_window.h"
#include "desktop/viewers/documents/doc_opener.h"
#include "desktop/viewers/documents/doc_viewer.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/desktop/host/fake_file_service.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// A file that cannot be opened gives an empty array, just as an empty file does. The tests compare
// the result with non-empty content, so a missing file fails the comparison instead of needing its
// own check.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Tests here register their files and intercepts on the fake service first, then call signedIn(),
// so the peer can already answer when the controller goes online.
class AppControllerDocuments : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the lines below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    fileService = std::make_unique<FakeFileService>(peer);
    peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, R"({"conversations":[],"has_more":false})"));
    routeRefresh(tokensJson(QStringLiteral("a2"), QStringLiteral("r2")));
  }
  void TearDown() override {
    // A test's dialog may capture the fixture, as the failed download test does with `this`, so it
    // is dropped before the base tears down.
    setSavePathDialog({});
    ControllerTest::TearDown();
  }

  // The session has to be in the store before startOnline() runs. The check is EXPECT_TRUE because
  // gtest's ASSERT macros need a function that returns void, and this one returns a reference.
  AppController& signedIn() {
    EXPECT_TRUE(saveSession(store, makeSession(QStringLiteral("10001"), QStringLiteral("Ann"), QStringLiteral("a"),
                                               QStringLiteral("r"))));
    return startOnline();
  }

  // Being a member of the derived class, it is destroyed before the inherited peer it was built
  // on.
  std::unique_ptr<FakeFileService> fileService;
};

TEST_F(AppControllerDocuments, TheBinderOpensDocumentsThroughTheAccountsOpener) {
  signedIn();
  ASSERT_NE(files()->docOpener(), nullptr);
  ASSERT_NE(chatBinder(), nullptr);
  EXPECT_EQ(chatBinder()->docOpener(), files()->docOpener());
  // These three checks prove only that a callable is set; the save and open-with tests below
  // exercise the downloads.
  EXPECT_TRUE(static_cast<bool>(files()->docOpener()->forwardHandler)) << "the binder forwards";
  EXPECT_TRUE(static_cast<bool>(files()->docOpener()->openExternallyHandler));
  EXPECT_TRUE(static_cast<bool>(files()->docOpener()->downloadStarter));
}

TEST_F(AppControllerDocuments, SaveAsOfAFileNotYetDownloadedIsWrittenWhenTheDownloadEnds) {
  // The space after \x04 matters: a hex escape takes in every hex digit that follows, so "\x04a"
  // would become the single byte 0x4a.
  const QByteArray content = "PK\x03\x04 a spreadsheet, as the server keeps it";
  fileService->addFile(QStringLiteral("f77"), content);
  signedIn();
  DocOpener* opener = files()->docOpener();
  ASSERT_NE(opener, nullptr);
  // Only the id and the name are filled in, so the document starts without a local copy and saving
  // it has to download first.
  ASSERT_TRUE(opener->open({QStringLiteral("f77"), QStringLiteral("sheet.xlsx"), {}, {}, {}}));
  DocViewer* viewer = opener->viewer();
  ASSERT_NE(viewer, nullptr);

  const QString target = dir.filePath(QStringLiteral("saved-sheet.xlsx"));
  setSavePathDialog([target](QWidget*, const QString&, const QString&, const QString&) { return target; });
  emit viewer->saveAsRequested();
  // Read straight after the emit with no wait, so the downloading text must be set before the
  // signal returns. The saved text replaces it later.
  EXPECT_EQ(viewer->toastText(), i18n.tr(QStringLiteral("files.downloading")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return viewer->toastText() == i18n.tr(QStringLiteral("files.saved")); }, 10000));
  EXPECT_EQ(fileBytes(target), content);
  EXPECT_FALSE(opener->currentRequest().localPath.isEmpty()) << "the open document now has its local copy";
  EXPECT_TRUE(opener->pendingSaves().isEmpty());
}

TEST_F(AppControllerDocuments, AFailedDownloadOfAPendingSaveSaysSo) {
  fileService->addFile(QStringLiteral("f78"), "some bytes");
  // Returning false leaves a request to the normal handling, so only paths containing f78 get the
  // error reply. The file is registered above, which makes this reply, and not an unknown id, the
  // cause of the failure.
  fileService->intercept = [](const PeerRequest& request, PeerResponse& response) {
    if (!request.path.contains("f78")) return false;
    response = PeerResponse::envelope(6404, "null", "gone");
    return true;
  };
  signedIn();
  DocOpener* opener = files()->docOpener();
  ASSERT_TRUE(opener->open({QStringLiteral("f78"), QStringLiteral("gone.docx"), {}, {}, {}}));
  setSavePathDialog([this](QWidget*, const QString&, const QString&, const QString&) {
    return dir.filePath(QStringLiteral("never.docx"));
  });
  emit opener->viewer()->saveAsRequested();
  // The wait is on the pending list because a failed save must leave it too. The failure toast has
  // to be in place by the time the list is empty.
  ASSERT_TRUE(TestPeer::waitFor([&] { return opener->pendingSaves().isEmpty(); }, 10000));
  EXPECT_EQ(opener->viewer()->toastText(), i18n.tr(QStringLiteral("files.save_failed")));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("never.docx"))));
}

TEST_F(AppControllerDocuments, OpenWithAnotherAppDownloadsThenHandsTheCopyToTheSafeOpener) {
  const QByteArray content = "%PDF-1.4 not really";
  fileService->addFile(QStringLiteral("f79"), content);
  signedIn();
  QStringList launched;
  // The hook records the path and reports success, so the test can read back the very file that
  // was handed over.
  chatBinder()->fileOpener()->setLaunchHook([&](const QUrl& url) {
    launched.append(url.toLocalFile());
    return true;
  });
  DocOpener* opener = files()->docOpener();
  ASSERT_TRUE(opener->open({QStringLiteral("f79"), QStringLiteral("report.pdf"), {}, {}, {}}));
  emit opener->viewer()->openExternallyRequested();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !launched.isEmpty(); }, 10000));
  ASSERT_EQ(launched.size(), 1);
  EXPECT_EQ(fileBytes(launched.first()), content);
  // With the copy on disk, asking again opens it without another download.
  emit opener->viewer()->openExternallyRequested();
  // There is no wait here: with a local copy the second launch must happen inside the emit. A
  // fresh download would leave the count at 1.
  EXPECT_EQ(launched.size(), 2);
  EXPECT_EQ(launched.last(), launched.first());
}

TEST_F(AppControllerDocuments, NoteObjectsOpenInTheProgramsViewersUnderTheirOwnNames) {
  fileService->addFile(QStringLiteral("f81"), "%PDF-1.4 not really");
  fileService->addFile(QStringLiteral("f82"), "PK\x03\x04 an archive");
  // The 40 by 30 size matches the width and height given in the image object below.
  fileService->addFile(QStringLiteral("f83"), plainPng(40, 30, Qt::darkCyan));
  signedIn();
  QStringList launched;
  chatBinder()->fileOpener()->setLaunchHook([&](const QUrl& url) {
    launched.append(url.toLocalFile());
    return true;
  });
  notes()->openNoteEditor(0);
  ASSERT_EQ(notes()->noteEditors().size(), 1);
  NoteEditorWindow* editor = notes()->noteEditors().first();

  // A PDF shows in the document viewer under its name.
  emit editor->objectOpenRequested(QJsonObject{{"type", "file"}, {"file_id", "f81"}, {"name", "report.pdf"}, {"size", 19}});
  // The viewer and its request are checked without waiting, so the document must open before its
  // bytes have arrived.
  ASSERT_NE(files()->docOpener()->viewer(), nullptr);
  EXPECT_TRUE(files()->docOpener()->viewer()->isVisible());
  EXPECT_EQ(files()->docOpener()->currentRequest().fileName, QStringLiteral("report.pdf"));
  EXPECT_EQ(files()->docOpener()->currentRequest().fileId, QStringLiteral("f81"));

  // A file the viewer does not show is downloaded under its name, then handed to the safe opener.
  emit editor->objectOpenRequested(QJsonObject{{"type", "file"}, {"file_id", "f82"}, {"name", "bundle.zip"}, {"size", 14}});
  EXPECT_EQ(editor->statusText(), i18n.tr(QStringLiteral("files.downloading")));
  // Nothing was launched for the PDF, so the first entry in the list can only come from the
  // archive.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !launched.isEmpty(); }, 10000));
  // Only the end of the name is compared, which leaves room for a prefix on the downloaded copy.
  EXPECT_TRUE(QFileInfo(launched.first()).fileName().endsWith(QStringLiteral("bundle.zip"))) << launched.first().toStdString();

  // A picture shows in the program's own viewer once it is here.
  emit editor->objectOpenRequested(QJsonObject{{"type", "image"}, {"file_id", "f83"}, {"width", 40}, {"height", 30}});
  ASSERT_TRUE(TestPeer::waitFor([&] { return chatBinder()->imageViewer() != nullptr; }, 10000));
  EXPECT_TRUE(chatBinder()->imageViewer()->isVisible());
  // Still one launch, the archive's: neither the PDF nor the picture went to the outside opener.
  EXPECT_EQ(launched.size(), 1);
}

TEST_F(AppControllerDocuments, LeavingTheAccountClosesTheViewer) {
  signedIn();
  // No file f80 is registered with the fake service, so open() has to succeed without the content
  // being available.
  ASSERT_TRUE(files()->docOpener()->open({QStringLiteral("f80"), QStringLiteral("plan.docx"), {}, {}, {}}));
  // A QPointer turns null when its object is destroyed, so the check after logout proves the
  // viewer was deleted and not just hidden. A raw pointer would be left dangling.
  QPointer<DocViewer> viewer = files()->docOpener()->viewer();
  ASSERT_FALSE(viewer.isNull());
  logout(QString());
  EXPECT_TRUE(viewer.isNull());
  EXPECT_EQ(files(), nullptr) << "the document opener goes with the account";
}

}  // namespace
}  // namespace pellumo::desktop::test
