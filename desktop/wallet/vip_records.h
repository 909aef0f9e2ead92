// VIP plans, the member's status and a purchase, with their readers and texts.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace pellumo::desktop {

class I18n;

// Plans a VIP page offers at most; a longer list is cut there (each plan is a button).
inline constexpr qsizetype kVipPlanLimit = 24;

struct VipPlan {
  int months = 0;
  qint64 price = 0;
};

struct VipStatus {
  QList<VipPlan> plans;  // in the server's order
  qint64 vipUntilMs = 0;
  bool isVip = false;
};

struct VipPurchase {
  QString txnId;
  int months = 0;
  qint64 amount = 0;
  qint64 balance = 0;
  qint64 vipUntilMs = 0;
};

// No value without a "plans" array; invalid plans are skipped, those past kVipPlanLimit unread.
[[nodiscard]] std::optional<VipStatus> parseVipStatus(const QByteArray& data);
[[nodiscard]] std::optional<VipPurchase> parseVipPurchase(const QByteArray& data);

// The local date "yyyy-MM-dd"; empty for 0 or less.
[[nodiscard]] QString vipDateText(qint64 ms);
[[nodiscard]] QString vipMonthsText(const I18n& i18n, int months);

}  // namespace pellumo::desktop
