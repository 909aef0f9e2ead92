// The animated logo of the login page with the name lines under it; plays once, on first show.
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace pellumo::desktop {

class LogoMark : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDurationMs = 2400;

  explicit LogoMark(QWidget* parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] int progress() const { return progress_; }
  [[nodiscard]] bool hasPlayed() const { return played_; }
  [[nodiscard]] const QVariantAnimation* animation() const { return animation_; }

 signals:
  void finished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void play();

  bool played_ = false;
  QVariantAnimation* animation_;
  int progress_ = 0;
};

}  // namespace pellumo::desktop
