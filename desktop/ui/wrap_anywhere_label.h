// A plain-text label whose lines break between words and, where one word is wider than the label
// (a name of 32 letters without a space), within that word: it takes the lines it needs instead of
// widening its page or cutting the word at its edge.
#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>

#include <array>

class QTextLayout;

namespace pellumo::desktop {

class WrapAnywhereLabel : public QLabel {
  Q_OBJECT

 public:
  explicit WrapAnywhereLabel(QWidget* parent = nullptr);
  explicit WrapAnywhereLabel(const QString& text, QWidget* parent = nullptr);

  // A few letters wide: the layout gives it what the page has, its lines follow.
  [[nodiscard]] QSize minimumSizeHint() const override;
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Around the text: the frame, a style sheet's padding, the contents margins and the margin.
  [[nodiscard]] QMargins around() const;
  // Lays the text out in lines of `width`; returns their height.
  int layOut(QTextLayout& layout, int width) const;

  // Nested layouts ask the same widths over and over in one pass: the last few answers are kept
  // while what they were laid out from stays the same.
  struct Measured {
    bool known = false;
    int width = 0;
    int height = 0;
  };
  struct MeasuredFrom {
    QString text;
    QFont font;
    QMargins margins;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    Qt::Alignment alignment;
    bool operator==(const MeasuredFrom&) const = default;
  };
  mutable MeasuredFrom measuredFrom_;
  mutable std::array<Measured, 4> measured_{};
  mutable std::size_t nextMeasured_ = 0;
};

}  // namespace pellumo::desktop
