/*
 * Asks the desktop portal for a screenshot over the session bus and turns whatever happens into
 * one GrabOutcome. Once the call is sent, the Response signal, an error reply or the timeout can
 * end the request; all of them go through finish(), which lets only the first one count. The
 * request has no parent and deletes itself there. Both geometries are copied at construction, so
 * the screen itself is not needed when the answer comes.
 */
#include "desktop/capture/screenshot_portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace pellumo::desktop {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
constexpr int kAnswerTimeoutMs = 120000;

QRect allScreensGeometry() {
  QRect all;
  for (QScreen* screen : QGuiApplication::screens()) all = all.united(screen->geometry());
  return all;
}

}  // namespace

ScreenshotPortalRequest::ScreenshotPortalRequest(QScreen* screen, QObject* context, GrabDone done)
    : screenGeometry_(screen->geometry()), unionGeometry_(allScreensGeometry()), context_(context),
      done_(std::move(done)) {}

void ScreenshotPortalRequest::start() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    finish({}, GrabOutcome::Failed);
    return;
  }
  const QString token = QStringLiteral("pellumo%1").arg(QRandomGenerator::global()->generate());
  // The request path is predicted from the bus name and the token: ":1.42" loses its colon and
  // becomes "1_42", giving ".../request/1_42/<token>".
  QString sender = bus.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  handlePath_ = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
  // Subscribed before the call, so an answer that comes at once is not missed.
  bus.connect(kPortalService, handlePath_, kRequestInterface, QStringLiteral("Response"), this,
              SLOT(onResponse(uint, QVariantMap)));
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                     QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                     QStringLiteral("Screenshot"));
  QVariantMap options;
  options.insert(QStringLiteral("handle_token"), token);
  options.insert(QStringLiteral("interactive"), false);
  options.insert(QStringLiteral("modal"), true);
  call << QString() << options;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    // A successful reply only means that the portal took the request; the picture still comes with
    // the Response signal.
    if (w->isError()) finish({}, GrabOutcome::Failed);
  });
  // Two minutes, as the user may have to answer a prompt first. The timer is tied to this object,
  // so it cannot fire after deletion.
  QTimer::singleShot(kAnswerTimeoutMs, this, [this] { finish({}, GrabOutcome::Failed); });
}

void ScreenshotPortalRequest::onResponse(uint response, const QVariantMap& results) {
  if (response == 1) {
    finish({}, GrabOutcome::Refused);
    return;
  }
  // Only code 1 counts as a refusal; other non-zero codes are failures.
  if (response != 0) {
    finish({}, GrabOutcome::Failed);
    return;
  }
  const QUrl uri(results.value(QStringLiteral("uri")).toString());
  if (!uri.isLocalFile()) {
    finish({}, GrabOutcome::Failed);
    return;
  }
  // A file that cannot be read gives a null image, which cropToScreen passes on as a null picture,
  // hence Failed.
  const QImage all(uri.toLocalFile());
  const QPixmap picture = cropToScreen(all, screenGeometry_, unionGeometry_);
  finish(picture, picture.isNull() ? GrabOutcome::Failed : GrabOutcome::Grabbed);
}

void ScreenshotPortalRequest::finish(const QPixmap& picture, GrabOutcome outcome) {
  if (finished_) return;
  finished_ = true;
  QDBusConnection::sessionBus().disconnect(kPortalService, handlePath_, kRequestInterface, QStringLiteral("Response"),
                                           this, SLOT(onResponse(uint, QVariantMap)));
  // Deferred because finish() runs inside this object's own slots and lambdas, which must return
  // first.
  deleteLater();
  if (context_ && done_) done_(picture, outcome);
}

void requestPortalScreenshot(QScreen* screen, QObject* context, GrabDone done) {
  auto* request = new ScreenshotPortalRequest(screen, context, std::move(done));
  request->start();
}

}  // namespace pellumo::desktop
