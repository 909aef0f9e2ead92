// The devices pane of the Me area: where the account is signed in, with a two-click sign-out.
#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "core/util/format.h"
#include "core/util/value_bounds.h"
#include "desktop/directory/my_devices.h"
#include "desktop/host/server_time.h"
#include "desktop/security/pages/device_lock_section.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/ui/action_row_list.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/shared_list_model.h"
#include "desktop/ui/time_format.h"

namespace pellumo::desktop {
namespace {

constexpr int kDeviceIdRole = Qt::UserRole;
// Half of the room between two rows above a row's content and half under it (a name on one line
// leaves the room of a second line too).
constexpr int kDeviceRowGap = 2;

QLabel* deviceLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

// The rows of the devices MyDevices holds, read as the view paints them: a list of any length
// costs the rows in view.
class MeDetail::DeviceRows : public SharedListModel<AccountDevice> {
 public:
  DeviceRows(const MeDetail& detail, MyDevices* devices, QObject* parent)
      : SharedListModel(parent), detail_(detail), devices_(devices) {
    remember();
  }

  [[nodiscard]] QString nameText(const AccountDevice& device) const {
    QString name = devicePlatformLabel(device.platform, device.current) + QStringLiteral("  ") + device.model;
    if (device.current) name += QStringLiteral("  ") + detail_.i18n_.tr(QStringLiteral("me.this_device"));
    return name;
  }

  [[nodiscard]] QString buttonText(const AccountDevice& device) const {
    if (device.current) return QString();
    return detail_.i18n_.tr(device.deviceId == detail_.armedDevice_ ? QStringLiteral("common.ok")
                                                                     : QStringLiteral("me.remove_device"));
  }

  QVariant data(const QModelIndex& index, int role) const override {
    const AccountDevice* device = rowAt(index);
    if (device == nullptr) return {};
    switch (role) {
      case Qt::DisplayRole: return nameText(*device);
      case ActionRowList::kSecondLineRole: return detail_.lastActiveText(device->lastActiveMs);
      case ActionRowList::kActionRole: return buttonText(*device);
      case ActionRowList::kActionEnabledRole: return !detail_.removingDevices_.contains(device->deviceId);
      case Qt::AccessibleTextRole: return nameText(*device) + u'\n' + detail_.lastActiveText(device->lastActiveMs);
      case Qt::AccessibleDescriptionRole: return buttonText(*device);
      case kDeviceIdRole: return device->deviceId;
      default: return {};
    }
  }

 private:
  const QList<AccountDevice>* heldRows() const override { return devices_ ? &devices_->devices() : nullptr; }

  const MeDetail& detail_;
  QPointer<MyDevices> devices_;
};

QWidget* MeDetail::buildDevicesPage() {
  auto* page = new QWidget(this);
  auto* title = deviceLabel("contactName", i18n_.tr(QStringLiteral("me.devices")), page);
  // However many devices, one view paints the rows in view; it is as high as its rows up to about
  // the page, and scrolls past that.
  deviceRows_ = new DeviceRows(*this, devices_, this);
  deviceList_ = new ActionRowList(page);
  deviceList_->setObjectName(QStringLiteral("deviceList"));
  deviceList_->setFrameShape(QFrame::NoFrame);
  deviceList_->setAutoFillBackground(false);
  deviceList_->viewport()->setAutoFillBackground(false);
  deviceList_->setLineLooks({QStringLiteral("deviceName"), QStringLiteral("contactSub")});
  deviceList_->setActionTexts({i18n_.tr(QStringLiteral("me.remove_device")), i18n_.tr(QStringLiteral("common.ok"))});
  deviceList_->setRowMargins(QMargins(0, kDeviceRowGap, 0, kDeviceRowGap));
  deviceList_->setLineSpacing(5);
  // A long model name wraps rather than widen the card past the page.
  deviceList_->setFirstLineRows(2);
  deviceList_->setHugsRows(true);
  // Too narrow for the time of a last activity (a date with its year, the longest) beside the
  // button, the button goes under the lines.
  const qint64 longAgo = QDateTime(QDate(2000, 12, 28), QTime(22, 22)).toMSecsSinceEpoch();
  deviceList_->setFoldTextWidth(std::max(ActionRowList::kFoldTextWidth, deviceList_->textWidth(1, lastActiveText(longAgo))));
  deviceList_->setAccessibleName(i18n_.tr(QStringLiteral("me.devices")));
  deviceList_->setModel(deviceRows_);
  connect(deviceList_, &ActionRowList::actionTriggered, this,
          [this](const QModelIndex& index) { clickRemove(index.data(kDeviceIdRole).toString()); });
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(24, 24, 24, 24 - kDeviceRowGap);
  layout->setSpacing(16 - kDeviceRowGap);
  layout->addWidget(title);
  layout->addWidget(deviceList_);
  if (devices_) connect(devices_, &MyDevices::changed, this, &MeDetail::rebuildDeviceRows);
  return wrapMeCard(page, this);
}

void MeDetail::rebuildDeviceRows() {
  armedDevice_.clear();
  removingDevices_.clear();
  deviceRows_->sync();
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

namespace {

// The row of the device's sign-out button, the last row with that id as the buttons once were;
// null when no row has one.
const AccountDevice* deviceWithButton(const MyDevices* devices, const QString& deviceId) {
  if (devices == nullptr || deviceId.isEmpty()) return nullptr;
  const AccountDevice* found = nullptr;
  for (const AccountDevice& device : devices->devices()) {
    if (device.deviceId == deviceId && !device.current) found = &device;
  }
  return found;
}

}  // namespace

void MeDetail::clickRemove(const QString& deviceId) {
  if (!devices_ || deviceWithButton(devices_, deviceId) == nullptr || removingDevices_.contains(deviceId)) return;
  if (deviceId == armedDevice_) {
    armedDevice_.clear();
    removingDevices_.insert(deviceId);
    deviceRows_->sync();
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
  armedDevice_ = deviceId;
  deviceRows_->sync();
  toast(i18n_.tr(QStringLiteral("me.remove_confirm")));
}

QString MeDetail::removeButtonText(const QString& deviceId) const {
  const AccountDevice* device = deviceWithButton(devices_, deviceId);
  return device != nullptr ? deviceRows_->buttonText(*device) : QString();
}

bool MeDetail::isRemoveEnabled(const QString& deviceId) const {
  return deviceWithButton(devices_, deviceId) != nullptr && !removingDevices_.contains(deviceId);
}

QStringList MeDetail::deviceNames() const {
  QStringList names;
  if (!devices_) return names;
  for (const AccountDevice& device : devices_->devices()) names << deviceRows_->nameText(device);
  return names;
}

}  // namespace pellumo::desktop
