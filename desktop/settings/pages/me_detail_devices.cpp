// The devices pane of the Me area: where the account is signed in, with a two-click sign-out.
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/util/format.h"
#include "core/util/value_bounds.h"
#include "desktop/directory/my_devices.h"
#include "desktop/host/server_time.h"
#include "desktop/security/pages/device_lock_section.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/time_format.h"

namespace pellumo::desktop {
namespace {

QLabel* deviceLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

QWidget* MeDetail::buildDevicesPage() {
  auto* page = new QWidget(this);
  auto* title = deviceLabel("contactName", i18n_.tr(QStringLiteral("me.devices")), page);
  deviceList_ = new QWidget(page);
  auto* rows = new QVBoxLayout(deviceList_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(12);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  layout->addWidget(title);
  layout->addWidget(deviceList_);
  if (devices_) connect(devices_, &MyDevices::changed, this, &MeDetail::rebuildDeviceRows);
  return wrapMeCard(page, this);
}

void MeDetail::rebuildDeviceRows() {
  QLayout* rows = deviceList_->layout();
  while (QLayoutItem* item = rows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  removeButtons_.clear();
  armedDevice_.clear();
  if (!devices_) return;
  for (const AccountDevice& device : devices_->devices()) {
    auto* row = new QWidget(deviceList_);
    row->setObjectName(QStringLiteral("deviceRow"));
    QString name = devicePlatformLabel(device.platform, device.current) + QStringLiteral("  ") + device.model;
    if (device.current) name += QStringLiteral("  ") + i18n_.tr(QStringLiteral("me.this_device"));
    auto* text = new QVBoxLayout;
    // A long model name wraps rather than widen the card past the page.
    QLabel* nameLabel = deviceLabel("deviceName", name, row);
    nameLabel->setWordWrap(true);
    text->addWidget(nameLabel);
    text->addWidget(deviceLabel("contactSub", lastActiveText(device.lastActiveMs), row));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addLayout(text, 1);
    if (!device.current) {
      auto* button = new QPushButton(i18n_.tr(QStringLiteral("me.remove_device")), row);
      const QString id = device.deviceId;
      connect(button, &QPushButton::clicked, this, [this, id] { clickRemove(id); });
      removeButtons_.insert(id, button);
      line->addWidget(button);
    }
    rows->addWidget(row);
  }
}

QString MeDetail::lastActiveText(qint64 ms) const {
  if (!isShowableTimeMs(ms)) return QString();
  const qint64 now = serverNowMs();
  const int offsetMinutes = QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc() / 60;
  const TimeText label = timeLabel(ms, now, offsetMinutes);
  QHash<QString, QString> args;
  for (const auto& [key, value] : label.args) args.insert(QString::fromStdString(key), QString::fromStdString(value));
  const QString time = i18n_.tr(QString::fromStdString(label.key), withTimeArg(args, ms, i18n_));
  return i18n_.tr(QStringLiteral("me.last_active"), {{QStringLiteral("time"), time}});
}

void MeDetail::clickRemove(const QString& deviceId) {
  QPushButton* button = removeButtons_.value(deviceId);
  if (!button || !devices_) return;
  if (deviceId == armedDevice_) {
    armedDevice_.clear();
    button->setEnabled(false);
    QPointer<MeDetail> self(this);
    devices_->remove(deviceId, [self](int code) {
      if (!self) return;
      if (code == 0) {
        self->toast(QString());
        return;
      }
      self->toast(replyErrorText(code, self->i18n_));
      self->rebuildDeviceRows();
    });
    return;
  }
  if (QPushButton* armed = removeButtons_.value(armedDevice_)) armed->setText(i18n_.tr(QStringLiteral("me.remove_device")));
  armedDevice_ = deviceId;
  button->setText(i18n_.tr(QStringLiteral("common.ok")));
  toast(i18n_.tr(QStringLiteral("me.remove_confirm")));
}

QStringList MeDetail::deviceNames() const {
  QStringList names;
  QWidget* page = pages_->widget(2);
  if (!page) return names;
  for (QLabel* label : page->findChildren<QLabel*>(QStringLiteral("deviceName"))) names << label->text();
  return names;
}

}  // namespace pellumo::desktop
