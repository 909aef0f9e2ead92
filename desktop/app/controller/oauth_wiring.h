// The account's authorisation side and announcements: authorisation links and the consent dialog,
// the Me area's authorised apps and block list, and the service's announcements with their About
// dots and dialog. A request that arrives while the app is locked waits for the unlock (only the
// newest is kept). The consent client outlives the account: the controller lends it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "desktop/settings/oauth_request.h"

class QUrl;

namespace pellumo::desktop {

class Account;
class Announcements;
class AnnouncementsDialog;
class BlockList;
class LockWiring;
class MeWiring;
class OAuthClient;
class PeopleWiring;
struct ControllerSeams;

class OAuthWiring : public QObject {
  Q_OBJECT

 public:
  // Made once the Me area and discover exist (either wiring may be null); loads the announcements.
  OAuthWiring(Account& account, const ControllerSeams& seams, OAuthClient& client, LockWiring& locks,
              PeopleWiring* people, MeWiring* me);
  ~OAuthWiring() override;
  OAuthWiring(const OAuthWiring&) = delete;
  OAuthWiring& operator=(const OAuthWiring&) = delete;

  // An authorisation link opens the consent dialog and is taken (true); any other is not.
  bool takeLink(const QUrl& url);
  // A link a chat message asked to open: authorisation links here, invite links through discover.
  void openAppLink(const QString& link);
  void openOAuthDialog(const OAuthRequest& request);
  // Sends the consent result to the browser, when it is an address the browser may open.
  void openOAuthUrl(const QUrl& url);
  void showAnnouncements();

  [[nodiscard]] Announcements* announcements() const { return announcements_.get(); }
  [[nodiscard]] AnnouncementsDialog* announcementsDialog() const;
  [[nodiscard]] BlockList* blockList() const;

 private:
  void setupOAuthGrants();
  // The authorised apps and the block list in the Me pane, once it is made.
  void addMeSections();
  void setupAnnouncements();
  void showAnnouncementsDot();
  void onOAuthLockChanged(bool locked);

  Account& account_;
  const ControllerSeams& seams_;
  OAuthClient& client_;
  LockWiring& locks_;
  PeopleWiring* people_ = nullptr;
  MeWiring* me_ = nullptr;
  std::unique_ptr<Announcements> announcements_;
  QPointer<AnnouncementsDialog> announcementsDialog_;
  QPointer<BlockList> blockList_;
  std::optional<OAuthRequest> lockedOAuthRequest_;
};

}  // namespace pellumo::desktop
