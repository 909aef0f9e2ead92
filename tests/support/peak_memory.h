// The resident memory of this process and its peak, from /proc/self, for tests that bound what a
// hostile input may cost.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

namespace pellumo::desktop::test {

// Kilobytes of a /proc/self/status line ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline qint64 statusKb(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

inline qint64 residentKb() { return statusKb("VmRSS:"); }
inline qint64 peakResidentKb() { return statusKb("VmHWM:"); }

// Starts the peak over at the present resident size; false where the system does not allow it,
// and a test that cannot measure then says so.
inline bool resetPeakResident() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

}  // namespace pellumo::desktop::test
