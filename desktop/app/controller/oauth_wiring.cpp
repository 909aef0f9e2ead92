// Authorisation links and the consent dialog, the Me area's authorised apps and block list, and the
// service's announcements with their About dots and dialog.
#include <QDesktopServices>

#include "core/models/contact_book.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/external_links.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/channels/discover/discover_tab.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/items/message_links.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/api_client.h"
#include "desktop/host/engine_host.h"
#include "desktop/security/app_lock.h"
#include "desktop/settings/announcements.h"
#include "desktop/settings/oauth_client.h"
#include "desktop/settings/pages/about_page.h"
#include "desktop/settings/pages/announcements_dialog.h"
#include "desktop/settings/pages/block_list.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/settings/pages/me_side.h"
#include "desktop/settings/pages/oauth_dialog.h"
#include "desktop/settings/pages/oauth_grants_section.h"
#include "desktop/ui/i18n.h"
#include "core/store/message_store.h"

namespace pellumo::desktop {

namespace {

constexpr char kAnnounceSeenKey[] = "announce_seen_ms";

}  // namespace

AnnouncementsDialog* AppController::announcementsDialog() const { return announcementsDialog_.data(); }

BlockList* AppController::blockList() const { return blockList_.data(); }

void AppController::setupOAuthGrants() {
  if (!mainWindow() || !api_) return;
  if (!oauthClient_) oauthClient_ = std::make_unique<OAuthClient>(*api_);
  // A handler installed before the first sign-in (tests do) stays.
  if (!oauthLinkHandler) oauthLinkHandler = [this](const QUrl& url) {
    const std::optional<OAuthRequest> request = parseOAuthLink(url.toString(QUrl::FullyEncoded));
    if (!request) return false;
    openOAuthDialog(*request);
    return true;
  };
  MeDetail* detail = me_ ? me_->detail() : nullptr;
  if (detail) detail->setOAuthGrants(new OAuthGrantsSection(*oauthClient_, i18n_));
  if (DiscoverTab* discover = people_ ? people_->discoverTab() : nullptr)
    connect(discover, &DiscoverTab::oauthRequested, this, &AppController::openOAuthDialog);

  if (!detail) return;
  auto* list = new BlockList(*api_, i18n_);
  blockList_ = list;
  // Contacts by their remark, else their nickname; others through a look-up.
  list->nameResolver = [this](const QString& userId) -> QString {
    if (!titleCache()) return QString();
    const ContactEntry* entry = titleCache()->contactBook().find(userId.toStdString());
    return entry ? QString::fromStdString(entry->displayName()) : QString();
  };
  detail->setBlockList(list);
}

void AppController::openAppLink(const QString& link) {
  if (!mainWindow()) return;
  if (const std::optional<OAuthRequest> request = parseOAuthLink(link)) {
    if (oauthClient_) openOAuthDialog(*request);
    return;
  }
  if (people_) people_->openLink(QUrl(link));
}

void AppController::openOAuthDialog(const OAuthRequest& request) {
  if (!mainWindow() || !oauthClient_) return;
  if (isAppLocked()) {
    // Nothing opens above the lock screen; the newest request waits for the unlock.
    lockedOAuthRequest_ = request;
    connect(appLock_.get(), &AppLock::lockedChanged, this, &AppController::onOAuthLockChanged, Qt::UniqueConnection);
    return;
  }
  mainWindow()->showAndRaise();
  auto* dialog = new OAuthDialog(*oauthClient_, request, i18n_, mainWindow());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &OAuthDialog::openUrlRequested, this, &AppController::openOAuthUrl);
  // The authorised apps list the new grant at once, also while they are on screen.
  if (auto* grants = me_ && me_->detail() ? me_->detail()->findChild<OAuthGrantsSection*>() : nullptr)
    connect(dialog, &OAuthDialog::granted, grants, &OAuthGrantsSection::reload);
  hideWhileLocked(dialog);
  dialog->open();
}

void AppController::onOAuthLockChanged(bool locked) {
  if (locked || !lockedOAuthRequest_) return;
  const OAuthRequest request = *std::exchange(lockedOAuthRequest_, std::nullopt);
  openOAuthDialog(request);
}

void AppController::openOAuthUrl(const QUrl& url) {
  // The same rule as the dialog's, once more: only https, or http to this machine.
  if (!isOpenableExternalUrl(url)) return;
  if (externalUrlOpener) {
    externalUrlOpener(url);
    return;
  }
  openExternalUrl(url);
}

void AppController::setupAnnouncements() {
  announcements_.reset();
  if (!engineHost() || !api_) return;
  qint64 seen = 0;
  if (MessageStore* store = engineHost()->store()) {
    bool ok = false;
    seen = QString::fromStdString(store->meta(kAnnounceSeenKey)).toLongLong(&ok, 10);
    if (!ok) seen = 0;
  }
  announcements_ = std::make_unique<Announcements>(*api_, i18n_.language, seen, [this](qint64 ms) {
    if (engineHost() && engineHost()->store()) engineHost()->store()->setMeta(kAnnounceSeenKey, std::to_string(ms));
  });
  Announcements* service = announcements_.get();
  connect(engineHost(), &EngineHost::notified, service, &Announcements::onPush);
  connect(service, &Announcements::badgeChanged, this, [this] {
    if (!mainWindow() || !announcements_ || !me_) return;
    const bool unread = announcements_->hasUnread();
    if (MeDetail* detail = me_->detail()) detail->aboutPage()->setAnnouncementsDot(unread);
    if (MeSide* side = me_->side()) side->setAboutDot(unread);
  });
  if (MeDetail* detail = me_ ? me_->detail() : nullptr)
    connect(detail->aboutPage(), &AboutPage::announcementsRequested, this, &AppController::showAnnouncements);
  service->load();
}

void AppController::teardownAnnouncements() {
  delete announcementsDialog_.data();
  announcementsDialog_.clear();
  delete blockList_.data();
  blockList_.clear();
  announcements_.reset();
  lockedOAuthRequest_.reset();
}

void AppController::showAnnouncements() {
  if (!announcements_ || !mainWindow()) return;
  if (!announcementsDialog_) {
    auto* dialog = new AnnouncementsDialog(*announcements_, i18n_, mainWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &AnnouncementsDialog::linkActivated, this, [this](const QString& url) {
      if (chatBinder()) chatBinder()->messageLinks().openLink(url);
    });
    announcementsDialog_ = dialog;
    hideWhileLocked(dialog);
  }
  announcementsDialog_->show();
  announcementsDialog_->raise();
  announcementsDialog_->activateWindow();
}

}  // namespace pellumo::desktop
