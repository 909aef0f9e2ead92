/*
 * Runs the contacts and discover tabs of an account: it owns the services for friend requests,
 * channel search and discover links, and places the pages that show them in the main window's
 * stacks. The constructor makes the services first, then the helpers that reach pages and
 * neighbours through hooks, then the pages, and loads the friend requests last. A selection in the
 * contact list picks a page of the contacts stack, while changes of the title cache and of the
 * friend requests flow back into the lists, badges and the detail page. New groups and channels
 * end in a refresh of lists and titles and an opened conversation. The destructor removes the
 * pages before the services they point to.
 */
#include "desktop/app/controller/people_wiring.h"

#include <QAbstractButton>
#include <QJsonObject>
#include <QStackedWidget>
#include <QToolButton>

#include <memory>
#include <utility>
#include <vector>

#include "desktop/app/controller/account.h"
#include "desktop/app/controller/avatar_video_wiring.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/moments_wiring.h"
#include "desktop/app/shell/message_notifications.h"
#include "desktop/auth/session.h"
#include "desktop/ui/avatar_video_view.h"
#include "desktop/channels/channel_creation_flow.h"
#include "desktop/channels/discover/channel_search.h"
#include "desktop/channels/discover/channel_search_page.h"
#include "desktop/channels/discover/discover_links.h"
#include "desktop/channels/invite/channel_invite_link.h"
#include "desktop/channels/discover/discover_side.h"
#include "desktop/channels/discover/discover_tab.h"
#include "desktop/chat/dialogs/report_rules.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/contacts/contact_actions.h"
#include "desktop/contacts/contact_detail.h"
#include "desktop/contacts/contact_list.h"
#include "desktop/contacts/contact_manager_window.h"
#include "desktop/contacts/friend_batch.h"
#include "desktop/contacts/friend_requests.h"
#include "desktop/contacts/my_profile_card.h"
#include "desktop/contacts/new_friends_panel.h"
#include "desktop/directory/avatar_images.h"
#include "desktop/directory/my_profile.h"
#include "desktop/directory/title_cache.h"
#include "desktop/groups/group_chat_creation.h"
#include "desktop/groups/group_manager.h"
#include "desktop/groups/group_records.h"
#include "desktop/groups/invite/group_invite_links.h"
#include "desktop/groups/panel/group_member_rules.h"
#include "desktop/host/api_client.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/window/main_window.h"
#include "desktop/settings/oauth_request.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/link_notice.h"

namespace pellumo::desktop {

namespace {

// Positions in the main window's contacts stack, as showContactsPage takes them. Page 0 is the
// fallback in this code when there is no contact to show.
constexpr int kDetailPage = 1;
constexpr int kNewFriendsPage = 2;
// Stands in the contact list where a user id would otherwise be, so onContactSelected must test
// for it before it searches the contact book.
const char kNewFriendsId[] = "new_friends";

// Each host gets one view, found again among its children on the next call. An empty path creates
// no view, but it is still passed to an existing one, which would otherwise keep the previous
// contact's video.
void playAvatarVideo(QWidget* host, const QString& path) {
  auto* view = host->findChild<AvatarVideoView*>();
  if (view == nullptr) {
    if (path.isEmpty()) return;
    view = new AvatarVideoView(host, 8);
  }
  view->setVideo(path);
}

}  // namespace

PeopleWiring::PeopleWiring(Account& account, Neighbours neighbours)
    : account_(account), neighbours_(std::move(neighbours)) {
  friendRequests_ = std::make_unique<FriendRequests>(account_.api(), nullptr);
  channelSearch_ = std::make_unique<ChannelSearch>(account_.api());
  discoverLinks_ = std::make_unique<DiscoverLinks>(account_.api());

  // The hooks read the pages and the neighbours at the time of the call, since the pages are made
  // further down and may be destroyed earlier than the helpers. Pointers stored here would be null
  // or stale.
  FriendBatch::Hooks batchHooks;
  batchHooks.window = [this] { return manager_.data(); };
  batchHooks.refreshTitles = [this] { refreshListsAndTitles(); };
  friendBatch_ = new FriendBatch(account_.api(), std::move(batchHooks), this);

  ContactActions::Hooks hooks;
  hooks.detail = [this] { return detail_.data(); };
  hooks.refreshTitles = [this] {
    if (account_.titleCache()) account_.titleCache()->refresh();
  };
  hooks.ownUserId = [this] { return account_.selfId(); };
  hooks.loadAlbumPreview = [this](const QString& userId) {
    if (MomentsWiring* moments = neighbours_.moments ? neighbours_.moments() : nullptr)
      moments->loadContactAlbumPreview(userId);
  };
  hooks.trackAvatarVideo = [this](const QString& userId, const QString& videoId) {
    if (AvatarVideoWiring* videos = avatarVideos()) videos->trackAvatarVideo(userId, videoId);
  };
  hooks.fetchAvatarVideo = [this](const QString& videoId, std::function<void(const QString&)> done) {
    AvatarVideoWiring* videos = avatarVideos();
    // Without the avatar video wiring the callback is dropped and never runs.
    if (videos) videos->fetchAvatarVideo(videoId, detail_.data(), std::move(done));
  };
  hooks.showMyProfileCard = [this] { showMyProfileCard(); };
  hooks.findContact = [this](const QString& userId) -> const ContactEntry* {
    // The entry lies in the title cache's contact book, so a caller uses it at once and does not
    // keep it across a refresh.
    return account_.titleCache() ? account_.titleCache()->contactBook().find(userId.toStdString()) : nullptr;
  };
  hooks.groupAllowsAdd = [this](const QString& convId, std::function<void(bool, bool)> done) {
    groupAllowsAdd(convId, std::move(done));
  };
  hooks.openChatWithUser = [this](const QString& userId) { openChatWithUser(userId); };
  hooks.showNewFriends = [this](const FoundUser& user) { showNewFriends(user); };
  hooks.cardParent = [this]() -> QWidget* { return account_.mainWindow(); };
  hooks.reportUser = [this](const QString& userId) {
    if (ChatWiring* chats = neighbours_.chats)
      chats->startReport(ReportTarget{QStringLiteral("user"), userId, {}}, detail_.data());
  };
  actions_ = new ContactActions(account_.api(), friendRequests_.get(), account_.i18n(), std::move(hooks), this);

  connect(friendRequests_.get(), &FriendRequests::changed, this, &PeopleWiring::onFriendRequestsChanged);
  connect(channelSearch_.get(), &ChannelSearch::subscribed, this, [this] { refreshListsAndTitles(); });
  if (account_.titleCache()) connect(account_.titleCache(), &TitleCache::changed, this, &PeopleWiring::refreshContactList);

  // Without a main window no page is made; the services still work, and the refreshes below skip
  // what is absent.
  if (MainWindow* window = account_.mainWindow()) {
    buildContacts(*window);
    buildDiscover(*window);
    connectWindow(*window);
  }
  // The title cache may have been filled before its signal was connected, so the first state is
  // fetched by hand. The friend requests likewise set their badge once before the load brings an
  // answer.
  refreshContactList();
  onFriendRequestsChanged();
  friendRequests_->load();
}

PeopleWiring::~PeopleWiring() {
  if (MainWindow* window = account_.mainWindow()) {
    // Both are plain functions that capture this wiring, not signal connections that Qt would cut,
    // so the window must not keep them.
    window->tabShown = nullptr;
    window->profileCardOpener = nullptr;
  }
  // These pages hold the services by plain pointer: they go first.
  delete newFriends_.data();
  // A page that the main window has already destroyed reads null here, and its delete does
  // nothing.
  delete discoverPage_.data();
  delete discoverSide_.data();
  delete discoverTab_.data();
}

// ---- building ----

void PeopleWiring::buildContacts(MainWindow& window) {
  const I18n& i18n = account_.i18n();
  contactList_ = new ContactList(i18n, window.sideStack());
  detail_ = new ContactDetail(i18n, window.contactsStack());
  detail_->setAvatarVideoHook(&playAvatarVideo);
  newFriends_ = new NewFriendsPanel(friendRequests_.get(), i18n, ownNickname(), window.contactsStack());
  // kDetailPage and kNewFriendsPage depend on where the window places the last two of these in its
  // stack; a change of that order needs a change of the constants.
  window.setContactsPages(contactList_, detail_, newFriends_);
  window.ensureSideMinWidth(contactList_->preferredWidth());

  connect(contactList_, &ContactList::contactSelected, this, &PeopleWiring::onContactSelected);
  connect(contactList_, &ContactList::conversationActivated, this, &PeopleWiring::openConversation);
  connect(contactList_, &ContactList::manageRequested, this, &PeopleWiring::openContactManager);
  connect(detail_, &ContactDetail::sendMessageRequested, this, &PeopleWiring::openChatWithUser);
  connect(newFriends_, &NewFriendsPanel::sendMessageRequested, this, &PeopleWiring::openChatWithUser);
  // The constructor makes actions_ before it builds the pages, and this call relies on that.
  actions_->connectDetail(detail_);
}

void PeopleWiring::buildDiscover(MainWindow& window) {
  // The tab keeps the wiring of its two pages; the window's stacks hold the pages themselves.
  discoverTab_ = new DiscoverTab(channelSearch_.get(), account_.i18n(), &window);
  // The tab is a child of the window without a place in its layout. Left unhidden, it would appear
  // on top of the window's content when the window shows.
  discoverTab_->hide();
  // The two pages are remembered on their own because they move into the window's stacks and the
  // destructor deletes them one by one.
  discoverSide_ = discoverTab_->side();
  discoverPage_ = discoverTab_->page();
  window.setDiscoverPages(discoverTab_->side(), discoverTab_->page());
  discoverTab_->setDiscoverLinks(discoverLinks_.get());
  connect(discoverTab_, &DiscoverTab::conversationRequested, this, &PeopleWiring::openConversation);
}

void PeopleWiring::connectWindow(MainWindow& window) {
  connect(&window, &MainWindow::contactShown, actions_, &ContactActions::loadContactProfile);
  connect(&window, &MainWindow::newFriendsOpened, this, &PeopleWiring::onNewFriendsOpened);
  // The contact manager forwards its own tag and delete requests to these window signals, so both
  // ways end in the same FriendBatch.
  connect(&window, &MainWindow::friendTagsRequested, friendBatch_, &FriendBatch::requestTags);
  connect(&window, &MainWindow::friendDeleteRequested, friendBatch_, &FriendBatch::requestDelete);
  // The menu's way names no preset peer, so the lambda calls with the default argument.
  connect(&window, &MainWindow::createGroupRequested, this, [this] { createGroupChat(); });
  connect(&window, &MainWindow::createChannelRequested, this, &PeopleWiring::createChannel);
  window.tabShown = [this](int navId) {
    if (navId == MainWindow::NavDiscover && discoverTab_) discoverTab_->showTab();
  };
  // The widget that was clicked plays no part: the card always belongs to the account itself and
  // stands next to the navigation avatar.
  window.profileCardOpener = [this](QWidget*) { showMyProfileCard(); };
}

// ---- contacts tab ----

void PeopleWiring::onContactSelected(const QString& id) {
  MainWindow* window = account_.mainWindow();
  if (window == nullptr) return;
  if (id == QLatin1String(kNewFriendsId)) {
    window->showContactsPage(newFriends_ ? kNewFriendsPage : 0);
    return;
  }
  const ContactEntry* entry =
      account_.titleCache() ? account_.titleCache()->contactBook().find(id.toStdString()) : nullptr;
  // An id that is not in the contact book, or a missing title cache, shows the fallback page and
  // not the contact shown before.
  if (entry == nullptr || detail_ == nullptr) {
    window->showContactsPage(0);
    return;
  }
  // The page is filled before it is shown, so the previous contact does not flash up.
  detail_->setFriend(*entry);
  window->showContactsPage(kDetailPage, id);
}

void PeopleWiring::showContact(const QString& userId) {
  MainWindow* window = account_.mainWindow();
  if (window == nullptr) return;
  window->showContactsTab();
  if (contactList_) contactList_->selectContact(userId);
  // The page is opened directly and not left to the list's signal, so it also changes when the
  // list is gone. The id may be kNewFriendsId as well as a user id.
  onContactSelected(userId);
}

void PeopleWiring::showNewFriends(const FoundUser& user) {
  MainWindow* window = account_.mainWindow();
  if (window == nullptr || newFriends_ == nullptr) return;
  window->showAndRaise();
  // Going through showContact keeps the marked row of the list and the visible page in step; the
  // found user is handed over only once the panel is in front.
  showContact(QString::fromLatin1(kNewFriendsId));
  newFriends_->showFoundUser(user);
}

void PeopleWiring::onNewFriendsOpened() {
  if (contactList_) contactList_->selectContact(QString::fromLatin1(kNewFriendsId));
  if (newFriends_) newFriends_->focusSearch();
  const FriendRequest latest = friendRequests_->latestUnseen();
  // A creation time is marked, not a set of ids: if the latest unseen request was created at 3000,
  // then 3000 is what goes to markSeen. An empty id means that nothing is unseen, and the seen
  // time stays.
  if (!latest.id.isEmpty()) friendRequests_->markSeen(latest.createdMs);
}

void PeopleWiring::onFriendRequestsChanged() {
  const int unseen = friendRequests_->unseenCount();
  if (contactList_) contactList_->setNewFriendsBadge(unseen);
  if (account_.mainWindow()) account_.mainWindow()->setNavBadge(MainWindow::NavContacts, unseen);
  // The badges above follow the count at once, but nothing is handed on before the seen time is
  // known, since old requests could then pass for new ones.
  if (!friendRequests_->seenKnown()) return;
  // Only the unseen ones may be announced: a list whose requests were all seen hands over nothing.
  QList<FriendRequestEntry> entries;
  if (unseen > 0) {
    entries.reserve(unseen);
    for (const FriendRequest& request : friendRequests_->requests()) {
      if (friendRequests_->isUnseen(request))
        entries.append(FriendRequestEntry{request.id, request.status, request.createdMs, request.fromNickname});
    }
  }
  // The call is made with an empty list too, so the receiver still learns the seen time. With five
  // requests of which two are unseen, it gets two entries.
  if (neighbours_.friendRequestsLoaded) neighbours_.friendRequestsLoaded(entries, friendRequests_->seenMs());
}

void PeopleWiring::refreshContactList() {
  if (!account_.titleCache()) return;
  const ContactBook& book = account_.titleCache()->contactBook();
  // Most changes are names arriving: the friends go to the lists only when they may differ, where
  // comparing 100,000 of them on every name was a pass over the list each.
  const quint64 revision = account_.titleCache()->contactsRevision();
  // With revision 7 shown, an arriving name that leaves it at 7 skips the friends, and a step to 8
  // hands them over once. Any difference counts, not only a higher number.
  const bool friendsChanged = revision != shownContactsRevision_;
  shownContactsRevision_ = revision;
  if (contactList_) {
    if (friendsChanged) contactList_->setContacts(account_.titleCache()->sharedContactBook());
    // The groups and channels too, only when they may differ: not on every name that arrives.
    const quint64 lists = account_.titleCache()->listsRevision();
    // This counter is separate from the one for friends, so a new group does not set all contacts
    // again, and a new friend does not rebuild the group rows.
    if (lists != shownListsRevision_) {
      shownListsRevision_ = lists;
      contactList_->setGroupsAndChannels(account_.titleCache()->groupRows(), account_.titleCache()->channelRows());
    }
  }
  // A manager window that is not open yet misses nothing, because openContactManager gives it the
  // whole contact book when it is made.
  if (manager_ && friendsChanged) manager_->setContacts(book);
  MainWindow* window = account_.mainWindow();
  if (window == nullptr || detail_ == nullptr || detail_->userId().isEmpty()) return;
  // A detail page that is not in front is left alone: onContactSelected fills it anew before it
  // shows again. The visible one is updated on every change, even when the friends' revision is
  // the same.
  if (window->contactsStack()->currentWidget() != detail_.data()) return;
  if (const ContactEntry* entry = book.find(detail_->userId().toStdString())) {
    detail_->setFriend(*entry);
    return;
  }
  // The shown person is no longer in the contact book, for example after a deletion, so the page
  // must not stay.
  window->showContactsPage(0);
}

void PeopleWiring::openContactManager() {
  MainWindow* window = account_.mainWindow();
  if (window == nullptr) return;
  if (manager_ == nullptr) {
    manager_ = new ContactManagerWindow(account_.i18n(), window);
    // The first fill has to happen here, since refreshContactList passes the friends on only when
    // their revision changes.
    if (account_.titleCache()) manager_->setContacts(account_.titleCache()->contactBook());
    connect(manager_, &ContactManagerWindow::contactActivated, this, [this](const QString& userId) {
      // The contact is chosen first and the main window raised afterwards, so it comes to the
      // front with the right page.
      showContact(userId);
      if (account_.mainWindow()) account_.mainWindow()->showAndRaise();
    });
    connect(manager_, &ContactManagerWindow::friendTagsRequested, window, &MainWindow::friendTagsRequested);
    connect(manager_, &ContactManagerWindow::friendDeleteRequested, window, &MainWindow::friendDeleteRequested);
  }
  desktop::showAndRaise(manager_);
}

void PeopleWiring::showMyProfileCard() {
  MainWindow* window = account_.mainWindow();
  if (window == nullptr || !account_.myProfile()) return;
  // The card is made once and kept, while its content is set again on every opening below, so a
  // changed nickname or avatar shows the next time.
  if (myCard_ == nullptr) {
    myCard_ = new MyProfileCard(account_.i18n(), window);
    connect(myCard_, &MyProfileCard::profileRequested, window, &MainWindow::showMePages);
    connect(myCard_, &MyProfileCard::momentsRequested, window, &MainWindow::showMomentsPage);
  }
  const OwnProfile& profile = account_.myProfile()->profile();
  QString name = profile.nickname.trimmed();
  // A nickname of spaces only is empty after trimming, and the window's own name takes its place.
  if (name.isEmpty()) name = window->selfName();
  const QString ownerId = account_.selfId();
  QPixmap avatar;
  if (!ownerId.isEmpty()) avatar = AvatarImages::instance()->avatar(ownerId, 64, window->devicePixelRatioF(), 8);
  myCard_->setProfile(avatar, name, profile.username, profile.region);
  myCard_->popupNextTo(window->navAvatar());
}

void PeopleWiring::openAvatarProfile(const QString& convId, const QString& userId) {
  if (!account_.mainWindow()) return;
  actions_->openAvatarProfile(convId, userId);
}

void PeopleWiring::groupAllowsAdd(const QString& convId, std::function<void(bool loaded, bool canAdd)> done) {
  // Each question gets a GroupManager of its own, which lives until the first usable answer.
  auto* manager = new GroupManager(account_.api(), convId, account_.selfId(), this);
  auto finish = [manager, done = std::move(done)](bool loaded, bool canAdd) {
    // Cutting the connections first makes sure that `done` runs only once, even if the manager
    // signals again. The deletion is deferred because this code runs inside one of the manager's
    // own signals.
    manager->disconnect();
    manager->deleteLater();
    done(loaded, canAdd);
  };
  connect(manager, &GroupManager::changed, this, [manager, finish] {
    // The member list may answer first: the rule and the own role come with the group's information.
    if (manager->info().convId.isEmpty()) return;
    // A group whose settings lack the entry counts as not forbidding it. The final answer also
    // depends on the own role, which groupAllowsAddFriend weighs.
    const bool forbid = manager->info().settings.value(QStringLiteral("forbid_add_friend")).toBool(false);
    finish(true, groupAllowsAddFriend(manager->info().myRole, forbid, false));
  });
  // A failed load and a vanished group both answer loaded = false, which lets the caller tell
  // "unknown" from "not allowed".
  connect(manager, &GroupManager::loadFailed, this, [finish] { finish(false, false); });
  connect(manager, &GroupManager::gone, this, [finish] { finish(false, false); });
  manager->load();
}

// ---- chats, groups, channels, links ----

void PeopleWiring::openChatWithUser(const QString& userId) {
  MainWindow* window = account_.mainWindow();
  if (window == nullptr || userId.isEmpty()) return;
  window->showAndRaise();
  window->openChatWithUser(userId);
}

void PeopleWiring::openConversation(const QString& convId) {
  MainWindow* window = account_.mainWindow();
  if (window == nullptr || convId.isEmpty()) return;
  window->showChatsTab();
  window->showConversation(convId);
}

void PeopleWiring::refreshListsAndTitles() {
  // The conversations and the titles come from different places, so a new group or channel needs
  // both refreshes to appear with its name.
  if (account_.conversationSync()) account_.conversationSync()->refresh();
  if (account_.titleCache()) account_.titleCache()->refresh();
}

void PeopleWiring::createGroupChat(const QString& presetPeerId) {
  MainWindow* window = account_.mainWindow();
  if (window == nullptr || !account_.titleCache()) return;
  GroupChatCreation flow;
  flow.api = &account_.api();
  flow.i18n = &account_.i18n();
  flow.window = window;
  flow.context = this;
  flow.ownName = ownNickname();
  flow.runPicker = runGroupPicker;
  // The flow is moved away and may finish after this wiring or the window has gone; the weak
  // pointers turn such late callbacks into no-ops.
  flow.refreshLists = [self = QPointer<PeopleWiring>(this)] {
    if (self) self->refreshListsAndTitles();
  };
  flow.openConversation = [self = QPointer<PeopleWiring>(this)](const QString& convId) {
    if (self) self->openConversation(convId);
  };
  flow.showToast = [window = QPointer<MainWindow>(window)](const QString& text) {
    if (window) window->chatPanel()->showToast(text);
  };
  // The namespace is written out because the member function of the same name would hide the free
  // one.
  desktop::createGroupChat(std::move(flow), groupChatCandidates(account_.titleCache()->contactBook()), presetPeerId);
}

void PeopleWiring::createChannel() {
  MainWindow* window = account_.mainWindow();
  if (window == nullptr) return;
  // The wiring is passed as the context beside the callback, which uses it directly. The lists are
  // asked to refresh before the new channel opens.
  startChannelCreation(account_.api(), account_.i18n(), window, this, [this](const QString& convId) {
    refreshListsAndTitles();
    openConversation(convId);
  });
}

bool PeopleWiring::openLink(const QUrl& url) {
  MainWindow* window = account_.mainWindow();
  if (window == nullptr || !url.isValid()) return false;
  const QString text = url.toString();
  // Authorisation links are sorted out first, as they are no join links and would end in the
  // notice below. False comes back when no handler is set or when the handler does not take the
  // link.
  if (parseOAuthLink(text)) return neighbours_.openOAuthLink && neighbours_.openOAuthLink(url);
  if (!parseGroupInviteLink(text) && !parseChannelLink(text)) {
    // Not a join link at all: the page stays, and the user learns why nothing opened.
    window->showAndRaise();
    showLinkNotice(window, account_.i18n(), QStringLiteral("channel.invite_invalid"));
    return false;
  }
  if (discoverTab_ == nullptr) return false;
  window->showAndRaise();
  window->showDiscoverTab();
  // From here the discover tab decides, and its answer becomes the result; the window and the tab
  // are already in front by then, whether or not the join succeeds.
  return discoverTab_->joinByLink(text);
}

// ---- helpers ----

ContactList* PeopleWiring::contactList() const { return contactList_.data(); }
ContactDetail* PeopleWiring::contactDetail() const { return detail_.data(); }
NewFriendsPanel* PeopleWiring::newFriendsPanel() const { return newFriends_.data(); }
ContactManagerWindow* PeopleWiring::contactManager() const { return manager_.data(); }
DiscoverTab* PeopleWiring::discoverTab() const { return discoverTab_.data(); }
MyProfileCard* PeopleWiring::myProfileCard() const { return myCard_.data(); }


AvatarVideoWiring* PeopleWiring::avatarVideos() const {
  // Asked anew at each use, because that wiring may appear or go while this one lives; callers
  // must expect null.
  return neighbours_.avatarVideos ? neighbours_.avatarVideos() : nullptr;
}

void PeopleWiring::loadFriendRequests() { friendRequests_->load(); }

QString PeopleWiring::ownNickname() const {
  // The profile's nickname wins when something remains after trimming, so " Ana " gives "Ana".
  // Otherwise the session's nickname is returned as it stands, without trimming.
  if (account_.myProfile() && !account_.myProfile()->profile().nickname.trimmed().isEmpty())
    return account_.myProfile()->profile().nickname.trimmed();
  return account_.session().nickname;
}

}  // namespace pellumo::desktop
