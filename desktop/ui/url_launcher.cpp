#include "desktop/ui/url_launcher.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#include <utility>

#if !defined(Q_OS_UNIX) || defined(Q_OS_MACOS)
#include <QDesktopServices>
#endif

namespace pellumo::desktop {

namespace {

struct LauncherSettings {
  UrlLauncher::Launch launch;
  QString program;
  int waitMs = UrlLauncher::kHandOverWaitMs;
};

LauncherSettings& settings() {
  static LauncherSettings installed;
  return installed;
}

QString defaultProgram() { return QStringLiteral("xdg-open"); }

// The answer goes to `done` only while its context lives (when it had one).
UrlLauncher::Done guarded(const QObject* context, UrlLauncher::Done done) {
  if (!done) return {};
  if (context == nullptr) return done;
  return [context = QPointer<const QObject>(context), done = std::move(done)](bool handedOn) {
    if (context) done(handedOn);
  };
}

// Tells on the next turn, never from inside the caller's call.
void tellLater(UrlLauncher::Done done, bool handedOn) {
  if (!done) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QTimer::singleShot(0, app, [done = std::move(done), handedOn] { done(handedOn); });
}

// One run of the launcher program. It tells once (its exit, a failed start, or still running at the
// wait) and lives until the program has ended, so that the program is never killed under a browser
// it may be waiting for.
class LauncherRun final : public QObject {
 public:
  LauncherRun(UrlLauncher::Done done, QString scheme, QObject* parent)
      : QObject(parent), done_(std::move(done)), scheme_(std::move(scheme)) {
    // Whatever the program prints on its output would pile up here unread.
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
      if (status != QProcess::NormalExit)
        qWarning("the desktop could not open a \"%s\" address (the launcher was stopped)", qPrintable(scheme_));
      else if (code != 0)
        qWarning("the desktop could not open a \"%s\" address (launcher exit %d)", qPrintable(scheme_), code);
      tell(status == QProcess::NormalExit && code == 0);
      deleteLater();
    });
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
      if (error != QProcess::FailedToStart) return;
      qWarning("the desktop's launcher could not be started for a \"%s\" address", qPrintable(scheme_));
      tell(false);
      deleteLater();
    });
    wait_.setSingleShot(true);
    connect(&wait_, &QTimer::timeout, this, [this] { tell(true); });
  }

  void start(const QString& program, const QString& argument, int waitMs) {
    wait_.start(waitMs);
    process_.start(program, {argument});
  }

 private:
  void tell(bool handedOn) {
    wait_.stop();
    UrlLauncher::Done done = std::exchange(done_, {});
    if (done) done(handedOn);
  }

  UrlLauncher::Done done_;
  QString scheme_;
  QProcess process_{this};
  QTimer wait_{this};
};

// The address as the launcher takes it: a local file by its path, anything else fully encoded.
QString launcherArgument(const QUrl& url) {
  if (url.isLocalFile()) return url.toLocalFile();
  return QString::fromLatin1(url.toEncoded());
}

void launchOnDesktop(const QUrl& url, UrlLauncher::Done done) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  QCoreApplication* app = QCoreApplication::instance();
  const QString argument = launcherArgument(url);
  // Never an option of the launcher's own.
  if (app == nullptr || argument.isEmpty() || argument.startsWith(QLatin1Char('-'))) {
    tellLater(std::move(done), false);
    return;
  }
  const LauncherSettings& current = settings();
  auto* run = new LauncherRun(std::move(done), url.scheme(), app);
  run->start(current.program.isEmpty() ? defaultProgram() : current.program, argument, current.waitMs);
#else
  // Here the system's service answers whether it could open the address.
  tellLater(std::move(done), QDesktopServices::openUrl(url));
#endif
}

}  // namespace

void UrlLauncher::open(const QUrl& url, const QObject* context, Done done) {
  Done answer = guarded(context, std::move(done));
  if (!url.isValid() || url.isEmpty()) {
    tellLater(std::move(answer), false);
    return;
  }
  if (const Launch& launch = settings().launch) {
    launch(url, std::move(answer));
    return;
  }
  launchOnDesktop(url, std::move(answer));
}

void UrlLauncher::setLaunch(Launch launch) { settings().launch = std::move(launch); }

void UrlLauncher::setProgram(const QString& program, int handOverWaitMs) {
  settings().program = program;
  settings().waitMs = handOverWaitMs > 0 ? handOverWaitMs : kHandOverWaitMs;
}

QString UrlLauncher::program() {
  const QString& program = settings().program;
  return program.isEmpty() ? defaultProgram() : program;
}

}  // namespace pellumo::desktop
