// The user's recharge and withdrawal orders with their review state, 20 at a time.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include "desktop/wallet/coin_records.h"

class QLabel;
class QPushButton;

namespace pellumo::desktop {

class ActionRowList;
class CoinOps;
class I18n;

// The text lines of one order's row: kind and amount, state, time, then reason and remark if any.
[[nodiscard]] QStringList cashOrderLines(const CashOrder& order, const I18n& i18n);

class CashOrdersDialog : public QDialog {
  Q_OBJECT

 public:
  CashOrdersDialog(CoinOps* coinOps, const I18n& i18n, QWidget* parent = nullptr);

  void reload();
  void fetch(const QString& beforeId);
  void loadMore();
  void renderRows();

  [[nodiscard]] bool isMoreVisible() const;
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QStringList rowTexts() const;
  // The orders' rows, painted by one view however many were loaded.
  [[nodiscard]] ActionRowList* list() const { return list_; }

 private:
  class Rows;

  CoinOps* coinOps_;
  const I18n* i18n_;
  QList<CashOrder> orders_;
  bool hasMore_ = false;
  bool loading_ = false;
  qint64 generation_ = 0;
  Rows* rows_ = nullptr;
  ActionRowList* list_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QPushButton* moreButton_ = nullptr;
};

}  // namespace pellumo::desktop
