// The VIP section of the Me area: the membership's state, the plans, and buying or renewing one
// with the pay password.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "desktop/wallet/vip_records.h"

class QButtonGroup;
class QHideEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pellumo::desktop {

class FlowLayout;

class CoinOps;
class I18n;

class VipPage : public QWidget {
  Q_OBJECT

 public:
  VipPage(CoinOps* coinOps, const I18n& i18n, QWidget* parent = nullptr);

  void refresh();
  void buy();

  [[nodiscard]] int selectedMonths() const;
  [[nodiscard]] QString captionText() const;
  [[nodiscard]] QString buyText() const;
  [[nodiscard]] QString noticeText() const;
  [[nodiscard]] bool buyEnabled() const;
  [[nodiscard]] QString passwordText() const;
  [[nodiscard]] QStringList planTexts() const;
  [[nodiscard]] bool isRetryVisible() const;
  void buyWithPassword(const QString& password);

 signals:
  // The application, not the window system, hid the page.
  void purchaseFormClosed();
  void purchased(qlonglong untilMs);

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void render();
  void showNotice(const QString& text, bool error);
  void selectMonths(int months);

  CoinOps* coinOps_;
  const I18n* i18n_;
  VipStatus status_;
  bool loaded_ = false;
  bool busy_ = false;
  QLabel* caption_ = nullptr;
  FlowLayout* planRow_ = nullptr;
  QButtonGroup* planGroup_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QPushButton* buyButton_ = nullptr;
  QPushButton* retryButton_ = nullptr;
  QLabel* notice_ = nullptr;
};

}  // namespace pellumo::desktop
