// Placeholder for an empty list or pane: a centred picture above a faint, word-wrapped hint.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;
class QPainter;

namespace pellumo::desktop {

class EmptyHint : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor logoColor READ logoColor WRITE setLogoColor)

 public:
  // Paints the application's single-colour logo mark into `target` (installed by the start-up code).
  using LogoPainter = std::function<void(QPainter* painter, const QRectF& target, const QColor& color)>;
  static void setLogoPainter(LogoPainter painter);

  explicit EmptyHint(QWidget* parent = nullptr);
  ~EmptyHint() override;

  void setText(const QString& text);
  [[nodiscard]] QString text() const;
  [[nodiscard]] bool hasIcon() const;

  void setLogo(int size);
  void setIcon(int id, int size);

  [[nodiscard]] QColor logoColor() const { return logoColor_; }
  void setLogoColor(const QColor& color);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void render();

  QLabel* iconLabel_;
  QLabel* textLabel_;
  QColor logoColor_;
  bool logoMode_ = true;
  int iconId_ = 9;
  int size_ = 0;
  bool rendering_ = false;
};

}  // namespace pellumo::desktop
