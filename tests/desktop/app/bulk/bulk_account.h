// A signed-in account of the real controller against the local peer, without a test framework, so
// that the bulk sweep's test and its benchmark drive every list the same way. The peer answers as
// the page sweep's account does (tests/desktop/app/fit/fit_account.h); a list's row replaces some
// answers by long ones, fixed or computed per request (a page of a paged list).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "desktop/host/credential_store.h"
#include "desktop/ui/i18n.h"
#include "tests/desktop/remote/test_signer.h"
#include "tests/support/frame_peer.h"
#include "tests/support/test_peer.h"

class QNetworkAccessManager;

namespace pellumo::desktop {

class ApiClient;
class AppController;
class MainWindow;
class StartupResources;
class ThemeController;

namespace test {

class BulkAccount {
 public:
  using Responder = std::function<testing::PeerResponse(const testing::PeerRequest&)>;

  BulkAccount();
  ~BulkAccount();
  BulkAccount(const BulkAccount&) = delete;
  BulkAccount& operator=(const BulkAccount&) = delete;

  [[nodiscard]] bool ready() const { return ready_; }

  // The data of a successful answer to "METHOD /path" (the query left out).
  void answer(const QByteArray& methodAndPath, const QByteArray& data);
  // An answer made per request, for answers that depend on the query (the pages of a list).
  void respond(const QByteArray& methodAndPath, Responder responder);

  // What a row made before sign-in for later (a frame to push): made outside what is measured, as
  // the peer takes it, so that nothing of it is copied in a measured turn.
  void prepare(const QByteArray& bytes) { prepared_ = bytes.toStdString(); }
  [[nodiscard]] const std::string& prepared() const { return prepared_; }

  // The start-up resources made beside the controller, as the program's entry makes them (the
  // remote configuration, the resource packs), trusting `signer`: asked before signIn.
  void useStartupResources() { withResources_ = true; }
  [[nodiscard]] StartupResources* resources() const { return resources_.get(); }

  // A controller over the saved session, until the main window shows and the engine is online.
  [[nodiscard]] bool signIn();
  // Runs at the end of the turn that made the main window (before the lists come in).
  std::function<void()> entered;
  // Leaves the program as quitting does: the controller and everything it made go.
  void signOut();

  // Until the program has the answers to every request for a path starting with one of `paths`,
  // and none for them came for `quietMs`; false when that never happened within `timeoutMs`.
  [[nodiscard]] bool waitAnswered(const QList<QByteArray>& paths, int quietMs = 400, int timeoutMs = 60000);
  // Requests the peer received for a path starting with `prefix`.
  [[nodiscard]] int requestsTo(const QByteArray& prefix) const;
  // User records asked for by id (GET /v1/users/<id>, not the account's own): the names asked.
  [[nodiscard]] int userLookups() const;

  [[nodiscard]] AppController* app() const { return controller_.get(); }
  [[nodiscard]] MainWindow* window() const;
  [[nodiscard]] const I18n& texts() const { return i18n_; }

  // Turns of the event loop for `ms`, and the posted layouts and deletions done.
  static void settle(int ms = 0);

  testing::TestPeer peer;
  testing::FramePeer frames{&peer};
  // Signs what the rows serve as signed documents (the remote configuration, pack lists).
  TestSigner signer;

 private:
  void countAnswer(const QByteArray& path);
  void countAnswersOf(QObject* client);

  QTemporaryDir dir_;
  std::unique_ptr<CredentialStore> credentials_;
  I18n i18n_;
  QHash<QByteArray, QByteArray> replies_;
  QHash<QByteArray, testing::PeerResponse> enveloped_;
  QHash<QByteArray, Responder> responders_;
  bool withResources_ = false;
  std::unique_ptr<ThemeController> theme_;
  std::unique_ptr<ApiClient> startupApi_;
  std::unique_ptr<StartupResources> resources_;
  std::unique_ptr<AppController> controller_;
  QHash<QByteArray, int> answered_;  // answers the program read, by path
  std::string prepared_;
  bool ready_ = false;
};

}  // namespace test
}  // namespace pellumo::desktop
