// Authorisation links and the consent dialog, the Me area's authorised apps and block list, and the
// service's announcements with their About dots and dialog.
#include "desktop/app/controller/oauth_wiring.h"

#include <QUrl>

#include <utility>

#include "core/models/contact_book.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/external_links.h"
#include "desktop/app/controller/lock_wiring.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/channels/discover/discover_tab.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/items/message_links.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/api_client.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/window/main_window.h"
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
#include "desktop/ui/link_notice.h"
#include "desktop/ui/window_placement.h"

namespace pellumo::desktop {

namespace {

// Meta entry of the message store that keeps how far the announcements were seen, as milliseconds
// in decimal text. setupAnnouncements reads it once and the callback given to Announcements writes
// it; both must use the same key, or the seen time starts from 0 at each launch.
constexpr char kAnnounceSeenKey[] = "announce_seen_ms";

}  // namespace

OAuthWiring::OAuthWiring(Account& account, const ControllerSeams& seams, OAuthClient& client, LockWiring& locks,
                         PeopleWiring* people, MeWiring* me)
    : account_(account), seams_(seams), client_(client), locks_(locks), people_(people), me_(me) {
  setupOAuthGrants();
  setupAnnouncements();
}

// The dialog holds a reference to *announcements_, so it goes before the service. The block list's
// name resolver captures this wiring, so the list may not stay behind either. Both are weak
// pointers: one that was already destroyed reads null, and deleting null does nothing.
OAuthWiring::~OAuthWiring() {
  delete announcementsDialog_.data();
  announcementsDialog_.clear();
  delete blockList_.data();
  blockList_.clear();
  announcements_.reset();
  lockedOAuthRequest_.reset();
}

AnnouncementsDialog* OAuthWiring::announcementsDialog() const { return announcementsDialog_.data(); }

BlockList* OAuthWiring::blockList() const { return blockList_.data(); }

void OAuthWiring::setupOAuthGrants() {
  if (!account_.mainWindow()) return;
  if (DiscoverTab* discover = people_ ? people_->discoverTab() : nullptr)
    connect(discover, &DiscoverTab::oauthRequested, this, &OAuthWiring::openOAuthDialog);
  // The Me pane is made when it first shows: its two sections come with it.
  if (me_) me_->whenBuilt(this, [this] { addMeSections(); });
}

// Runs from the whenBuilt callback and asks for the pane again instead of relying on it, so a call
// without a built pane does nothing.
void OAuthWiring::addMeSections() {
  MeDetail* detail = me_ ? me_->builtDetail() : nullptr;
  if (!detail) return;
  detail->setOAuthGrants(new OAuthGrantsSection(client_, account_.i18n()));
  auto* list = new BlockList(account_.api(), account_.i18n());
  blockList_ = list;
  // Contacts by their remark, else their nickname; others through a look-up.
  list->nameResolver = [this](const QString& userId) -> QString {
    TitleCache* titles = account_.titleCache();
    // An empty name is the answer both without a title cache and for a user who is not in the
    // contact book.
    if (!titles) return QString();
    const ContactEntry* entry = titles->contactBook().find(userId.toStdString());
    return entry ? QString::fromStdString(entry->displayName()) : QString();
  };
  detail->setBlockList(list);
}

// The link is parsed in its fully encoded form because the default text of a QUrl decodes some
// percent escapes, which could change a parameter's value. True means that the link was
// recognised, not that a dialog is showing: the request may be waiting for the unlock.
bool OAuthWiring::takeLink(const QUrl& url) {
  const std::optional<OAuthRequest> request = parseOAuthLink(url.toString(QUrl::FullyEncoded));
  if (!request) return false;
  openOAuthDialog(*request);
  return true;
}

void OAuthWiring::openAppLink(const QString& link) {
  if (!account_.mainWindow()) return;
  if (const std::optional<OAuthRequest> request = parseOAuthLink(link)) {
    openOAuthDialog(*request);
    return;
  }
  // The result is not needed: PeopleWiring::openLink itself tells the user when the text is no
  // join link.
  if (people_) people_->openLink(QUrl(link));
}

// A request takes one of two ways: while the app is locked it is stored and onOAuthLockChanged
// brings it back here, otherwise it gets a dialog of its own. Without a main window it is dropped.
void OAuthWiring::openOAuthDialog(const OAuthRequest& request) {
  MainWindow* window = account_.mainWindow();
  if (!window) return;
  if (locks_.isAppLocked()) {
    // Nothing opens above the lock screen; the newest request waits for the unlock.
    lockedOAuthRequest_ = request;
    // Several requests may arrive during one lock; the unique connection keeps them from adding a
    // slot call each. It works only with a member function, not with a lambda. The connection
    // stays after the unlock, where the empty request makes the slot return early.
    connect(locks_.appLock(), &AppLock::lockedChanged, this, &OAuthWiring::onOAuthLockChanged, Qt::UniqueConnection);
    return;
  }
  window->showAndRaise();
  auto* dialog = new OAuthDialog(client_, request, account_.i18n(), window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &OAuthDialog::openUrlRequested, this, &OAuthWiring::openOAuthUrl);
  // The authorised apps list the new grant at once, also while they are on screen.
  if (auto* grants = me_ && me_->builtDetail() ? me_->builtDetail()->findChild<OAuthGrantsSection*>() : nullptr)
    connect(dialog, &OAuthDialog::granted, grants, &OAuthGrantsSection::reload);
  // Covers the other order, where the lock comes while the dialog is already open.
  locks_.hideWhileLocked(dialog);
  // Over the main window, also when it was hidden until now, at its laid-out size.
  placeOnFirstShow(dialog);
  // open() returns at once, so the outcome arrives through the signals connected above, which
  // therefore have to be in place by now.
  dialog->open();
}

void OAuthWiring::onOAuthLockChanged(bool locked) {
  if (locked || !lockedOAuthRequest_) return;
  // The request is taken out before the dialog opens, so a later unlock cannot open it twice. The
  // local copy also matters: openOAuthDialog may assign lockedOAuthRequest_ again, and must not do
  // so from a reference to that same member.
  const OAuthRequest request = *std::exchange(lockedOAuthRequest_, std::nullopt);
  openOAuthDialog(request);
}

void OAuthWiring::openOAuthUrl(const QUrl& url) {
  // The same rule as the dialog's, once more: only https, or http to this machine.
  if (!isOpenableExternalUrl(url)) return;
  // The application that asked waits for the browser: without one the user learns why nothing came.
  const auto tell = [this] {
    // The window is looked up when the failure is reported, which may be after it has gone.
    if (account_.mainWindow()) showLinkNotice(account_.mainWindow(), account_.i18n(), QStringLiteral("common.browser_failed"));
  };
  // A replaced opener answers at once with true or false; the ordinary way is handed the notice to
  // call itself.
  if (seams_.externalUrlOpener) {
    if (!seams_.externalUrlOpener(url)) tell();
    return;
  }
  openExternalUrl(url, this, tell);
}

void OAuthWiring::setupAnnouncements() {
  EngineHost* host = account_.engineHost();
  if (!host) return;
  qint64 seen = 0;
  if (MessageStore* store = host->store()) {
    bool ok = false;
    seen = QString::fromStdString(store->meta(kAnnounceSeenKey)).toLongLong(&ok, 10);
    // Text that is not a whole number, such as "12x", counts as nothing seen yet.
    if (!ok) seen = 0;
  }
  // The store is looked up at each write, since the one read above may no longer exist. Decimal
  // text from std::to_string matches the base 10 used for reading.
  announcements_ = std::make_unique<Announcements>(account_.api(), account_.i18n().language, seen, [this](qint64 ms) {
    MessageStore* store = account_.engineHost() ? account_.engineHost()->store() : nullptr;
    if (store) store->setMeta(kAnnounceSeenKey, std::to_string(ms));
  });
  Announcements* service = announcements_.get();
  connect(host, &EngineHost::notified, service, &Announcements::onPush);
  connect(service, &Announcements::badgeChanged, this, &OAuthWiring::showAnnouncementsDot);
  if (me_) {
    // The pages made later learn the dot as it stands then.
    me_->whenBuilt(this, [this] {
      MeDetail* detail = me_ ? me_->builtDetail() : nullptr;
      if (!detail) return;
      connect(detail->aboutPage(), &AboutPage::announcementsRequested, this, &OAuthWiring::showAnnouncements);
      showAnnouncementsDot();
    });
  }
  // Loading comes last, so that a badge change it causes finds the dots already connected.
  service->load();
}

// The detail page and the side list are tested separately because either may exist without the
// other; whenBuilt calls this again for changes that came before the pane.
void OAuthWiring::showAnnouncementsDot() {
  if (!account_.mainWindow() || !announcements_ || !me_) return;
  const bool unread = announcements_->hasUnread();
  if (MeDetail* detail = me_->builtDetail()) detail->aboutPage()->setAnnouncementsDot(unread);
  if (MeSide* side = me_->builtSide()) side->setAboutDot(unread);
}

void OAuthWiring::showAnnouncements() {
  MainWindow* window = account_.mainWindow();
  if (!announcements_ || !window) return;
  // An open dialog is used again. Closing deletes it, the weak pointer turns null, and the next
  // call builds a fresh one.
  if (!announcementsDialog_) {
    auto* dialog = new AnnouncementsDialog(*announcements_, account_.i18n(), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &AnnouncementsDialog::linkActivated, this, [this, dialog](const QString& url) {
      if (!account_.chatBinder()) return;
      const I18n& i18n = account_.i18n();
      const MessageLinks::Outcome outcome = account_.chatBinder()->messageLinks().openLink(
          url, dialog, [dialog, &i18n] { showLinkNotice(dialog, i18n, QStringLiteral("common.browser_failed")); });
      // An invalid link is known from the returned outcome, while a browser that does not open is
      // reported through the callback.
      if (outcome == MessageLinks::Outcome::Invalid) showLinkNotice(dialog, i18n, QStringLiteral("channel.invite_invalid"));
    });
    announcementsDialog_ = dialog;
    locks_.hideWhileLocked(dialog);
  }
  announcementsDialog_->show();
  announcementsDialog_->raise();
  announcementsDialog_->activateWindow();
}

}  // namespace pellumo::desktop
