// The resident memory of a process and its peak, from /proc, for tests that bound what a hostile
// input may cost and for the benchmarks' memory figures.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace pellumo::desktop::test {

// Stands for this process where a process id is asked.
inline constexpr qint64 kThisProcess = 0;

// Kilobytes of a line of a process's /proc status ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline qint64 statusKb(qint64 pid, const char* key) {
  QFile status(pid == kThisProcess ? QStringLiteral("/proc/self/status")
                                   : QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}
inline qint64 statusKb(const char* key) { return statusKb(kThisProcess, key); }

inline qint64 residentKb(qint64 pid = kThisProcess) { return statusKb(pid, "VmRSS:"); }
inline qint64 peakResidentKb(qint64 pid = kThisProcess) { return statusKb(pid, "VmHWM:"); }

// Starts the peak over at the present resident size; false where the system does not allow it,
// and a test that cannot measure then says so.
inline bool resetPeakResident() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

}  // namespace pellumo::desktop::test
