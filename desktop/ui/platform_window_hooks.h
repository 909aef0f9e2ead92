// What windows may ask of the operating system beyond Qt: on-device text recognition and a native
// title bar with its own buttons. Here every hook answers "not available", so callers use their
// own Qt-drawn controls and the server-side text recognition.
#pragma once

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>

class QWidget;

namespace pellumo::desktop {

[[nodiscard]] bool isOcrAvailable();

// Answers a failed, empty result on the next turn of the event loop, never at once; nothing when
// `context` is null or gone by then. `Result` is the recognisers' result record.
template <typename Result>
void recognizeTextLocally(const QImage& image, const QString& fileId, QObject* context,
                          std::function<void(const Result&)> done) {
  Q_UNUSED(image);
  Q_UNUSED(fileId);
  if (context == nullptr || !done) return;
  QMetaObject::invokeMethod(
      context, [done = std::move(done)] { done(Result{}); }, Qt::QueuedConnection);
}

[[nodiscard]] bool adoptNativeTitleBar(QWidget* window, const QImage& pinIcon, const QImage& pinnedIcon,
                                       const QString& toolTip, std::function<void()> togglePin);
void nativeWindowChanged(QWidget* window, const QImage& pinIcon, const QImage& pinnedIcon);
void applyNativeWindowStyle(QWidget* window, bool pinned, const QString& toolTip);
[[nodiscard]] bool setNativeStayOnTop(QWidget* window, bool onTop);
bool hideNativeTitleText(QWidget* window);
void prepareNativeSettingsWindow(QWidget* window);
void positionNativeWindowButtons(QWidget* window, QPointF origin, double spacing);

}  // namespace pellumo::desktop
