#include "desktop/capture/my_qr_card.h"

namespace pellumo::desktop {

MyQrCard::MyQrCard(const I18n& i18n, QWidget* parent) : QWidget(parent), i18n_(i18n) {
  setObjectName(QStringLiteral("myQrCard"));
}

void MyQrCard::setProfile(const QString& name, const QImage& avatar, const QString& region) {
  name_ = name;
  avatar_ = avatar;
  region_ = region.trimmed();
  update();
}

void MyQrCard::setQrText(const QString& text) {
  qrText_ = text;
  update();
}

}  // namespace pellumo::desktop
