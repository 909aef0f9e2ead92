/*
 * Keeps one offset between server and local time, together with the source it came from. The
 * engine's figure replaces whatever is there; an HTTP sample must first pass the checks in
 * updateServerClockFromHttpDate. Readers get the offset through atomics, while the best round trip
 * belongs to the GUI thread.
 */
#include "desktop/host/server_time.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <atomic>
#include <cstdlib>
#include <limits>

namespace pellumo::desktop {

namespace {

enum Source : int { kNoEstimate = 0, kFromHttp = 1, kFromEngine = 2 };

constexpr qint64 kHttpDeadBandMs = 2000;
constexpr qint64 kAgreementSlackMs = 3000;

std::atomic<qint64> g_offsetMs{0};
std::atomic<int> g_source{kNoEstimate};
qint64 g_bestRttMs = std::numeric_limits<qint64>::max();  // GUI thread only

}  // namespace

qint64 localNowMs() { return QDateTime::currentMSecsSinceEpoch(); }

qint64 serverClockOffsetMs() {
  const qint64 offset = g_offsetMs.load();
  const int source = g_source.load();
  // An HTTP offset of 1500 ms reads as 0, while the same figure from the engine is used as it is.
  if (source == kFromHttp && std::llabs(offset) < kHttpDeadBandMs) return 0;
  return offset;
}

qint64 serverNowMs() { return localNowMs() + serverClockOffsetMs(); }

void setServerClockOffsetFromEngine(qint64 offsetMs) {
  g_offsetMs.exchange(offsetMs);
  g_source.exchange(kFromEngine);
}

qint64 parseHttpDate(const QByteArray& header) {
  const QString text = QString::fromLatin1(header).trimmed();
  if (text.isEmpty()) return -1;
  const QDateTime parsed =
      QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
  if (!parsed.isValid()) return -1;
  // The quoted 'GMT' is mere text to the parser, which yields local time; the same date and clock
  // fields are therefore read again as UTC.
  const QDateTime utc(parsed.date(), parsed.time(), QTimeZone::utc());
  return utc.toMSecsSinceEpoch();
}

void updateServerClockFromHttpDate(const QByteArray& dateHeader, qint64 sentMs, qint64 receivedMs) {
  const qint64 serverMs = parseHttpDate(dateHeader);
  if (serverMs < 0 || receivedMs < sentMs) return;
  const qint64 rtt = receivedMs - sentMs;
  // The header has whole seconds: +500 puts the estimate in the middle of that second.
  const qint64 candidate = serverMs + rtt / 2 + 500 - receivedMs;
  const qint64 difference = std::llabs(candidate - g_offsetMs.load());
  const int source = g_source.load();
  const bool agrees = difference <= rtt + kAgreementSlackMs;
  // An agreeing sample never displaces the engine, and displaces an HTTP estimate only with a
  // shorter round trip. With a 400 ms trip, agreement reaches to 3400 ms; beyond that the new
  // sample wins over either source.
  if (agrees && (source == kFromEngine || (source == kFromHttp && g_bestRttMs <= rtt))) return;
  g_offsetMs.exchange(candidate);
  g_bestRttMs = rtt;
  g_source.exchange(kFromHttp);
}

void resetServerClockEstimate() {
  g_offsetMs.exchange(0);
  g_source.exchange(kNoEstimate);
  g_bestRttMs = std::numeric_limits<qint64>::max();
}

}  // namespace pellumo::desktop
