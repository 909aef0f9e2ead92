// The card picture of a note's object block (photo, video, file, voice, place) and the label of a
// time block. Cards are kept per block, width, pixel ratio, theme and local file, so resizing and
// re-rendering do not decode pictures again.
#pragma once

#include <QImage>
#include <QJsonObject>
#include <QString>

#include <functional>

class QWidget;

namespace pellumo::desktop {

class I18n;

[[nodiscard]] QString formatNoteTime(qint64 epochMs, const I18n& i18n);
// `resolver` gives a file id's local path, empty while it is not here. Video cards never ask it:
// a video is fetched only when the user opens it.
[[nodiscard]] QImage renderNoteObject(const QJsonObject& block, int width, const QWidget* host, const I18n& i18n,
                                      const std::function<QString(const QString& fileId)>& resolver);
// Cards drawn since start, cache hits excluded; for measurements.
[[nodiscard]] int noteCardRenderCount();

}  // namespace pellumo::desktop
