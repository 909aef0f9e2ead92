// One video stream of a call: the latest frame letterboxed on black, or a grey line of text while
// there is no frame.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace pellumo::desktop {

class VideoView : public QWidget {
 public:
  explicit VideoView(QWidget* parent = nullptr) : QWidget(parent) {}

  void setFrame(const QImage& frame);
  void setPlaceholder(const QString& text);

  [[nodiscard]] const QImage& frame() const { return frame_; }
  [[nodiscard]] const QString& placeholder() const { return placeholder_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage frame_;
  QString placeholder_;
};

}  // namespace pellumo::desktop
