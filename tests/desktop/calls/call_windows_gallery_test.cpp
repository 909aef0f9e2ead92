// Pictures of the call windows and the permission notice, in both themes; the windows also in
// German, whose captions wrap. The group call bar is pictured with the chat panel's pictures.
#include <QApplication>
#include <QMessageBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "desktop/calls/call_permissions.h"
#include "desktop/calls/call_window.h"
#include "desktop/calls/group_call_window.h"
#include "desktop/calls/video_view.h"
#include "tests/desktop/calls/call_window_fixture.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop::test {
namespace {

// A camera picture stand-in: a soft gradient with a round shape in the middle.
QImage sampleFrame(int width, int height, QColor tint) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, width, height);
  // The tint runs from darker at the top left to lighter at the bottom right, which makes a
  // stretched or wrongly cropped picture easy to see.
  gradient.setColorAt(0, tint.darker(160));
  gradient.setColorAt(1, tint.lighter(130));
  painter.fillRect(image.rect(), gradient);
  painter.setBrush(QColor(250, 220, 190));
  painter.setPen(Qt::NoPen);
  // The two radii differ: a 640 by 480 frame gets an ellipse 240 wide and 320 high around (320,
  // 240).
  painter.drawEllipse(QPoint(width / 2, height / 2), height / 4, height / 3);
  return image;
}

// A picture avatar as the directory gives one: a rounded square of a face on a tinted ground.
void showPortrait(QLabel* label, QColor tint, int radius) {
  // The picture is made in device pixels so that it stays sharp: a label 72 wide at a ratio of 2
  // gets 144 pixels.
  const qreal ratio = label->devicePixelRatioF();
  QImage face = sampleFrame(int(label->width() * ratio), int(label->height() * ratio), tint);
  QPixmap picture(face.size());
  // A new pixmap has undefined contents, and the corners outside the clip path are never painted,
  // so they have to be made transparent first.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath corners;
  corners.addRoundedRect(QRectF(picture.rect()), radius * ratio, radius * ratio);
  painter.setClipPath(corners);
  painter.drawImage(0, 0, face);
  // The painter has to let go of the pixmap before the pixmap is changed and handed to the label.
  painter.end();
  // Set after the drawing, so the coordinates above count device pixels; from here on the picture
  // reports the label's own size.
  picture.setDevicePixelRatio(ratio);
  label->setPixmap(picture);
}

// Runs each picture test twice, the parameter saying whether the dark theme is used. The same flag
// goes to the windows, the theme and the saved picture, so the three match.
class CallWindowsGallery : public CallWindowFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    CallWindowFixture::SetUp();
    theme.apply(dark());
  }
  void TearDown() override {
    // The theme reaches beyond this test, so it is put back before the services go.
    GalleryTheme::restore();
    CallWindowFixture::TearDown();
  }
  bool dark() const { return GetParam(); }

  void shoot(QWidget& window, const QString& name) {
    // Delivers pending layout and paint events, so the picture and window.size() show the state
    // just entered.
    QCoreApplication::processEvents();
    saveGalleryPicture(&window, name, dark(), window.size());
  }

  // The one-to-one window in each state the pictures show, with the given texts.
  void oneToOnePictures(const I18n& texts, const QString& suffix) {
    auto name = [](const QString&) { return QStringLiteral("Bo Li"); };
    {
      // Each block has its own window, because a window follows the controller's current call and
      // an older one would react to the next state too. The block drops its call at the end, which
      // lets the next start from none.
      CallWindow window(controller.get(), texts, name, dark());
      dial(false);
      shoot(window, QStringLiteral("call_window_dialling_voice") + suffix);
      // Hanging up keeps the call in its ended state, which is the second picture; only
      // dropCurrentCall takes it away.
      controller->hangup();
      shoot(window, QStringLiteral("call_window_ended") + suffix);
      controller->dropCurrentCall();
    }
    {
      CallWindow window(controller.get(), texts, name, dark());
      ring(true);
      shoot(window, QStringLiteral("call_window_ringing_video") + suffix);
      controller->dropCurrentCall();
    }
    {
      CallWindow window(controller.get(), texts, name, dark());
      active(true);
      emit lastMedia->remoteVideoFrame(sampleFrame(640, 480, QColor(40, 90, 160)));
      emit lastMedia->localVideoFrame(sampleFrame(320, 240, QColor(160, 90, 40)));
      shoot(window, QStringLiteral("call_window_active_video") + suffix);
      // The peer's camera goes off after a frame was shown, so the picture has the text in place
      // of that frame.
      peerSays(R"({"camera":false})");
      shoot(window, QStringLiteral("call_window_peer_camera_off") + suffix);
      controller->switchToVoice();
      controller->dropCurrentCall();
    }
    {
      // The peer's picture, their muting and a weak network at once.
      CallWindow window(controller.get(), texts, name, dark());
      // Set before the call starts, so that the avatar is already a picture when the window first
      // appears.
      window.setAvatarBinder([](QLabel* label, const QString&, const QString&) {
        showPortrait(label, QColor(90, 140, 80), 10);
      });
      active(false);
      peerSays(R"({"mic":false})");
      // Losing the connection brings up the weak network notice, while the peer's muting has its
      // own place beside it.
      emit lastMedia->disconnected();
      shoot(window, QStringLiteral("call_window_weak_network") + suffix);
      controller->dropCurrentCall();
    }
    {
      CallWindow window(controller.get(), texts, name, dark());
      active(true);
      emit lastMedia->remoteVideoFrame(sampleFrame(640, 480, QColor(40, 90, 160)));
      // Only the user's own camera is missing here; the peer's frame sent before stays in the
      // picture.
      emit lastMedia->cameraUnavailable();
      peerSays(R"({"mic":false})");
      shoot(window, QStringLiteral("call_window_no_camera") + suffix);
      controller->dropCurrentCall();
    }
  }

  GalleryTheme theme;
};

TEST_P(CallWindowsGallery, OneToOneWindow) {
  oneToOnePictures(i18n, QString());
  // The second pass can use the same controller, since the first dropped its last call. The suffix
  // keeps its pictures from overwriting the English ones.
  oneToOnePictures(translationTables("de"), QStringLiteral("_de"));
}

TEST_P(CallWindowsGallery, GroupCallWindow) {
  auto names = [](const QString&, const QString& userId) {
    // An id outside this table gives an empty name. The last entry is long on purpose, to show how
    // a tile copes with it.
    static const QHash<QString, QString> known{{"1001", "Ann"},     {"2002", "Bo Li"},  {"3003", "Chen Wei"},
                                               {"4004", "Dana"},    {"5005", "Emil Schwarzenberger-Lindqvist"}};
    return known.value(userId);
  };
  auto title = [](const QString&) { return QStringLiteral("Weekend hikers"); };
  {
    GroupCallWindow window(session.get(), i18n, names, title, dark());
    groupRing("voice", {"2002", "3003"});
    shoot(window, QStringLiteral("group_call_window_ringing"));
  }
  // The session is still ringing from the block above, so the next call needs fresh services; the
  // window that watched the old session is already gone.
  makeServices();
  {
    GroupCallWindow window(session.get(), i18n, names, title, dark());
    // Bo Li and Dana have pictures; Bo Li speaks.
    window.setAvatarBinder([](QLabel* label, const QString& userId, const QString& name) {
      if (userId == QLatin1String("2002")) {
        showPortrait(label, QColor(160, 100, 60), 8);
      } else if (userId == QLatin1String("4004")) {
        showPortrait(label, QColor(70, 120, 170), 8);
      } else {
        label->setText(name.left(1));
      }
    });
    groupJoin("voice", {"1001", "2002", "3003", "4004"}, {"5005"});
    // Only 3003 is reported, with a muted audio track, so the picture has one muted tile beside
    // the speaking one.
    lastGroupMedia->roster = {livekit::Participant{QStringLiteral("PA_3"), QStringLiteral("3003"), {}, 0,
                                                   {livekit::TrackInfo{QStringLiteral("T"), 0, true, 2}}}};
    emit lastGroupMedia->participantsChanged();
    emit lastGroupMedia->connected();
    emit lastGroupMedia->speakingChanged({QStringLiteral("2002")});
    shoot(window, QStringLiteral("group_call_window_tiles"));
    const I18n& german = translationTables("de");
    // A second window over the same session, opened while the call runs: it has to build its tiles
    // from the present state without having seen the signals above.
    GroupCallWindow deWindow(session.get(), german, names, title, dark());
    shoot(deWindow, QStringLiteral("group_call_window_tiles_de"));
    // Hanging up through the window ends the shared session, and the picture shows the tiles that
    // remain.
    window.clickButton(QStringLiteral("hangup"));
    shoot(window, QStringLiteral("group_call_window_ended"));
  }
  // The caller's window while the two invited still ring, for a voice and a video call.
  for (const char* media : {"voice", "video"}) {
    // The voice call of the first round is still running in the old session, so the video round
    // starts from fresh services.
    makeServices();
    GroupCallWindow window(session.get(), i18n, names, title, dark());
    groupStart(media, {QStringLiteral("2002"), QStringLiteral("5005")});
    emit lastGroupMedia->connected();
    shoot(window, QStringLiteral("group_call_window_caller_ringing_") + QLatin1String(media));
  }
  makeServices();
  {
    GroupCallWindow window(session.get(), i18n, {}, title, dark());
    QStringList people;
    // Sixteen ids from 1001 to 1016; the first is the user.
    for (int i = 0; i < 16; ++i) people.append(QString::number(1001 + i));
    groupJoin("video", people, {});
    QList<livekit::Participant> roster;
    // Starts at 1 because the user is not part of the media roster. Every fifth member is muted,
    // here those with i at 5, 10 and 15, which are the ids 1006, 1011 and 1016.
    for (int i = 1; i < 16; ++i)
      roster.append(livekit::Participant{QStringLiteral("PA"), people.at(i), {}, 0,
                                         {livekit::TrackInfo{QStringLiteral("A"), 0, i % 5 == 0, 2},
                                          livekit::TrackInfo{QStringLiteral("V"), 1, false, 1}}});
    lastGroupMedia->roster = roster;
    // The roster has to be known before frames arrive, because the window takes no frame for a
    // member whose camera is not reported on.
    emit lastGroupMedia->participantsChanged();
    emit lastGroupMedia->connected();
    // Hues run from 22 to 330 in steps of 22, below the limit of 359, so the tiles have clearly
    // different colours.
    for (int i = 1; i < 16; ++i)
      emit lastGroupMedia->videoFrame(people.at(i), sampleFrame(640, 480, QColor::fromHsv(i * 22, 120, 180)));
    // A fixed size makes the picture show how sixteen tiles fit, or scroll, in a window of modest
    // height.
    window.resize(440, 720);
    shoot(window, QStringLiteral("group_call_window_16_video"));
  }
}

TEST_P(CallWindowsGallery, PermissionNotice) {
  QWidget parent;
  parent.resize(480, 320);
  parent.show();
  QMessageBox* box = showPermissionNotice(&parent, i18n, PermissionKind::Microphone);
  QCoreApplication::processEvents();
  // The size is read for the picture in the next line, so the box first has to take the one its
  // text needs.
  box->adjustSize();
  saveGalleryPicture(box, QStringLiteral("permission_notice"), dark(), box->size());
  box->close();
}

// The suffixes replace the default numbers in the test names, so a failure says at once which
// theme it belongs to.
INSTANTIATE_TEST_SUITE_P(Themes, CallWindowsGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop::test
