// The call windows stay on top of other programs' windows, but never over this program's own
// dialogs (the log-out confirmation, a file dialog, a message box): while one of those shows, the
// call windows give up their place on top, so the window system stacks the dialog over them; they
// take it back once the last such dialog closed.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace pellumo::desktop {

class CallWindowLayer : public QObject {
  Q_OBJECT

 public:
  // `window` stays on top, below the program's dialogs, for as long as it lives.
  static void keepBelowOwnDialogs(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit CallWindowLayer(QObject* parent);
  [[nodiscard]] bool isOwnDialog(const QWidget* widget) const;
  [[nodiscard]] bool dialogShows() const;
  void apply();

  QList<QPointer<QWidget>> windows_;
};

}  // namespace pellumo::desktop
