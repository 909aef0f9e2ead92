// Avatar videos as the controller wires them: which clips upload and with what type, the VIP gate,
// one upload per kind, one shared download per video, which local copies go when a video is
// replaced, and GIF clips playing although every download is named ".mp4".
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMovie>
#include <QPalette>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include "core/store/message_store.h"
#include "desktop/app/controller/avatar_video_wiring.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/contacts/contact_detail.h"
#include "desktop/contacts/contact_list.h"
#include "desktop/directory/my_profile.h"
#include "desktop/groups/panel/group_info_panel.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/media_uploader.h"
#include "desktop/main/window/main_window.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/ui/avatar_video_view.h"
#include "tests/desktop/app/app_test_support.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/support/gallery.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// Runs the avatar video wiring against a fake server whose profile, contact and group replies are
// built from the fixture's fields on each request, so a test changes the server by setting a
// field. Picked clips take the upload path: file chooser stub, checks, chunked upload, then a
// PATCH that the fixture records. Shown videos take the other path: an id in a reply, a shared
// download, a record in the local store, and a view that plays the copy. Clips that must play are
// small GIFs built in memory; the rest are filler bytes. Absence is checked by running the event
// loop for a while and then counting.
const QString kGroup = QStringLiteral("g_77");

// A GIF of square solid frames, one colour each, 50 ms apart, looping for ever. The picture data
// restarts the code table every two pixels, so every code stays three bits wide.
QByteArray gifClip(const QList<QColor>& colours, int side) {
  QByteArray gif("GIF89a");
  // GIF stores 16-bit numbers low byte first: a side of 16 is written as 16, then 0.
  auto le16 = [&gif](int v) {
    gif.append(char(v & 0xff));
    gif.append(char((v >> 8) & 0xff));
  };
  le16(side);
  le16(side);
  gif.append(char(0x81));  // a global table of four colours
  gif.append(char(0));
  gif.append(char(0));
  for (int i = 0; i < 4; ++i) {
    // The table has a fixed size, so unused places are filled with black; the two-colour gallery
    // clip has two of them.
    const QColor c = i < colours.size() ? colours[i] : QColor(Qt::black);
    gif.append(char(c.red()));
    gif.append(char(c.green()));
    gif.append(char(c.blue()));
  }
  // The length is given because the literal contains zero bytes, at which a plain append would
  // stop: 3 + 11 + 5 = 19.
  gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  for (int index = 0; index < colours.size(); ++index) {
    gif.append("\x21\xf9\x04\x00", 4);
    // The delay is counted in hundredths of a second, so 5 is the 50 ms per frame.
    le16(5);
    gif.append("\x00\x00", 2);
    gif.append(char(0x2c));
    le16(0);
    le16(0);
    le16(side);
    le16(side);
    gif.append(char(0));
    gif.append(char(2));  // the smallest code size
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    // Packs three-bit codes from the low end of each byte and emits a byte whenever eight bits are
    // ready. For frame 1 the codes 4, 1, 1 give 4 + 8 + 64 = 76 over nine bits: byte 76 goes out
    // and one bit is carried over.
    auto put = [&](int code) {
      bits |= quint32(code) << count;
      count += 3;
      while (count >= 8) {
        data.append(char(bits & 0xff));
        bits >>= 8;
        count -= 8;
      }
    };
    for (int pixel = 0; pixel < side * side; pixel += 2) {
      // With a code size of 2, code 4 clears the table and 5 ends the picture. Codes 0 to 5 are
      // then taken, and a pair of pixels adds at most one more entry, so the table stays short of
      // the eight entries at which codes would grow to four bits.
      put(4);
      put(index);
      put(index);
    }
    put(5);
    // Writes the bits left over after the last full byte. A side of 16 gives 128 pairs of 9 bits
    // plus the 3-bit end code, 1155 bits: 144 full bytes and one more for the last 3 bits.
    if (count > 0) data.append(char(bits & 0xff));
    // A block's length is a single byte, so the data is cut at 255. A side of 32 gives 577 bytes,
    // written as blocks of 255, 255 and 67; the zero after the loop ends the chain.
    for (int at = 0; at < data.size(); at += 255) {
      const QByteArray block = data.mid(at, 255);
      gif.append(char(block.size()));
      gif.append(block);
    }
    gif.append(char(0));
  }
  gif.append(char(0x3b));
  return gif;
}

// Each frame has one strong channel, so a test can tell the three apart by a simple threshold on
// red and green.
QByteArray colourClip() { return gifClip({QColor(220, 30, 30), QColor(30, 200, 40), QColor(30, 60, 220)}, 16); }

class AppControllerAvatarVideo : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    if (HasFatalFailure()) return;
    files = std::make_unique<FakeFileService>(peer);
    // One mebibyte per chunk keeps the largest accepted clip, 5 MiB, down to five chunks. Tests
    // that need a slow upload lower this.
    files->chunkSize = 1 << 20;
    // Picked files live in a folder of their own, apart from the copies the downloader makes,
    // because the tests check that the two are treated differently when a video is replaced.
    scratch = dir.filePath(QStringLiteral("outside"));
    QDir().mkpath(scratch);
    // Installed before sign-in, since the conversation list and profile are requested as the app
    // comes online.
    files->intercept = [this](const PeerRequest& request, PeerResponse& response) { return serve(request, response); };
    routeRefresh(tokensJson(QStringLiteral("a2"), QStringLiteral("r2")));
  }

  // Returns true once it has filled the response. False passes the request on, which is how
  // uploads and blob downloads reach the fake file service.
  bool serve(const PeerRequest& request, PeerResponse& response) {
    const auto json = [](const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
    if (request.path == "/v1/conversations" && request.method == "GET") {
      const QJsonArray list{QJsonObject{{"conv_id", kGroup}, {"conv_type", 2}, {"version", 1}}};
      response = PeerResponse::envelope(0, json(QJsonObject{{"conversations", list}, {"has_more", false}}));
      return true;
    }
    if (request.path == "/v1/users/me" && request.method == "GET") {
      QJsonObject me{{"id", 10001}, {"nickname", "Ann"}, {"username", "ann"}, {"is_vip", vip}};
      // The field is left out when there is no video, so replies cover the case of an absent id;
      // the contact and group replies do the same.
      if (!myVideo.isEmpty()) me.insert("avatar_video_file_id", myVideo);
      response = PeerResponse::envelope(0, json(me));
      return true;
    }
    if (request.path == "/v1/users/me" && request.method == "PATCH") {
      profilePatches << QJsonDocument::fromJson(request.body).object();
      // Keeps the server's state in step with the save, so the next profile load returns the new
      // id. An empty string in the patch clears the video, while a patch without the field keeps
      // the current one through the default value.
      myVideo = profilePatches.last().value("avatar_video_file_id").toString(myVideo);
      response = PeerResponse::envelope(0);
      return true;
    }
    if (request.path == "/v1/users/20002" && request.method == "GET") {
      QJsonObject bob{{"id", "20002"}, {"nickname", "Bob"}};
      if (!bobVideo.isEmpty()) bob.insert("avatar_video_file_id", bobVideo);
      response = PeerResponse::envelope(0, json(bob));
      return true;
    }
    if (request.path == "/v1/friends" && request.method == "GET") {
      response = PeerResponse::envelope(
          0, R"({"friends":[{"friend_id":"20002","nickname":"Bob","initial":"B","pinyin":"bob","version":1}]})");
      return true;
    }
    if (request.path == "/v1/groups/77" && request.method == "GET") {
      QJsonObject group{{"id", "77"}, {"conv_id", kGroup}, {"name", "Team"}, {"my_role", 2}, {"member_count", 1}};
      if (!groupVideo.isEmpty()) group.insert("avatar_video_file_id", groupVideo);
      response = PeerResponse::envelope(0, json(group));
      return true;
    }
    if (request.path == "/v1/groups/77/members" && request.method == "GET") {
      response = PeerResponse::envelope(0, R"({"members":[]})");
      return true;
    }
    if (request.path == "/v1/groups/77" && request.method == "PATCH") {
      // Recorded but not applied: a later read of the group still returns the id held in the
      // fixture, unlike the user's own profile.
      groupPatches << QJsonDocument::fromJson(request.body).object();
      response = PeerResponse::envelope(0);
      return true;
    }
    return false;
  }

  // Returns without waiting for the profile or the contacts; a test that depends on them waits for
  // them itself.
  AppController& signedIn() {
    EXPECT_TRUE(saveSession(store, makeSession(QStringLiteral("10001"), QStringLiteral("Ann"), QStringLiteral("a"),
                                               QStringLiteral("r"))));
    AppController& app = startOnline();
    seams().chooseImageFile = [this](QWidget*, const QString& title, const QString& filter) {
      ++picks;
      offeredTitle = title;
      offeredFilter = filter;
      return chosen;
    };
    return app;
  }

  // Writes exactly the given number of bytes: the head, cut if it is longer, then filler. Passing
  // a clip's own size therefore yields the clip unchanged, and leaving the head out gives a file
  // that has just a name and a size.
  QString writeFile(const QString& name, qint64 size, const QByteArray& head = QByteArray()) const {
    const QString path = scratch + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(head.left(size));
    if (size > head.size()) file.write(QByteArray(size - head.size(), 'v'));
    return path;
  }

  // Each upload begins with one init request, so the size of this list tells how many uploads were
  // started, and its last entry describes the newest.
  QList<QJsonObject> uploadInits() const {
    QList<QJsonObject> inits;
    for (const PeerRequest& request : peer.requests()) {
      if (request.method == "POST" && request.path == "/v1/files/init")
        inits << QJsonDocument::fromJson(request.body).object();
    }
    return inits;
  }

  int downloadsOf(const QString& id) const {
    int count = 0;
    // The comparison adds 0 or 1 for each request. The path has to match in full, so "v5" does not
    // count a download of "v55".
    for (const PeerRequest& request : peer.requests()) count += request.path == "/blob/" + id.toUtf8();
    return count;
  }

  // Empty when the store has no record for the id, which is how tests see that a record was
  // removed.
  QString localFile(const QString& fileId) {
    return QString::fromStdString(engineHost()->store()->localFile(fileId.toStdString()));
  }

  // May be null, so callers test the result while they wait for the pane to show a video.
  AvatarVideoView* meVideo() { return me()->detail()->findChild<AvatarVideoView*>(); }

  // Goes through the chat panel's info request, as a user would. The result is null if there is no
  // chat panel or if the side panel is of another kind.
  GroupInfoPanel* openGroupPanel() {
    mainWindow()->showConversation(kGroup);
    ChatPanel* chat = mainWindow()->chatPanel();
    if (!chat) return nullptr;
    emit chat->infoRequested(kGroup);
    return qobject_cast<GroupInfoPanel*>(chat->sidePanel());
  }

  // Set when the fixture is constructed, before SetUp, so a reduced-motion setting on the machine
  // running the tests cannot keep the clips from playing.
  ScopedEnv motion{"PELLUMO_REDUCE_MOTION", "0"};
  std::unique_ptr<FakeFileService> files;
  QString scratch;
  QString chosen;
  QString offeredTitle;
  QString offeredFilter;
  int picks = 0;
  // The server's view of the member. Changing it has no effect in the app until the profile is
  // loaded again.
  bool vip = false;
  QString myVideo;
  QString bobVideo;
  QString groupVideo;
  QList<QJsonObject> profilePatches;
  QList<QJsonObject> groupPatches;
};

struct ClipCase {
  const char* name;
  // Minus one means the file is not written at all.
  qint64 size;
  const char* mime;      // empty: refused
  const char* errorKey;  // for a refused clip
};

TEST_F(AppControllerAvatarVideo, SuffixesAndTheFiveMebibyteBoundaryDecideBeforeAnyUpload) {
  signedIn();
  AvatarVideoWiring& videos = *avatarVideos();
  // The limit is 5 x 1024 x 1024 = 5242880 bytes and is itself allowed; one byte more is refused.
  // The upper-case MOV shows that the suffix is matched without regard to case, and missing.mp4
  // that a good suffix does not help a file that is not there.
  const ClipCase cases[] = {
      {"clip.MOV", 2048, "video/quicktime", ""},
      {"clip.m4v", 2048, "video/mp4", ""},
      {"loop.gif", 2048, "image/gif", ""},
      {"loop.webm", 2048, "video/webm", ""},
      {"exact.mp4", 5242880, "video/mp4", ""},
      {"over.mp4", 5242881, "", "avatar_video.too_large"},
      {"clip.avi", 2048, "", "avatar_video.bad_format"},
      {"still.webp", 2048, "", "avatar_video.bad_format"},
      {"noSuffix", 2048, "", "avatar_video.bad_format"},
      {"missing.mp4", -1, "", "avatar_video.bad_format"},
  };
  // A parent other than the main window makes these group uploads.
  QWidget groupParent;
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    chosen = c.size < 0 ? scratch + QLatin1Char('/') + QLatin1String(c.name) : writeFile(QLatin1String(c.name), c.size);
    const qsizetype initsBefore = uploadInits().size();
    QStringList answers;
    QList<int> percents;
    videos.pickAndUploadAvatarVideo(
        &groupParent, [&](const QString& id, const QString& error) { answers << id + QLatin1Char('|') + error; },
        [&](int percent) { percents << percent; });
    if (*c.mime == '\0') {
      // Compared without waiting, so a refusal has to be reported before the call returns. The id
      // part is empty, leaving the separator and the reason.
      ASSERT_EQ(answers, QStringList{QLatin1Char('|') + i18n.tr(QLatin1String(c.errorKey))});
      EXPECT_TRUE(percents.isEmpty());
      // Gives a stray init request time to arrive before the count is compared.
      TestPeer::waitFor([] { return false; }, 50);
      EXPECT_EQ(uploadInits().size(), initsBefore);
      continue;
    }
    // The fallback of -1 separates "no progress reported" from a report of 0, and the check comes
    // before any waiting, so the first report is made inside the call.
    EXPECT_EQ(percents.value(0, -1), 0) << "the upload starts at 0 %";
    ASSERT_TRUE(TestPeer::waitFor([&] { return !answers.isEmpty(); }, 15000));
    ASSERT_EQ(answers.size(), 1);
    // On failure the id part is empty, and the assertion below then prints the reason.
    const QString fileId = answers.first().section(QLatin1Char('|'), 0, 0);
    ASSERT_FALSE(fileId.isEmpty()) << answers.first().toStdString();
    ASSERT_EQ(uploadInits().size(), initsBefore + 1);
    const QJsonObject init = uploadInits().last();
    EXPECT_EQ(init.value("mime").toString(), QLatin1String(c.mime));
    EXPECT_EQ(init.value("purpose").toString(), QStringLiteral("avatar"));
    EXPECT_EQ(init.value("size").toInteger(), c.size);
    // The picked file is the new video's local copy.
    EXPECT_EQ(localFile(fileId), chosen);
  }
  EXPECT_EQ(offeredTitle, i18n.tr(QStringLiteral("me.avatar_video")));
  EXPECT_EQ(offeredFilter, QStringLiteral("GIF / MP4 / MOV / WebM (*.gif *.mp4 *.m4v *.mov *.webm)"));
  EXPECT_EQ(videos.avatarVideoUploader(true), nullptr) << "another parent than the main window is a group's upload";
  EXPECT_NE(videos.avatarVideoUploader(false), nullptr);
}

TEST_F(AppControllerAvatarVideo, OnlyVipMembersUploadTheirOwnAndTheNewVideoPlaysFromThePickedFile) {
  signedIn();
  AvatarVideoWiring& videos = *avatarVideos();
  MeDetail* pane = me()->detail();
  // The VIP check works on the loaded profile, so the refusal means something only once the
  // profile is there.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !myProfile()->profile().id.isEmpty(); }, 8000));
  // A real GIF, since the view is later expected to play this very file.
  chosen = writeFile(QStringLiteral("me.gif"), colourClip().size(), colourClip());
  videos.changeMyAvatarVideo();
  EXPECT_EQ(pane->toastText(), i18n.errorText(5012));
  EXPECT_EQ(picks, 0) << "no file dialog for a member without VIP";

  vip = true;
  // The wiring reads the profile the app holds, so the server's new VIP state has to be fetched
  // before the second try.
  myProfile()->load();
  ASSERT_TRUE(TestPeer::waitFor([&] { return myProfile()->profile().isVip; }, 8000));
  videos.changeMyAvatarVideo();
  EXPECT_EQ(picks, 1);
  ASSERT_TRUE(TestPeer::waitFor([&] { return pane->toastText() == i18n.tr(QStringLiteral("me.saved")); }, 15000))
      << pane->toastText().toStdString();
  ASSERT_EQ(profilePatches.size(), 1);
  // Exactly one field is sent, so saving a video cannot disturb the rest of the profile.
  EXPECT_EQ(profilePatches.first(), (QJsonObject{{"avatar_video_file_id", "9001"}}));
  EXPECT_NE(videos.avatarVideoUploader(true), nullptr);
  // The profile reloads with the new id, whose local copy is the picked file: no download.
  ASSERT_TRUE(TestPeer::waitFor([&] { return meVideo() && meVideo()->path() == chosen; }, 8000));
  EXPECT_EQ(downloadsOf(QStringLiteral("9001")), 0);
  EXPECT_NE(meVideo()->movie(), nullptr);

  // Removal needs no VIP check and no question; the picked file is the user's and stays.
  vip = false;
  videos.removeMyAvatarVideo();
  ASSERT_TRUE(TestPeer::waitFor([&] { return profilePatches.size() == 2; }, 8000));
  // Removal is the same request with an empty id, which the fixture's server takes as "no video".
  EXPECT_EQ(profilePatches.last(), (QJsonObject{{"avatar_video_file_id", ""}}));
  ASSERT_TRUE(TestPeer::waitFor([&] { return meVideo()->path().isEmpty(); }, 8000));
  EXPECT_TRUE(QFile::exists(chosen));
  EXPECT_EQ(localFile(QStringLiteral("9001")), chosen);
}

TEST_F(AppControllerAvatarVideo, ASecondClipSupersedesTheFirstOfItsKindOnly) {
  signedIn();
  AvatarVideoWiring& videos = *avatarVideos();
  // With 1024-byte chunks the first clip needs 8192 / 1024 = 8 of them and the other two 4 each,
  // so the first is still under way when the others start.
  files->chunkDelayMs = 300;
  files->chunkSize = 1024;
  QWidget panelA;
  QWidget panelB;
  QStringList answers;
  // Makes one callback per upload, tagged with its name. Either the id or the error is empty, so
  // the text after the colon is an id on success and a message on failure.
  auto answer = [&answers](const char* who) {
    return [&answers, who](const QString& id, const QString& error) {
      answers << QLatin1String(who) + QLatin1Char(':') + id + error;
    };
  };
  QStringList progressOf;
  chosen = writeFile(QStringLiteral("first.mp4"), 8192);
  videos.pickAndUploadAvatarVideo(&panelA, answer("first"), [&](int) { progressOf << QStringLiteral("first"); });
  chosen = writeFile(QStringLiteral("own.mp4"), 4096);
  // The main window as parent makes this the user's own video, which has a separate uploader. It
  // goes through although the member has no VIP: that gate sits in changeMyAvatarVideo and not in
  // this call.
  videos.pickAndUploadAvatarVideo(mainWindow(), answer("own"), {});
  // Two group panels share one uploader: the later clip wins, the earlier never reports again.
  chosen = writeFile(QStringLiteral("second.mp4"), 4096);
  // Drops the reports the first clip made while it was current; anything recorded from here on
  // would come from a superseded upload.
  progressOf.clear();
  videos.pickAndUploadAvatarVideo(&panelB, answer("second"), {});
  ASSERT_TRUE(TestPeer::waitFor([&] { return answers.size() == 2; }, 20000)) << answers.join(u',').toStdString();
  // Eight chunks at 300 ms come to 2400 ms, so 2500 ms more is enough for the first clip to finish
  // and report if it had not been given up.
  TestPeer::waitFor([] { return false; }, 2500);
  // The order in which the two uploads finish is not fixed; sorting puts "own" before "second".
  answers.sort();
  ASSERT_EQ(answers.size(), 2) << answers.join(u',').toStdString();
  EXPECT_TRUE(answers[0].startsWith(QStringLiteral("own:9"))) << answers[0].toStdString();
  EXPECT_TRUE(answers[1].startsWith(QStringLiteral("second:9"))) << answers[1].toStdString();
  EXPECT_TRUE(progressOf.isEmpty());
  // Separate uploaders are what keep a group's clip from superseding the user's own.
  EXPECT_NE(videos.avatarVideoUploader(true), videos.avatarVideoUploader(false));
}

TEST_F(AppControllerAvatarVideo, AGroupPanelUploadsItsClipAndSavesItOnTheGroup) {
  signedIn();
  AvatarVideoWiring& videos = *avatarVideos();
  GroupInfoPanel* panel = openGroupPanel();
  ASSERT_NE(panel, nullptr);
  chosen = writeFile(QStringLiteral("team.webm"), 3000);
  // The conversation id carried by the request plays no part: the asking panel's group changes.
  emit panel->avatarVideoChangeRequested(QStringLiteral("g_other"));
  // Read with no wait: the panel shows 0 % as soon as the request signal returns.
  EXPECT_EQ(panel->statusText(), i18n.tr(QStringLiteral("avatar_video.uploading"), {{QStringLiteral("percent"), "0"}}));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !groupPatches.isEmpty(); }, 15000));
  EXPECT_EQ(groupPatches.first(), (QJsonObject{{"avatar_video_file_id", "9001"}}));
  // The group's upload must not create or use the uploader kept for the user's own video.
  EXPECT_EQ(videos.avatarVideoUploader(true), nullptr);
  EXPECT_NE(videos.avatarVideoUploader(false), nullptr);

  // A refused clip shows its reason on the panel, with no upload.
  chosen = writeFile(QStringLiteral("team.avi"), 10);
  emit panel->avatarVideoChangeRequested(kGroup);
  // The refusal is immediate as well, and it replaces whatever status the finished upload had
  // left.
  EXPECT_EQ(panel->statusText(), i18n.tr(QStringLiteral("avatar_video.bad_format")));
}

TEST_F(AppControllerAvatarVideo, AGroupsGifClipPlaysThoughItsDownloadIsNamedMp4) {
  files->addFile(QStringLiteral("v9"), colourClip());
  // Set before sign-in so that the group's first reply already carries the id when its panel
  // opens.
  groupVideo = QStringLiteral("v9");
  signedIn();
  GroupInfoPanel* panel = openGroupPanel();
  ASSERT_NE(panel, nullptr);
  auto* view = panel->findChild<AvatarVideoView*>();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !view->path().isEmpty(); }, 10000));
  EXPECT_TRUE(view->path().endsWith(QStringLiteral("avatar-video-v9.mp4"))) << view->path().toStdString();
  EXPECT_EQ(localFile(QStringLiteral("v9")), view->path());
  // A movie exists only if the clip was recognised as a GIF, and since the name says mp4, that has
  // to come from the content.
  ASSERT_NE(view->movie(), nullptr);
  // Played only while the panel shows; its frames advance through the three colours.
  mainWindow()->resize(1000, 700);
  mainWindow()->show();
  QSet<int> seen;
  EXPECT_TRUE(TestPeer::waitFor(
      [&] {
        const QImage frame = view->frame();
        if (!frame.isNull()) {
          const QColor c = frame.pixelColor(frame.width() / 2, frame.height() / 2);
          // Sorts the middle pixel into the three clip colours: red 220 gives 0, green 200 gives
          // 1, and the blue frame, with 30 and 60, falls through to 2. All three must turn up; one
          // loop takes 3 x 50 = 150 ms, well within the five seconds.
          seen.insert(c.red() > 150 ? 0 : c.green() > 150 ? 1 : 2);
        }
        return seen.size() == 3;
      },
      5000))
      << seen.size();
  EXPECT_FALSE(view->isHidden());
  // Opening the panel, showing the window and looping the clip together cost a single download.
  EXPECT_EQ(downloadsOf(QStringLiteral("v9")), 1);
}

TEST_F(AppControllerAvatarVideo, WaitersShareOneDownloadInTheirOrderAndAClosedPaneIsSkipped) {
  files->addFile(QStringLiteral("v5"), colourClip());
  signedIn();
  AvatarVideoWiring& videos = *avatarVideos();
  QObject first;
  QObject second;
  // On the heap so that it can be destroyed while its request is still waiting, as happens when a
  // pane closes.
  auto* closed = new QObject;
  QStringList calls;
  videos.fetchAvatarVideo(QStringLiteral("v5"), &first, [&](const QString& path) { calls << "first:" + path; });
  videos.fetchAvatarVideo(QStringLiteral("v5"), closed, [&](const QString& path) { calls << "closed:" + path; });
  videos.fetchAvatarVideo(QStringLiteral("v5"), &second, [&](const QString& path) { calls << "second:" + path; });
  // Joining a download in progress adds a waiter; the event loop has not run yet, so none has been
  // served.
  EXPECT_EQ(videos.avatarVideoWaiters(QStringLiteral("v5")), 3);
  delete closed;
  ASSERT_TRUE(TestPeer::waitFor([&] { return calls.size() == 2; }, 10000));
  // Two answers are already in, so this leaves time for a wrong third one before the list is
  // compared.
  TestPeer::waitFor([] { return false; }, 200);
  const QString path = downloader()->targetPath(QStringLiteral("v5"), QStringLiteral("avatar-video-v5.mp4"));
  // Checks order and absence together: the remaining callers are served in the order they asked,
  // each with the downloader's target path, and the destroyed one is missing.
  EXPECT_EQ(calls, (QStringList{"first:" + path, "second:" + path}));
  EXPECT_EQ(downloadsOf(QStringLiteral("v5")), 1);
  EXPECT_EQ(videos.avatarVideoWaiters(QStringLiteral("v5")), 0);
  EXPECT_EQ(localFile(QStringLiteral("v5")), path);

  // A recorded copy answers before the call returns, with no request; the context plays no part.
  const qsizetype requests = peer.requests().size();
  // Emptied so that the next checks see the answers of the later calls alone.
  calls.clear();
  videos.fetchAvatarVideo(QStringLiteral("v5"), nullptr, [&](const QString& local) { calls << local; });
  EXPECT_EQ(calls, QStringList{path});
  EXPECT_EQ(peer.requests().size(), requests);

  // An unrelated download finishing calls nobody.
  files->addFile(QStringLiteral("other"), "x");
  // Watches the downloader directly, because an unrelated file has no waiter whose callback could
  // show that it is done.
  QSignalSpy finished(downloader(), &MediaDownloader::finished);
  ASSERT_TRUE(downloader()->download(QStringLiteral("other"), QStringLiteral("other.bin")));
  ASSERT_TRUE(finished.wait(5000));
  // Still the one answer from the recorded copy.
  EXPECT_EQ(calls.size(), 1);
}

TEST_F(AppControllerAvatarVideo, AFailedDownloadCallsNobodyAndTheNextFetchTriesAgain) {
  signedIn();
  AvatarVideoWiring& videos = *avatarVideos();
  QObject pane;
  QStringList calls;
  // Connected before the fetch so that the failure cannot slip by. The file service has no v6 yet,
  // which is what makes the download fail.
  QSignalSpy failed(downloader(), &MediaDownloader::failed);
  videos.fetchAvatarVideo(QStringLiteral("v6"), &pane, [&](const QString& path) { calls << path; });
  ASSERT_TRUE(failed.wait(8000));
  EXPECT_TRUE(calls.isEmpty());
  // The failed request must take its waiters with it; a leftover entry would make the next fetch
  // join a download that is no longer running.
  EXPECT_EQ(videos.avatarVideoWaiters(QStringLiteral("v6")), 0);

  files->addFile(QStringLiteral("v6"), colourClip());
  videos.fetchAvatarVideo(QStringLiteral("v6"), &pane, [&](const QString& path) { calls << path; });
  // Exactly one answer: the callback of the failed fetch is not kept and called along with the new
  // one.
  ASSERT_TRUE(TestPeer::waitFor([&] { return calls.size() == 1; }, 8000));
  EXPECT_TRUE(QFile::exists(calls.first()));
}

TEST_F(AppControllerAvatarVideo, AReplacedDownloadGoesOnceNoUserHasItButAPickedFileStays) {
  files->addFile(QStringLiteral("vA"), colourClip());
  files->addFile(QStringLiteral("vS"), colourClip());
  signedIn();
  AvatarVideoWiring& videos = *avatarVideos();
  QObject pane;
  // Fetches under the shared context and returns the path of the local copy, whether it is
  // delivered at once or after a download.
  auto fetched = [&](const QString& id) {
    QString got;
    videos.fetchAvatarVideo(id, &pane, [&got](const QString& path) { got = path; });
    EXPECT_TRUE(TestPeer::waitFor([&] { return !got.isEmpty(); }, 8000)) << id.toStdString();
    return got;
  };
  // A downloaded video replaced for its only user: the copy and its record go.
  videos.trackAvatarVideo(QStringLiteral("30001"), QStringLiteral("vA"));
  const QString copyA = fetched(QStringLiteral("vA"));
  // Tracking a new id for the same user is what releases the old one. vB is never fetched, so no
  // file for it is needed, and the deletion is checked at once because it happens within the call.
  videos.trackAvatarVideo(QStringLiteral("30001"), QStringLiteral("vB"));
  EXPECT_FALSE(QFile::exists(copyA));
  EXPECT_TRUE(localFile(QStringLiteral("vA")).isEmpty());

  // Two users with one video (a preset, say): it stays while either still has it.
  videos.trackAvatarVideo(QStringLiteral("30002"), QStringLiteral("vS"));
  videos.trackAvatarVideo(QStringLiteral("30003"), QStringLiteral("vS"));
  const QString copyS = fetched(QStringLiteral("vS"));
  // An empty id means the user has no video any more. 30003 still has vS, so the copy stays until
  // that user moves to vC as well.
  videos.trackAvatarVideo(QStringLiteral("30002"), QString());
  EXPECT_TRUE(QFile::exists(copyS));
  videos.trackAvatarVideo(QStringLiteral("30003"), QStringLiteral("vC"));
  EXPECT_FALSE(QFile::exists(copyS));

  // The user's own picked file is never deleted, and its record stays.
  const QString picked = writeFile(QStringLiteral("mine.mp4"), 100);
  // Creates by hand the state a finished upload leaves behind: an id whose local copy is a file
  // outside the downloader's folder.
  engineHost()->store()->setLocalFile("vP", picked.toStdString());
  videos.trackAvatarVideo(QStringLiteral("10001"), QStringLiteral("vP"));
  videos.trackAvatarVideo(QStringLiteral("10001"), QStringLiteral("vQ"));
  // Only the file's place sets this case apart from vA, which was also replaced for its single
  // user and was deleted.
  EXPECT_TRUE(QFile::exists(picked));
  EXPECT_EQ(localFile(QStringLiteral("vP")), picked);
}

TEST_F(AppControllerAvatarVideo, AContactsVideoIsFetchedForTheirPaneAndLeavingTheAccountDropsWaiters) {
  files->addFile(QStringLiteral("vBob"), colourClip());
  bobVideo = QStringLiteral("vBob");
  signedIn();
  AvatarVideoWiring& videos = *avatarVideos();
  // The this-> is needed: inside its own initialiser the new name already hides the method of the
  // same name.
  PeopleWiring& people = *this->people();
  // The contact has to be listed before it can be selected.
  ASSERT_TRUE(TestPeer::waitFor([&] { return people.contactList()->rowTexts().join(u'|').contains("Bob"); }, 8000));
  mainWindow()->showContactsTab();
  emit people.contactList()->contactSelected(QStringLiteral("20002"));
  AvatarVideoView* view = nullptr;
  ASSERT_TRUE(TestPeer::waitFor(
      [&] {
        // Looked up on each pass, because the pane may not have its view yet when the wait begins.
        view = people.contactDetail()->findChild<AvatarVideoView*>();
        return view && !view->path().isEmpty();
      },
      10000));
  const QString copy = view->path();
  ASSERT_TRUE(QFile::exists(copy));
  EXPECT_TRUE(copy.endsWith(QStringLiteral("avatar-video-vBob.mp4")));
  EXPECT_NE(view->movie(), nullptr);

  // Bob changes his video: shown again, his old download goes.
  files->addFile(QStringLiteral("vBob2"), colourClip());
  bobVideo = QStringLiteral("vBob2");
  // Selecting the contact again requests the user anew, which brings the new id and with it the
  // release of the old copy.
  emit people.contactList()->contactSelected(QStringLiteral("20002"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return view->path().endsWith(QStringLiteral("avatar-video-vBob2.mp4")); }, 10000));
  EXPECT_FALSE(QFile::exists(copy));
  const QString copy2 = view->path();

  // Signing out drops a waiting fetch unheard; the downloaded copies stay with the account's data.
  files->chunkDelayMs = 0;
  QObject pane;
  int calls = 0;
  videos.fetchAvatarVideo(QStringLiteral("never"), &pane, [&calls](const QString&) { ++calls; });
  // No event loop runs between this fetch and the sign-out, so the request for an id the service
  // does not have cannot fail first and empty the list by itself.
  EXPECT_EQ(videos.avatarVideoWaiters(QStringLiteral("never")), 1);
  // The videos reference dangles once the account is left, so from here the object is watched
  // through a weak pointer.
  QPointer<AvatarVideoWiring> held(&videos);
  logout(QString());
  ASSERT_TRUE(TestPeer::waitFor([&] { return loginEntries > 0; }, 8000));
  // The waiters go with the account's avatar videos.
  EXPECT_TRUE(held.isNull());
  EXPECT_EQ(avatarVideos(), nullptr);
  EXPECT_EQ(calls, 0);
  // Leaving the account is not a replacement: the copy's id was still Bob's current video, so the
  // file is kept.
  EXPECT_TRUE(QFile::exists(copy2));
}

// A GIF avatar video over the label of a still avatar, light and dark.
class AvatarVideoGallery : public ::testing::TestWithParam<bool> {};

TEST_P(AvatarVideoGallery, GifClipOverTheStillAvatar) {
  // There is no controller fixture here, so the application object and the motion setting have to
  // be prepared by the test itself.
  qtApp();
  ScopedEnv motion("PELLUMO_REDUCE_MOTION", "0");
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("avatar-video-1.mp4"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(gifClip({QColor(250, 170, 40), QColor(40, 170, 250)}, 32));
  // Closed before the view opens the same path, so that the whole clip is on disk and not in the
  // write buffer.
  file.close();
  QWidget page;
  page.setAutoFillBackground(true);
  QPalette palette = page.palette();
  palette.setColor(QPalette::Window, GetParam() ? QColor(30, 31, 34) : QColor(246, 247, 249));
  page.setPalette(palette);
  auto* avatar = new QLabel(&page);
  avatar->setGeometry(24, 24, 96, 96);
  avatar->setStyleSheet(QStringLiteral("background:#7a8ca0;border-radius:8px;"));
  // The view is a child of the label and lies over it, with the same corner radius of 8 as the
  // label's style.
  auto* view = new AvatarVideoView(avatar, 8);
  page.resize(144, 144);
  page.show();
  view->setVideo(path);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !view->frame().isNull(); }, 3000));
  const QImage picture = saveGalleryPicture(&page, QStringLiteral("avatar_video_gif"), GetParam(), QSize(144, 144));
  // The label spans 24 to 120 in both directions, so its centre is 24 + 48 = 72. Page and picture
  // are both 144 wide, so the coordinates carry over unchanged.
  const QColor centre = picture.pixelColor(72, 72);
  // Either frame passes, orange by red 250 and blue by blue 250, so the moment of the picture does
  // not matter. The still label's colour is 122, 140, 160 and would fail, which proves that the
  // clip is drawn on top.
  EXPECT_TRUE(centre.red() > 200 || centre.blue() > 200) << centre.name().toStdString();
}

// Gives the two runs readable names in the test output instead of index numbers.
INSTANTIATE_TEST_SUITE_P(Themes, AvatarVideoGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Dark") : std::string("Light");
                         });

}  // namespace
}  // namespace pellumo::desktop::test
