// The personal QR card: name, region, avatar and a QR code of the account's link, with a menu of its
// own to change its style and save it as a picture.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "desktop/capture/qr_card_painting.h"

class QActionGroup;
class QLabel;
class QMenu;
class QToolButton;

namespace pellumo::desktop {

class ElidingLabel;

class I18n;

class MyQrCard : public QWidget {
  Q_OBJECT

 public:
  MyQrCard(const I18n& i18n, QWidget* parent = nullptr);

  // A null avatar shows the name's letter.
  void setProfile(const QString& name, const QImage& avatar, const QString& region);
  void setQrText(const QString& text);
  void setStyle(const QString& key);
  bool saveImage();
  [[nodiscard]] QImage renderCardImage() const;
  void refresh();

  [[nodiscard]] QString qrText() const { return qrText_; }
  [[nodiscard]] QrCardStyle style() const { return style_; }
  [[nodiscard]] QMenu* menu() const { return menu_; }
  // The ratio the shown pictures were drawn for.
  [[nodiscard]] qreal drawnRatio() const { return drawnRatio_; }

 signals:
  // After the user picked a file to save the card to: whether it was written.
  void saved(bool ok);

 protected:
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  [[nodiscard]] QImage avatarOrLetter() const;

  const I18n& i18n_;
  QString name_;
  QImage avatar_;
  QString region_;
  QString qrText_;
  QrCardStyle style_;
  QLabel* avatarLabel_ = nullptr;
  ElidingLabel* nameLabel_ = nullptr;
  QLabel* regionLabel_ = nullptr;
  QLabel* codeLabel_ = nullptr;
  QToolButton* more_ = nullptr;
  QMenu* menu_ = nullptr;
  QMenu* styleMenu_ = nullptr;
  qreal drawnRatio_ = 0;
};

}  // namespace pellumo::desktop
