// The process-wide estimate of the server's clock, fed by REST "Date" headers and by the engine.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace pellumo::desktop {

// The system clock in ms since the Unix epoch (UTC).
[[nodiscard]] qint64 localNowMs();
// Server minus local time; an HTTP-derived offset below 2000 ms in magnitude counts as 0.
[[nodiscard]] qint64 serverClockOffsetMs();
// localNowMs() corrected by serverClockOffsetMs().
[[nodiscard]] qint64 serverNowMs();

void setServerClockOffsetFromEngine(qint64 offsetMs);
// Ms since the epoch of an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), or -1.
[[nodiscard]] qint64 parseHttpDate(const QByteArray& header);
// One HTTP sample: the reply's "Date" header and the local send and receive times.
void updateServerClockFromHttpDate(const QByteArray& dateHeader, qint64 sentMs, qint64 receivedMs);

// Forgets every estimate (offset 0, no source); tests start from here.
void resetServerClockEstimate();

}  // namespace pellumo::desktop
