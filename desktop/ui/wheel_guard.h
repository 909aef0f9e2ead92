// Drop-downs, spin boxes and sliders take the mouse wheel only while they hold a keyboard focus the
// user gave them (a click, Tab or a shortcut; not the wheel, not the focus a window hands its first
// control when it opens, nor the one Qt passes on from a widget disabled or hidden): turned over
// one that merely lies under the pointer, the wheel scrolls the page around it, so scrolling a
// settings page never changes and saves a setting by accident. An open drop-down list takes the
// wheel as ever. One instance per process, owned by the application object.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace pellumo::desktop {

class WheelGuard : public QObject {
  Q_OBJECT

 public:
  static void install();

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit WheelGuard(QObject* parent);
  void noteFocus(QObject* watched, Qt::FocusReason reason);
  [[nodiscard]] bool userFocused(const QWidget* control) const;

  // The widget the user last gave the focus to, while it keeps it.
  QPointer<QWidget> chosen_;
  // A Tab key press is being handled: a focus it moves is the user's.
  bool tabPressed_ = false;
};

// Whether the wheel turns this widget's value: a drop-down, a spin box or a slider (no scroll bar).
[[nodiscard]] bool wheelChangesValueOf(const QWidget* widget);

}  // namespace pellumo::desktop
