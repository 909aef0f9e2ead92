/*
 * Checks how DocPreview fetches the PDF preview of a document into a cache folder. The fixture
 * connects a real ApiClient to a local HTTP peer backed by a fake file service and records each
 * ready or failed signal in one list. A fetch asks the preview endpoint for an address and then
 * downloads it, so tests can break either step and look at the outcome, the request log and the
 * files left on disk. Failures are not kept, so a later fetch of the same id starts over.
 */
#include "desktop/host/doc_preview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/host/api_client.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/desktop/host/host_test_support.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// One emitted signal. The code stays 0 for ready, and the path is empty for failed.
struct Outcome {
  QString fileId;
  QString path;  // empty for failed
  int code = 0;
};

class DocPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(peer.start());
    dir = test::scratchDir(QStringLiteral("preview")) + QStringLiteral("/files");
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 15000);
    preview = std::make_unique<DocPreview>(*api, dir);
    QObject::connect(preview.get(), &DocPreview::ready,
                     [this](QString id, QString path) { outcomes.append({id, path, 0}); });
    QObject::connect(preview.get(), &DocPreview::failed,
                     [this](QString id, int code) { outcomes.append({id, QString(), code}); });
  }

  void addDocument(const QString& id) {
    service.addFile(id, "DOCX");
    // The encoding keeps an id with slashes in one segment: "/etc/x" gives
    // "/previews/%2Fetc%2Fx.pdf". The same bytes serve as the blob's key, so address and content
    // match.
    const QByteArray path = "/previews/" + QUrl::toPercentEncoding(id) + ".pdf";
    // Raw JSON text, so the quotes belong to the value.
    service.files[id].previewUrl = '"' + service.urlFor(path) + '"';
    service.blobs.insert(path, "%PDF-1.7 " + id.toUtf8());
  }

  // Waits for at least n signals; a surplus one has to be caught by a separate size check.
  bool waitForOutcomes(int n) { return TestPeer::waitFor([&] { return outcomes.size() >= n; }, 10000); }

  TestPeer peer;
  test::FakeFileService service{peer};
  QString dir;
  std::unique_ptr<ApiClient> api;
  // Declared after api, so it is destroyed before the client it was built on.
  std::unique_ptr<DocPreview> preview;
  QList<Outcome> outcomes;
};

TEST_F(DocPreviewTest, FetchesThePreviewIntoItsCacheFile) {
  addDocument(QStringLiteral("701"));
  EXPECT_TRUE(preview->fetch(QStringLiteral("701")));
  // False means that this call started nothing, because the same id is still being fetched.
  EXPECT_FALSE(preview->fetch(QStringLiteral("701"))) << "already in flight";
  ASSERT_TRUE(waitForOutcomes(1));
  const QString expected = QDir(dir).filePath(QStringLiteral("701__preview.pdf"));
  EXPECT_EQ(outcomes[0].path, expected);
  QFile file(expected);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "%PDF-1.7 701");
  EXPECT_EQ(preview->cachedPath(QStringLiteral("701")), expected);
  EXPECT_FALSE(preview->fetch(QStringLiteral("701"))) << "cached";
  // Three calls led to one request: the second met the running fetch and the third the cached
  // file.
  EXPECT_EQ(peer.requestsTo("/v1/files/preview/701").size(), 1);
}

TEST_F(DocPreviewTest, FailuresAreNotRemembered) {
  service.addFile(QStringLiteral("702"), "DOCX");  // no "preview_url": code 6404 from the server
  service.addFile(QStringLiteral("703"), "DOCX");
  service.files[QStringLiteral("703")].previewUrl = "null";  // success without an address
  EXPECT_TRUE(preview->fetch(QStringLiteral("702")));
  EXPECT_TRUE(preview->fetch(QStringLiteral("703")));
  ASSERT_TRUE(waitForOutcomes(2));
  for (const Outcome& o : outcomes) {
    EXPECT_TRUE(o.path.isEmpty());
    // The server's own code is passed on for 702. For 703 the request succeeded without a usable
    // address, which is reported as -1.
    EXPECT_EQ(o.code, o.fileId == QStringLiteral("702") ? 6404 : -1);
  }
  // The viewer's retry asks the server again.
  addDocument(QStringLiteral("703"));
  // True although the same id has just failed: a failure leaves nothing behind that would block
  // the retry.
  EXPECT_TRUE(preview->fetch(QStringLiteral("703")));
  ASSERT_TRUE(waitForOutcomes(3));
  EXPECT_EQ(outcomes[2].path, QDir(dir).filePath(QStringLiteral("703__preview.pdf")));
  // One request for the failed attempt and one for the retry.
  EXPECT_EQ(peer.requestsTo("/v1/files/preview/703").size(), 2);
}

TEST_F(DocPreviewTest, BadDownloadsFailWithMinusOneAndLeaveNoFile) {
  addDocument(QStringLiteral("704"));  // the preview answers 500
  addDocument(QStringLiteral("705"));  // the preview declares 4 GB
  addDocument(QStringLiteral("706"));  // the preview comes one byte a second
  // Set before the fetches start. The 100000 bytes of 706, one a second, would otherwise outlast
  // the 10 seconds that the test waits.
  preview->setTransferLimits(transferLimits(2000, 400, 16 * 1024));
  service.intercept = [](const PeerRequest& r, PeerResponse& out) {
    if (r.path == "/previews/706.pdf") {
      out.streamBytes = 100000;
      out.streamPieceBytes = 1;
      out.streamIntervalMs = 1000;
      return true;
    }
    if (r.path == "/previews/705.pdf") {
      // The cast avoids overflow of a 32-bit int. Unlike a chunked answer, this one announces its
      // length up front.
      out.streamBytes = qint64(4) * 1024 * 1024 * 1024;
      return true;
    }
    // Everything but the three broken downloads goes to the fake service, including the requests
    // that hand out the addresses.
    if (r.path != "/previews/704.pdf") return false;
    out.status = 500;
    out.body = "oops";
    return true;
  };
  EXPECT_TRUE(preview->fetch(QStringLiteral("704")));
  EXPECT_TRUE(preview->fetch(QStringLiteral("705")));
  EXPECT_TRUE(preview->fetch(QStringLiteral("706")));
  ASSERT_TRUE(waitForOutcomes(3));
  for (const Outcome& o : outcomes) {
    EXPECT_EQ(o.code, -1) << o.fileId.toStdString();
    EXPECT_FALSE(QFile::exists(preview->cacheFilePath(o.fileId)));
    // A broken-off download must not leave its partial file behind either.
    EXPECT_FALSE(QFile::exists(preview->cacheFilePath(o.fileId) + QStringLiteral(".part")));
  }
  // The two streams cut short are 705 and 706; the answer with status 500 has a plain body.
  EXPECT_TRUE(TestPeer::waitFor([&] { return peer.streamsCutShort() == 2; })) << "the 4 GB answer was read on";
}

TEST_F(DocPreviewTest, CraftedIdsStayInsideTheCacheFolder) {
  addDocument(QStringLiteral("/etc/x"));
  EXPECT_TRUE(preview->fetch(QStringLiteral("/etc/x")));
  ASSERT_TRUE(waitForOutcomes(1));
  // Each slash becomes an underscore, so "/etc/x" yields a plain file name inside the folder and
  // not an absolute path.
  EXPECT_EQ(outcomes[0].path, QDir(dir).filePath(QStringLiteral("_etc_x__preview.pdf")));
  EXPECT_EQ(QFileInfo(outcomes[0].path).absolutePath(), QFileInfo(dir).absoluteFilePath());
  // In the request the slashes are percent-encoded, which keeps the id in one segment.
  EXPECT_EQ(peer.requestsTo("/v1/files/preview/%2Fetc%2Fx").size(), 1);
}

TEST_F(DocPreviewTest, ResetSilencesRunningFetches) {
  addDocument(QStringLiteral("705"));
  EXPECT_TRUE(preview->fetch(QStringLiteral("705")));
  // Comes before any events are processed, so the first reply is still outstanding and arrives
  // after the reset.
  preview->reset();
  EXPECT_TRUE(preview->fetch(QStringLiteral("705"))) << "reset empties the in-flight set";
  ASSERT_TRUE(waitForOutcomes(1));
  const auto* manager = api->findChild<QNetworkAccessManager*>();
  // The first outcome may arrive while the other reply is still open. Waiting until none is left
  // makes sure the silenced reply was handled before the counts are checked.
  ASSERT_TRUE(TestPeer::waitFor([&] { return manager->findChildren<QNetworkReply*>().isEmpty(); }));
  EXPECT_EQ(outcomes.size(), 1);
  // Both fetches asked for the address, but only the one after the reset may download it.
  EXPECT_EQ(peer.requestsTo("/previews/705.pdf").size(), 1);
}

TEST_F(DocPreviewTest, EmptyIdsStartNothing) {
  EXPECT_FALSE(preview->fetch(QString()));
  EXPECT_TRUE(preview->cachedPath(QString()).isEmpty());
  // Relies on the client owning its network manager before any request is made, since the pointer
  // is used unchecked.
  EXPECT_TRUE(api->findChild<QNetworkAccessManager*>()->findChildren<QNetworkReply*>().isEmpty());
}

// The result is a kind and not a yes or no: 1 for PDF, 2 for the other document suffixes listed, 0
// for no preview. Only the last suffix counts, in either case, so "x.pdf.zip" gives 0, as does
// "pdf" without a dot.
TEST(IsPreviewableDocument, SortsBySuffix) {
  const struct {
    const char* name;
    int kind;
  } cases[] = {{"report.PDF", 1}, {"notes.DocX", 2}, {"a.b.rtf", 2}, {"deck.ppsx", 2}, {"sheet.ods", 2},
               {"a.txt", 0},      {"pdf", 0},        {"noext", 0},   {"trailing.", 0}, {"x.pdf.zip", 0}};
  for (const auto& c : cases) EXPECT_EQ(isPreviewableDocument(QString::fromUtf8(c.name)), c.kind) << c.name;
}

}  // namespace
}  // namespace pellumo::desktop
