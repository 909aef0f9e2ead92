// The capture overlay: a still picture of a screen over which the user drags a selection, marks it
// up and finishes by sending, pinning, saving or recognising text. Also the picture editor of the
// image viewer, over any picture.
#pragma once

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>

#include "desktop/capture/capture_annotation.h"

class QLineEdit;
class QToolButton;

namespace pellumo::desktop {

class I18n;

// The rectangle spanned by two points (both corners inclusive), inside (0, 0, bounds).
[[nodiscard]] QRect selectionRect(QPoint a, QPoint b, QSize bounds);

class ScreenCapture : public QWidget {
  Q_OBJECT

 public:
  ScreenCapture(const QPixmap& shot, const I18n& i18n, QWidget* parent = nullptr);

  // Permission, hiding `window` when the setting asks, the grab. `started` gets the overlay, or null
  // when nothing could be grabbed; it is not called when the permission is refused or `context` goes.
  static void startWithSetting(const I18n& i18n, QWidget* window, QObject* context,
                               std::function<void(ScreenCapture*)> started);
  // Grabs the screen under the cursor synchronously (X11 or the grab hook) and shows the overlay.
  static ScreenCapture* grabUnderCursor(const I18n& i18n);
  // Shows a full-screen overlay of `shot` on `screen`.
  static ScreenCapture* showOn(const QPixmap& shot, QScreen* screen, const I18n& i18n);

  void setSelection(QRect rect);
  [[nodiscard]] QRect selection() const { return selection_; }
  void setTool(int kind);
  [[nodiscard]] int tool() const { return tool_; }
  void setOcrEnabled(bool on) { ocrEnabled_ = on; }
  void setShowSizeLabel(bool on) { showSizeLabel_ = on; }
  void setPinSaveEnabled(bool on) { pinSaveEnabled_ = on; }
  void setPenColor(const QColor& color) { penColor_ = color; }
  [[nodiscard]] QColor penColor() const { return penColor_; }
  void addAnnotation(CaptureAnnotation a);
  [[nodiscard]] const QList<CaptureAnnotation>& annotations() const { return annotations_; }
  [[nodiscard]] bool isToolbarShown() const;
  [[nodiscard]] QWidget* toolbar() const { return toolbar_; }
  [[nodiscard]] QPixmap composedPixmap() const;

  void accept();
  void pin();
  QString save();
  void recognize();
  void cancel();
  void undo();
  void startTextEdit(QPoint position);
  void commitTextEdit();
  void updateToolbar();

 signals:
  void captured(QPixmap image);
  void canceled();
  void recognizeRequested(QImage image);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void buildToolbar();
  [[nodiscard]] QRect selectionPaintRect(QRect selection) const;
  [[nodiscard]] QRect currentPaintRect() const;
  void finishDrawing();

  QPixmap shot_;
  const I18n* i18n_;
  QRect selection_{0, 0, -1, -1};
  QPoint anchor_;
  bool selecting_ = false;
  // A press inside the selection that becomes a new selection only once it moves far enough.
  bool pressPending_ = false;
  bool finished_ = false;
  int tool_ = AnnotationKind::None;
  QColor penColor_;
  QList<CaptureAnnotation> annotations_;
  CaptureAnnotation current_;
  QRect currentDirty_;
  bool drawing_ = false;
  QWidget* toolbar_ = nullptr;
  QHash<int, QToolButton*> toolButtons_;
  QLineEdit* textEditor_ = nullptr;
  QPoint textAnchor_;
  bool ocrEnabled_;
  bool showSizeLabel_ = true;
  bool pinSaveEnabled_ = true;
};

}  // namespace pellumo::desktop
