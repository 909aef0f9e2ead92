// The favourites page of the signed-in account: made once per account, shown in the Me pane and in
// the main window's favourites tab (the side panel is built on the tab's first opening), with its
// look-ups, its requests and the shared-note dialog.
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/store/message_store.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/notes_wiring.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/list/file_icons.h"
#include "desktop/directory/my_profile.h"
#include "desktop/directory/title_cache.h"
#include "desktop/favorites/favorites.h"
#include "desktop/favorites/favorites_page.h"
#include "desktop/favorites/note_share_dialog.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/main/window/main_window.h"
#include "desktop/notes/note_cloud.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

// An empty widget with a margin-free, spacing-free column layout. Callers later fill it through
// layout()->addWidget, so the page meets the edges of its stack instead of taking the style's
// default margins.
QWidget* pageHost(QWidget* parent) {
  auto* host = new QWidget(parent);
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return host;
}

}  // namespace

void AppController::setupFavoritesPage() {
  MainWindow* window = mainWindow();
  // Without a window, a favourites service or notes no page is made and favoritesPage_ keeps its
  // value. The rest of the method relies on all three.
  if (!window || !favorites_ || !notes_) return;
  NotesWiring* notes = notes_.get();
  // A factory that is already set stays, so a replacement has to be in place before this runs.
  if (!notes->noteShareDialogFactory) {
    notes->noteShareDialogFactory = [this](const NoteShare& share, QWidget* parent) -> NoteShareView* {
      return new NoteShareDialog(share, i18n_, parent);
    };
  }
  // May be null when there is no Me pane; the page then lives only in the main window's tab.
  MeDetail* detail = me_ ? me_->detail() : nullptr;
  auto* page = new FavoritesPage(favorites_.get(), i18n_, window->mainStack());
  // An explicit hide keeps the page from appearing with its parent stack before a layout holds it;
  // the tab handler below shows it.
  page->hide();
  favoritesPage_ = page;
  const QString selfId = session_ ? session_->user_id : QString();
  page->convTitleResolver = [this](const QString& convId) {
    return titleCache() ? titleCache()->convTitle(convId) : QString();
  };
  // The profile's nickname wins because it can be newer than the session's; the session's name
  // serves while the profile is absent or has none.
  page->myNameResolver = [this]() -> QString {
    if (myProfile() && !myProfile()->profile().nickname.isEmpty()) return myProfile()->profile().nickname;
    return session_ ? session_->nickname : QString();
  };
  // The user's own name comes from the profile, others from the title cache. An unknown user
  // yields an empty name now and starts a fetch; a known user with an empty name is not fetched
  // again, or each rebuild would repeat the request.
  page->senderNameResolver = [this, selfId](const QString& convId, const QString& userId) -> QString {
    if (userId == selfId && myProfile() && !myProfile()->profile().nickname.isEmpty())
      return myProfile()->profile().nickname;
    if (!titleCache()) return QString();
    const QString name = titleCache()->memberName(convId, userId);
    if (name.isEmpty() && !titleCache()->knowsUser(userId)) titleCache()->fetchUser(userId);
    return name;
  };
  // Reads notes_ at each call instead of the captured pointer, so a look-up without notes gives an
  // empty path.
  page->mediaResolver = [this](const QString& fileId) { return notes_ ? notes_->noteMediaPath(fileId) : QString(); };
  page->fileIconProvider = [](const QString& name, qreal dpr, QSize size) { return fileIconPixmap(name, dpr, size); };
  page->setNoteStore(notes->noteStore());

  // The callbacks below can outlive the page, so they hold this guard and test it at each call.
  QPointer<FavoritesPage> guard(page);
  auto status = [guard](const QString& text) { if (guard) guard->setStatusText(text); };
  connect(page, &FavoritesPage::mediaOpenRequested, this, &AppController::openFavoriteMedia);
  // The notes object is the receiver, so Qt drops the connection with it and the raw pointer in
  // the lambda is not used afterwards. Id 0 asks for a new note.
  connect(page, &FavoritesPage::newNoteRequested, notes, [notes] { notes->openNoteEditor(0); });
  connect(page, &FavoritesPage::noteOpenRequested, notes, &NotesWiring::openNoteEditor);
  connect(page, &FavoritesPage::notesWritten, notes, [notes] { if (notes->noteCloud()) notes->noteCloud()->sync(); });
  connect(page, &FavoritesPage::noteSendRequested, notes, [notes, guard, status](qlonglong localId) {
    if (guard) notes->sendNoteToFriend(localId, guard.data(), status, false);
  });
  connect(page, &FavoritesPage::forwardRequested, this, [this, guard, status](const FavoriteItem& item) {
    if (chatBinder() && guard) chatBinder()->forwardFavorite(item, guard.data(), status);
  });
  connect(page, &FavoritesPage::toNoteRequested, notes,
          [notes, status](const QString& favoriteId) { notes->favoriteToNote(favoriteId, status); });
  // Names arrive in bursts; the page rebuilds once per turn and only while it shows.
  connect(titleCache(), &TitleCache::changed, page, [guard] {
    if (guard && guard->isVisible()) guard->scheduleRebuild();
  });
  // These hooks stay with the notes, which may call them after the page is gone: the first two
  // then do nothing and isVisible answers false.
  notes->notesPage.rebuild = [guard] { if (guard) guard->rebuild(); };
  notes->notesPage.setStatusText = [guard](const QString& text) { if (guard) guard->setStatusText(text); };
  notes->notesPage.isVisible = [guard] { return guard && guard->isVisible(); };

  if (detail) detail->setFavorites(page, [guard] { if (guard) guard->refresh(); });

  QPointer<QWidget> side(pageHost(window->sideStack()));
  QPointer<QWidget> main(pageHost(window->mainStack()));
  window->setFavoritesPages(side, main);
  // The handler set before is kept and called first, so taking the hook does not cut off other
  // tabs.
  std::function<void(int)> previous = window->tabShown;
  window->tabShown = [guard, side, main, previous](int navId) {
    if (previous) previous(navId);
    if (navId != MainWindow::NavFavorites || !guard || !side || !main) return;
    // Adding the page to the layout also reparents it. If another holder such as the Me pane has
    // it, opening the tab takes it back; if it is already here, nothing moves.
    if (guard->parentWidget() != main.data()) {
      main->layout()->addWidget(guard.data());
      guard->show();
    }
    // The side panel is built once: the first opening adds it and sets the minimum width, later
    // openings stop here.
    if (guard->hasSidePanel()) return;
    side->layout()->addWidget(guard->sidePanel(side.data()));
    side->setMinimumWidth(guard->sidePanelWidth());
  };
}

void AppController::openFavoriteMedia(const QString& fileId, const QString& name) {
  if (fileId.isEmpty()) return;
  ChatFileEntry file;
  file.fileId = fileId;
  // A file without a name gets one from its id, for example "f12" becomes "favorite-f12".
  file.fileName = name.isEmpty() ? QStringLiteral("favorite-") + fileId : name;
  // With no engine or store the local path stays empty. The file is opened before filesToOpen_ is
  // checked, because the check asks whether that opening left a download waiting.
  if (engineHost() && engineHost()->store())
    file.localPath = QString::fromStdString(engineHost()->store()->localFile(fileId.toStdString()));
  // As a file of the files page: documents in the viewer, anything else through the safe opener.
  openFile(file);
  // The user is on this page: a download it waits for is told here.
  if (favoritesPage_ && filesToOpen_.contains(fileId))
    favoritesPage_->setStatusText(i18n_.tr(QStringLiteral("files.downloading")));
}

FavoritesPage* AppController::favoritesPage() const { return favoritesPage_.data(); }

}  // namespace pellumo::desktop
