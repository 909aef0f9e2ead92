// Clips on disk and waiting for the media framework, for the video window and thumbnailer tests.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <functional>

#include "tests/support/english_texts.h"
#include "tests/support/mjpeg_avi.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop::test {

// The media back-end the program picks, before the first player exists.
inline void useGstreamer() {
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
  qtApp();
}

// A fresh folder for the running test.
inline QString videoTestDir(const QString& name) {
  QDir dir(testTmpRoot() + QStringLiteral("/video-tests/") + name);
  dir.removeRecursively();
  QDir().mkpath(dir.path());
  return dir.path();
}

inline QString writeClip(const QString& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir + u'/' + name;
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
  return path;
}

inline QString writeAvi(const QString& dir, const QString& name, int w, int h, int frames = 3) {
  return writeClip(dir, name, mjpegAviBytes(w, h, frames));
}

inline QByteArray randomBytes(int size) {
  QByteArray bytes(size, '\0');
  quint32 x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xff);
  }
  return bytes;
}

// Runs the event loop until the condition holds or the time is up; answers the condition.
inline bool waitFor(const std::function<bool()>& done, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

}  // namespace pellumo::desktop::test
