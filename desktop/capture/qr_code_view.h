// A QR code drawn in black on white with a four-module quiet zone, whole pixels per module.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

namespace pellumo::desktop {

class QrCodeView : public QWidget {
  Q_OBJECT

 public:
  explicit QrCodeView(QWidget* parent = nullptr);

  // Replaces the symbol. False only when the text is too long for any symbol; the view is then
  // an empty white square.
  bool setText(const QString& text);
  // Text veiling the code (e.g. "expired"); empty removes it.
  void setPlaceholder(const QString& text);

  [[nodiscard]] bool isDark(int x, int y) const;
  [[nodiscard]] int symbolSize() const { return size_; }
  [[nodiscard]] QString placeholder() const { return placeholder_; }

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_ = 0;
  QByteArray modules_;
  QString placeholder_;
};

}  // namespace pellumo::desktop
