// The comments a moment card shows, painted as lines of one widget instead of a widget each: every
// line wraps within the card (a long unbroken word too) in the page's direction; a click or Return
// answers that comment, and the context menu (or the menu key) asks for its entries.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QTextLayout;

namespace pellumo::desktop {

class MomentCommentList : public QWidget {
  Q_OBJECT

 public:
  struct Line {
    QString commentId;
    QString text;
  };

  // Around each line's text, as the rows of the comment area pad it.
  static constexpr int kPadX = 8;
  static constexpr int kPadY = 4;

  explicit MomentCommentList(QWidget* parent = nullptr);
  ~MomentCommentList() override;

  void setLines(QList<Line> lines);
  [[nodiscard]] int count() const { return int(lines_.size()); }
  [[nodiscard]] QStringList texts() const;
  [[nodiscard]] QString commentId(int index) const;
  // Where the line is drawn at the widget's present width; empty when there is no such line.
  [[nodiscard]] QRect lineRect(int index) const;
  [[nodiscard]] int lineAt(const QPoint& pos) const;
  // The widest any laid-out text line reaches, in pixels (a measure for tests).
  [[nodiscard]] int widestLine() const;

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 signals:
  void lineActivated(const QString& commentId);
  void lineMenuRequested(const QString& commentId, const QPoint& globalPos);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Laid {
    std::unique_ptr<QTextLayout> layout;
    int top = 0;
    int height = 0;
  };
  // Lays every line out for the given widget width (kept until the width, texts or font change).
  void layOut(int width) const;
  void dropLayout();
  void setHovered(int index);

  QList<Line> lines_;
  mutable std::vector<Laid> laid_;
  mutable int laidWidth_ = -1;
  mutable int laidHeight_ = 0;
  mutable int hintWidth_ = -1;
  int hovered_ = -1;
  int pressed_ = -1;
  int current_ = 0;
};

}  // namespace pellumo::desktop
