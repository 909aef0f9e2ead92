// A read-only snapshot of one red packet: sender, greeting, what the user received, the claims.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "desktop/wallet/coin_records.h"

class QLabel;
class QListWidget;

namespace pellumo::desktop {

class I18n;

class RedPacketDialog : public QDialog {
  Q_OBJECT

 public:
  // `note` is shown under the received amount: the text of a refused claim, or empty.
  RedPacketDialog(const RedPacketInfo& info, const QString& note, const I18n& i18n, QWidget* parent = nullptr);

  [[nodiscard]] QString amountText() const;
  [[nodiscard]] QString summaryText() const;
  [[nodiscard]] QStringList rowTexts() const;
  [[nodiscard]] bool rowHasBestLuckIcon(int row) const;

 private:
  QLabel* amountLabel_ = nullptr;
  QLabel* summaryLabel_ = nullptr;
  QListWidget* claimList_ = nullptr;
};

}  // namespace pellumo::desktop
