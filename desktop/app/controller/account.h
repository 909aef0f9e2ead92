// What exists while an account is signed in: its session and REST client, the engine host, the
// conversation list, the title cache, the profile and settings services, the file transfers, the
// main window, the chat binder and the push hooks. The controller makes it first when it enters the
// main window, every feature's wiring receives it by reference, and it goes last.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace pellumo {
class MessageStore;
}

namespace pellumo::desktop {

struct AppControllerOptions;
struct PushHooks;
struct Session;
class ApiClient;
class ChatBinder;
class ConvFolders;
class ConversationSync;
class CredentialStore;
class DerivedFiles;
class DocPreview;
class EngineHost;
class GeneralSettings;
class GroupCalls;
class I18n;
class LocalTips;
class MainWindow;
class MediaDownloader;
class MediaUploader;
class MyDevices;
class MyProfile;
class PushDispatcher;
class RemoteConfig;
class ThemeController;
class TitleCache;
class TitleSnapshotStore;
class TokenKeeper;

class Account : public QObject {
  Q_OBJECT

 public:
  // What the controller keeps across accounts and lends to this one.
  struct Environment {
    const AppControllerOptions& options;
    CredentialStore& store;
    const I18n& i18n;
    ApiClient& api;
    Session& session;
    RemoteConfig* remoteConfig = nullptr;
    ThemeController* themeController = nullptr;
  };

  // Opens the account's store, starts its engine and makes the conversation list. Without a
  // network watch the engine keeps its default availability.
  Account(Environment env, std::optional<bool> networkAvailable);
  // Once the list's updates are connected: the saved list, the title cache, the profile, devices
  // and settings services, the file transfers, the derived files, the group calls and the
  // document previews, in this order.
  void createServices();
  // Deletes what it owns in the reverse order; a pending title snapshot is stored first, and the
  // write of it under way waited for, before the store closes.
  ~Account() override;
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  [[nodiscard]] const AppControllerOptions& options() const { return env_.options; }
  [[nodiscard]] CredentialStore& credentialStore() const { return env_.store; }
  [[nodiscard]] const I18n& i18n() const { return env_.i18n; }
  [[nodiscard]] ApiClient& api() const { return env_.api; }
  [[nodiscard]] Session& session() const { return env_.session; }
  [[nodiscard]] QString selfId() const;
  // Not owned; either may be null.
  [[nodiscard]] RemoteConfig* remoteConfig() const { return env_.remoteConfig; }
  [[nodiscard]] ThemeController* themeController() const { return env_.themeController; }

  // False when the local store could not be opened: chats stay unavailable until the next start.
  [[nodiscard]] bool engineStarted() const { return engineStarted_; }
  [[nodiscard]] EngineHost* engineHost() const { return engineHost_.get(); }
  // The account's message store; null when it could not be opened.
  [[nodiscard]] MessageStore* messageStore() const;
  [[nodiscard]] ConversationSync* conversationSync() const { return conversationSync_.get(); }
  [[nodiscard]] TitleCache* titleCache() const { return titleCache_.get(); }
  [[nodiscard]] MyProfile* myProfile() const { return myProfile_.get(); }
  [[nodiscard]] MyDevices* myDevices() const { return myDevices_.get(); }
  [[nodiscard]] GeneralSettings* generalSettings() const { return generalSettings_.get(); }
  [[nodiscard]] MediaUploader* uploader() const { return uploader_.get(); }
  [[nodiscard]] MediaDownloader* downloader() const { return downloader_.get(); }
  [[nodiscard]] DerivedFiles* derivedFiles() const { return derivedFiles_.get(); }
  [[nodiscard]] GroupCalls* groupCalls() const { return groupCalls_.get(); }
  [[nodiscard]] DocPreview* docPreview() const { return docPreview_.get(); }
  // The account folder, beside the store; empty without a store.
  [[nodiscard]] QString folder() const;

  // The token keeper of the session, made once the chat services exist; deleted before the
  // window by dropTokenKeeper.
  void setTokenKeeper(std::unique_ptr<TokenKeeper> keeper);
  void dropTokenKeeper();
  [[nodiscard]] TokenKeeper* tokenKeeper() const { return tokenKeeper_.get(); }

  // The main window and the chat binder; both deleted by closeWindow, the window first.
  void setMainWindow(MainWindow* window);
  void setChatBinder(ChatBinder* binder);
  void closeWindow();
  [[nodiscard]] MainWindow* mainWindow() const;
  [[nodiscard]] ChatBinder* chatBinder() const;

  // The push dispatcher: each feature adds its hooks, then attachPushes starts the dispatch.
  [[nodiscard]] PushHooks& pushHooks();
  void attachPushes();
  void detachPushes();
  [[nodiscard]] PushDispatcher* pushDispatcher() const { return pushDispatcher_.get(); }

  // The conversation folders and the local tips, made once the main window shows.
  void createListExtras();
  [[nodiscard]] LocalTips* localTips() const { return localTips_.get(); }
  [[nodiscard]] ConvFolders* convFolders() const { return convFolders_.get(); }

  // Names changed: the title snapshot is stored a moment later, made and written off this thread.
  void scheduleTitleSnapshot();
  // Where it is stored; null without a store.
  [[nodiscard]] TitleSnapshotStore* titleSnapshotStore() const { return titleSnapshots_.get(); }
  // Writers of other threads that are in the store file now, each over a connection of its own:
  // a write of this thread that finds the file locked waits for them as for the title snapshot's.
  [[nodiscard]] std::shared_ptr<std::atomic<int>> storeFileWriters() const { return storeFileWriters_; }

 private:
  void createConversationSync();
  void attachConversationSnapshots();
  void createTitleCache();
  void storeTitleSnapshot();
  // The own profile, kept for the next start without the server.
  void createMyProfile();
  void storeOwnProfile();

  Environment env_;
  bool engineStarted_ = false;
  QTimer snapshotTimer_;
  const std::shared_ptr<std::atomic<int>> storeFileWriters_ = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<EngineHost> engineHost_;
  std::unique_ptr<ConversationSync> conversationSync_;
  std::unique_ptr<TitleCache> titleCache_;
  std::unique_ptr<TitleSnapshotStore> titleSnapshots_;
  std::unique_ptr<MyProfile> myProfile_;
  std::unique_ptr<MyDevices> myDevices_;
  std::unique_ptr<GeneralSettings> generalSettings_;
  std::unique_ptr<MediaUploader> uploader_;
  std::unique_ptr<MediaDownloader> downloader_;
  std::unique_ptr<DerivedFiles> derivedFiles_;
  std::unique_ptr<GroupCalls> groupCalls_;
  std::unique_ptr<DocPreview> docPreview_;
  std::unique_ptr<TokenKeeper> tokenKeeper_;
  QPointer<MainWindow> mainWindow_;
  QPointer<ChatBinder> binder_;
  std::unique_ptr<PushDispatcher> pushDispatcher_;
  std::unique_ptr<LocalTips> localTips_;
  std::unique_ptr<ConvFolders> convFolders_;
};

}  // namespace pellumo::desktop
