// The personal QR card: name, region, avatar and a QR code of the account's link, with a menu of its
// own to change its style and save it as a picture.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace pellumo::desktop {

class I18n;

class MyQrCard : public QWidget {
  Q_OBJECT

 public:
  MyQrCard(const I18n& i18n, QWidget* parent = nullptr);

  // A null avatar shows the name's letter.
  void setProfile(const QString& name, const QImage& avatar, const QString& region);
  void setQrText(const QString& text);

  [[nodiscard]] QString qrText() const { return qrText_; }

 signals:
  // After the user picked a file to save the card to: whether it was written.
  void saved(bool ok);

 private:
  const I18n& i18n_;
  QString name_;
  QImage avatar_;
  QString region_;
  QString qrText_;
};

}  // namespace pellumo::desktop
