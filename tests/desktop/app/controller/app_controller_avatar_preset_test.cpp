// The animated profile photo picker as the controller opens it from the Me pane, saves its choice
// and hands its upload button over; and a group avatar whose panel closed while it uploaded.
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "core/store/message_store.h"
#include "desktop/app/controller/avatar_video_wiring.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/my_profile.h"
#include "desktop/groups/panel/group_info_panel.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/window/main_window.h"
#include "desktop/remote/avatar_preset_dialog.h"
#include "desktop/settings/pages/me_detail.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/support/gallery.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// Drives a real controller against a scripted HTTP peer and checks the result on both sides: the
// dialog, toast and panel state in the app, and the request bodies the peer received. The fixture
// routes a profile, a preset list and one group before sign-in, because the app fetches them while
// it comes online. Each test then signs in, raises the signal a pane would raise, and waits with
// the event loop running until the reply has taken effect. Later routes replace earlier ones for
// the same method and path, which is how a test changes the server's answer midway.
const QString kPresetGroup = QStringLiteral("g_77");

class AppControllerAvatarPreset : public ControllerTest {
 protected:
  // Leaves the save route out on purpose of the shared setup: a test that saves a preset routes
  // its own PATCH reply. A fatal failure in the base setup does not stop this override by itself,
  // hence the early return before the peer is used.
  void SetUp() override {
    ControllerTest::SetUp();
    if (HasFatalFailure()) return;
    files = std::make_unique<FakeFileService>(peer);
    peer.route("GET", "/v1/users/me",
               PeerResponse::envelope(0, R"({"id":"10001","nickname":"Ann","avatar_preset":"p2","is_vip":true})"));
    peer.route("GET", "/v1/avatar-presets",
               PeerResponse::envelope(0, R"({"presets":[{"id":"p1","category":"landscape","name":"Hills"},)"
                                         R"({"id":"p2","category":"people","name":"Wave"}]})"));
    peer.route("GET", "/v1/conversations",
               PeerResponse::envelope(0, R"({"conversations":[{"conv_id":"g_77","conv_type":2,"version":1}],)"
                                         R"("has_more":false})"));
    routeRefresh(tokensJson(QStringLiteral("a2"), QStringLiteral("r2")));
  }

  // Saves a session first so that startOnline finds an account to resume, then waits for the
  // profile. Without that wait a picker could open before the current preset is known. The checks
  // are EXPECT, since ASSERT needs a function that returns void.
  AppController& signedIn() {
    EXPECT_TRUE(saveSession(store, makeSession(QStringLiteral("10001"), QStringLiteral("Ann"), QStringLiteral("a"),
                                               QStringLiteral("r"))));
    AppController& app = startOnline();
    // The stub reads the chosen path at the moment of the pick, so a test may set it after signing
    // in. Left empty, it stands for a cancelled file dialog.
    seams().chooseImageFile = [this](QWidget*, const QString&, const QString&) {
      ++picks;
      return chosen;
    };
    EXPECT_TRUE(TestPeer::waitFor([&] { return myProfile()->profile().avatarPreset == "p2"; }, 8000));
    return app;
  }

  // The picker as the Me pane's animated-photo button opens it, with its list loaded.
  AvatarPresetDialog* openPicker() {
    // The dialog exists as soon as the signal returns, but its list arrives by request, so a
    // non-empty selection is the sign that the list is in. On failure the result may be null, and
    // callers assert it before use.
    emit me()->detail()->avatarVideoChangeRequested();
    AvatarPresetDialog* picker = avatarVideos()->avatarPresetDialog();
    EXPECT_NE(picker, nullptr);
    if (picker) {
      EXPECT_TRUE(TestPeer::waitFor([&] { return !picker->selectedId().isEmpty(); }, 8000));
    }
    return picker;
  }

  // Matches method and path exactly and keeps one entry per request, so the size of the list
  // doubles as the number of times the app asked.
  QList<QByteArray> bodiesOf(const QByteArray& method, const QByteArray& path) const {
    QList<QByteArray> bodies;
    for (const PeerRequest& request : peer.requests()) {
      if (request.method == method && request.path == path) bodies << request.body;
    }
    return bodies;
  }

  QString writeImage(const QString& name) const {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }

  // Reads the first label of that object name. The picker must have one, because first() may not
  // be called on an empty list.
  static QString statusOf(const AvatarPresetDialog& picker) {
    return picker.findChildren<QLabel*>(QStringLiteral("contactSub")).first()->text();
  }

  // Built on the inherited peer. As a member of the derived fixture it is destroyed before the
  // base members, so the peer outlives it.
  std::unique_ptr<FakeFileService> files;
  QString chosen;
  int picks = 0;
};

TEST_F(AppControllerAvatarPreset, TheMePaneOpensOnePickerOverTheMainWindowAtTheCurrentPreset) {
  signedIn();
  AvatarPresetDialog* picker = openPicker();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->parentWidget(), mainWindow());
  EXPECT_TRUE(picker->isVisible());
  EXPECT_TRUE(picker->testAttribute(Qt::WA_DeleteOnClose));
  // The profile's preset is the one selected, in its own category.
  EXPECT_EQ(picker->selectedId(), QStringLiteral("p2"));
  // The routed list starts with p1 in "landscape", so "people" can only come from following the
  // profile's p2 and not from taking the first entry.
  EXPECT_EQ(picker->category(), QStringLiteral("people"));
  // Asking again raises the open picker instead of a second one.
  emit me()->detail()->avatarVideoChangeRequested();
  EXPECT_EQ(avatarVideos()->avatarPresetDialog(), picker);
  EXPECT_EQ(mainWindow()->findChildren<AvatarPresetDialog*>().size(), 1);
  // One request in total shows that the second signal reused the loaded list as well as the
  // dialog.
  EXPECT_EQ(bodiesOf("GET", "/v1/avatar-presets").size(), 1);
}

TEST_F(AppControllerAvatarPreset, ASavedPresetClosesThePickerAndSaysSaved) {
  peer.route("PATCH", "/v1/users/me", PeerResponse::envelope(0));
  signedIn();
  // Held weakly because the dialog deletes itself on close; a plain pointer would dangle once the
  // save succeeds.
  QPointer<AvatarPresetDialog> picker(openPicker());
  ASSERT_TRUE(picker);
  emit picker->presetChosen(QStringLiteral("p1"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return picker.isNull(); }, 8000));
  // Compares the whole list, so it checks three things at once: one save was sent, it names p1,
  // and no other profile field travels with it.
  EXPECT_EQ(bodiesOf("PATCH", "/v1/users/me"), QList<QByteArray>{R"({"avatar_preset":"p1"})"});
  EXPECT_EQ(me()->detail()->toastText(), i18n.tr(QStringLiteral("me.saved")));
  EXPECT_EQ(avatarVideos()->avatarPresetDialog(), nullptr);
}

TEST_F(AppControllerAvatarPreset, AFailedSaveKeepsThePickerOpenWithTheReason) {
  signedIn();
  QPointer<AvatarPresetDialog> picker(openPicker());
  ASSERT_TRUE(picker);
  // A dropped connection carries no error code, so the expected text is the general network
  // message, while the two coded replies go through the error table.
  PeerResponse dropped;
  dropped.drop = true;
  struct Case {
    PeerResponse reply;
    QString text;
  };
  const QList<Case> cases = {
      {dropped, i18n.tr(QStringLiteral("common.network_error"))},
      {PeerResponse::envelope(1005), i18n.errorText(1005)},
      {PeerResponse::envelope(4003), i18n.errorText(4003)},
  };
  // All rounds use the same picker, so each failure must also leave it able to send the next
  // choice. The status line still holds the previous round's text at first, which is why the test
  // waits for the new text.
  for (const Case& c : cases) {
    peer.route("PATCH", "/v1/users/me", c.reply);
    emit picker->presetChosen(QStringLiteral("p1"));
    ASSERT_TRUE(TestPeer::waitFor([&] { return picker && statusOf(*picker) == c.text; }, 8000))
        << c.text.toStdString();
    EXPECT_TRUE(picker->isVisible());
    // The reason belongs in the picker alone; the pane behind it stays without a toast.
    EXPECT_TRUE(me()->detail()->toastText().isEmpty());
  }
  EXPECT_EQ(avatarVideos()->avatarPresetDialog(), picker.data());
}

TEST_F(AppControllerAvatarPreset, ThePickersUploadButtonClosesItBeforeTheUpload) {
  signedIn();
  QPointer<AvatarPresetDialog> picker(openPicker());
  ASSERT_TRUE(picker);
  // Starts as true so that the later check fails if the chooser is never reached.
  bool openWhenAsked = true;
  seams().chooseImageFile = [&](QWidget*, const QString&, const QString&) {
    // Tests the weak pointer first: a picker that is already deleted counts as closed too.
    openWhenAsked = picker && picker->isVisible();
    ++picks;
    return QString();
  };
  auto* upload = picker->findChild<QPushButton*>(QStringLiteral("avatarPresetUpload"));
  ASSERT_NE(upload, nullptr);
  upload->click();
  // Checked with no wait, so the chooser has to run inside the click itself.
  EXPECT_EQ(picks, 1);
  EXPECT_FALSE(openWhenAsked);
  // Closed with delete-on-close: gone once deferred deletions run.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(picker.isNull());
  // A cancelled pick changes nothing.
  EXPECT_TRUE(bodiesOf("PATCH", "/v1/users/me").isEmpty());
}

TEST_F(AppControllerAvatarPreset, AGroupPanelClosedDuringItsAvatarUploadSavesNothing) {
  signedIn();
  // Slow, small chunks stretch the upload, which leaves a span in which the panel can be closed
  // while the picture is still on its way.
  files->chunkDelayMs = 400;
  files->chunkSize = 1024;
  chosen = writeImage(QStringLiteral("group.png"));
  mainWindow()->showConversation(kPresetGroup);
  ChatPanel* chat = mainWindow()->chatPanel();
  // Looks the panel up afresh on each call, because the test closes one panel and opens another; a
  // stored pointer would outlive the first.
  const auto groupPanel = [&] { return chat->findChild<GroupInfoPanel*>(); };
  // Counts the requests sent, whatever their answers. Filtering on the avatar field keeps other
  // changes to a group out of the count.
  const auto avatarSaves = [&] {
    QList<QByteArray> saves;
    for (const PeerRequest& request : peer.requests()) {
      const bool group = request.method == "PATCH" && request.path.startsWith("/v1/groups/");
      if (group && request.body.contains("avatar_file_id")) saves << request.body;
    }
    return saves;
  };

  // With the panel open, the uploaded picture is saved on the group.
  chats()->openConversationInfo(chat, kPresetGroup);
  ASSERT_NE(groupPanel(), nullptr);
  emit groupPanel()->avatarChangeRequested(kPresetGroup);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !avatarSaves().isEmpty(); }, 15000));
  EXPECT_EQ(avatarSaves(), QList<QByteArray>{R"({"avatar_file_id":"9001"})"});

  // The first panel must be really gone before the second opens, or the lookup could still find
  // the old one. Deferred deletions do not run until the event loop is entered, so they are
  // flushed by hand.
  chat->closeSidePanel();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(groupPanel(), nullptr);

  // Closed while the next one uploads: the upload still finishes, and the group keeps its picture.
  chats()->openConversationInfo(chat, kPresetGroup);
  QPointer<GroupInfoPanel> panel(groupPanel());
  ASSERT_TRUE(panel);
  // The close follows the request with no event loop run in between, so no reply can be handled
  // while this panel still exists.
  emit panel->avatarChangeRequested(kPresetGroup);
  chat->closeSidePanel();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(panel.isNull());
  // The store's record of a local copy for 9002, the second upload's id, is the proof that the
  // upload finished without its panel.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !engineHost()->store()->localFile("9002").empty(); }, 15000));
  // A condition that is never true simply runs the event loop for 500 ms, giving an unwanted save
  // time to reach the peer before the count is checked.
  TestPeer::waitFor([] { return false; }, 500);
  EXPECT_EQ(avatarSaves().size(), 1);
  // Two picks confirm that the second request did get as far as choosing a file, so the missing
  // save is not due to a request that was ignored.
  EXPECT_EQ(picks, 2);
}

// The picker as the Me pane opens it, with covers from the server and the profile's preset chosen.
class AppControllerAvatarPresetGallery : public AppControllerAvatarPreset, public ::testing::WithParamInterface<bool> {
 protected:
  // The style sheet belongs to the one application object and the theme preference to persistent
  // settings. Both outlast the fixture, so they are cleared here or the next test would start with
  // this theme.
  void TearDown() override {
    AppControllerAvatarPreset::TearDown();
    qApp->setStyleSheet(QString());
    QSettings().remove(QStringLiteral("ui/theme"));
  }
};

TEST_P(AppControllerAvatarPresetGallery, ThePickerOverTheMainWindow) {
  setThemeOverrides({}, {});
  // Saved before the theme controller is built and applied, so the parameter decides the look from
  // the start.
  saveThemePreference(GetParam() ? ThemePreference::Dark : ThemePreference::Light);
  ThemeController theme;
  theme.apply();
  const QList<std::pair<QString, QColor>> covers = {
      {QStringLiteral("Hills"), QColor(120, 170, 90)}, {QStringLiteral("Lake"), QColor(70, 130, 200)},
      {QStringLiteral("Dunes"), QColor(220, 170, 90)}, {QStringLiteral("Snow"), QColor(200, 215, 235)},
      {QStringLiteral("Sunset"), QColor(230, 110, 80)}};
  QByteArray list = R"({"presets":[)";
  for (int i = 0; i < covers.size(); ++i) {
    QImage cover(160, 160, QImage::Format_RGB32);
    cover.fill(covers[i].second);
    QPainter painter(&cover);
    painter.fillRect(0, 100, 160, 60, covers[i].second.darker(140));
    // The painter has to let go of the image before the image is saved.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    cover.save(&buffer, "PNG");
    const QByteArray path = "/covers/p" + QByteArray::number(i + 1) + ".png";
    // The same path is the key of the stored picture and the cover_url in the list, so the
    // picker's request for a cover finds its bytes.
    files->blobs.insert(path, png);
    // Builds one list entry by hand. For i = 1 the result is a leading comma, id "p2", name "Lake"
    // and cover_url "/covers/p2.png"; the first entry gets no comma.
    list += (i ? "," : "") + QByteArray(R"({"id":"p)") + QByteArray::number(i + 1) +
            R"(","category":"landscape","name":")" + covers[i].first.toUtf8() + R"(","cover_url":")" + path + "\"}";
  }
  list += "]}";
  // These replace the fixture's replies and must be in place before start, when the profile is
  // fetched. The profile names p1 because the list here holds p1 to p5, all in one category.
  peer.route("GET", "/v1/avatar-presets", PeerResponse::envelope(0, list));
  peer.route("GET", "/v1/users/me",
             PeerResponse::envelope(0, R"({"id":"10001","nickname":"Ann","avatar_preset":"p1"})"));
  EXPECT_TRUE(saveSession(store, makeSession(QStringLiteral("10001"), QStringLiteral("Ann"), QStringLiteral("a"),
                                             QStringLiteral("r"))));
  // Done step by step in place of signedIn, which waits for preset p2 and leaves no point between
  // making and starting the controller at which to hand it the theme.
  makeController();
  setThemeController(&theme);
  start();
  ASSERT_TRUE(waitMain());
  ASSERT_TRUE(TestPeer::waitFor([&] { return myProfile()->profile().avatarPreset == "p1"; }, 8000));
  emit me()->detail()->avatarVideoChangeRequested();
  AvatarPresetDialog* picker = avatarVideos()->avatarPresetDialog();
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([&] { return picker->selectedId() == "p1"; }, 8000));
  // The selection shows that the list has loaded but says nothing about the cover pictures, so a
  // fixed 800 ms lets them arrive and be drawn.
  TestPeer::waitFor([] { return false; }, 800);
  saveGalleryPicture(picker, QStringLiteral("avatar_preset_picker"), GetParam(), QSize(460, 640));
  // The theme is a local of this body and ends before TearDown runs, so the controller that was
  // given its address has to go first.
  resetController();
}

INSTANTIATE_TEST_SUITE_P(Themes, AppControllerAvatarPresetGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Dark") : std::string("Light");
                         });

}  // namespace
}  // namespace pellumo::desktop::test
