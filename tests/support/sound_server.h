// A PulseAudio server of the test's own, on a socket in a private folder: a null speaker and the
// microphone the test asks for, both the server's defaults. For tests that capture and play sound
// without the machine's devices; each copy of the program under test may get a server of its own.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>

namespace pellumo::desktop::test {

class SoundServer {
 public:
  // A tone the microphone hears, or silence. The tone is played into a sink of its own whose
  // monitor is the microphone: like a real microphone it delivers as often as a program asks (the
  // server's sine source hands over two seconds at a time, whatever is asked).
  static QString sineMicrophone(int frequency) {
    return QStringLiteral("module-null-sink sink_name=mic_feed rate=48000 channels=1\n"
                          "load-module module-sine sink=mic_feed frequency=%1\n"
                          "load-module module-remap-source master=mic_feed.monitor source_name=mic rate=48000 "
                          "channels=1")
        .arg(frequency);
  }
  static QString silentMicrophone() {
    return QStringLiteral("module-null-source source_name=mic rate=48000 channels=1");
  }

  SoundServer() = default;
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;
  ~SoundServer() { stop(); }

  // False without the server program or when it did not come up.
  bool start(const QString& microphone) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty() || !dir_.isValid()) return false;
    const QString socket = dir_.filePath(QStringLiteral("native"));
    QFile script(dir_.filePath(QStringLiteral("server.pa")));
    if (!script.open(QIODevice::WriteOnly)) return false;
    script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                "load-module module-null-sink sink_name=speaker rate=48000 channels=1\n"
                                "load-module %2\n"
                                "load-module module-always-sink\n"
                                "set-default-sink speaker\n"
                                "set-default-source mic\n")
                     .arg(socket, microphone)
                     .toUtf8());
    script.close();
    address_ = QStringLiteral("unix:") + socket;
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server goes with the test, also when the test crashes.
    process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Off the session bus: a second server there would find the server's bus name taken and quit.
    QStringList environment = environmentLines();
    for (const QString& line : QProcess::systemEnvironment()) {
      if (!line.startsWith(QLatin1String("DBUS_SESSION_BUS_ADDRESS=")) && !line.startsWith(QLatin1String("DISPLAY=")))
        environment.append(line);
    }
    process_.setEnvironment(environment);
    process_.start(program, {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(),
                             QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                             QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                             QStringLiteral("--system=no"), QStringLiteral("--log-level=error")});
    if (!process_.waitForStarted(5000)) return false;
    for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i) QThread::msleep(50);
    return QFileInfo::exists(socket);
  }

  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
    process_.waitForFinished(3000);
  }

  // What a client of this server needs in its environment, and nothing of the machine's own server.
  [[nodiscard]] QList<QPair<QByteArray, QByteArray>> environment() const {
    const QByteArray path = dir_.path().toUtf8();
    return {{"PULSE_SERVER", address_.toUtf8()},
            {"PULSE_RUNTIME_PATH", path},
            {"PULSE_STATE_PATH", path},
            {"PULSE_COOKIE", path + "/cookie"}};
  }

 private:
  [[nodiscard]] QStringList environmentLines() const {
    QStringList lines;
    for (const auto& [name, value] : environment())
      lines.append(QString::fromUtf8(name) + QLatin1Char('=') + QString::fromUtf8(value));
    return lines;
  }

  QTemporaryDir dir_;
  QString address_;
  QProcess process_;
};

}  // namespace pellumo::desktop::test
