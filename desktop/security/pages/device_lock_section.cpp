#include "desktop/security/pages/device_lock_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

#include "desktop/security/device_lock.h"
#include "desktop/security/pages/section_widgets.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/toggle_switch.h"

namespace pellumo::desktop {

namespace {

constexpr int kNeedsEmail = 2020;

}  // namespace

QString platformLabel(int platform) {
  switch (platform) {
    case 1: return QStringLiteral("iOS");
    case 2: return QStringLiteral("Android");
    case 3: return QStringLiteral("Mac");
    case 4: return QStringLiteral("Windows");
    case 5: return QStringLiteral("Web");
    case 6: return QStringLiteral("iPad");
    default: return QStringLiteral("?");
  }
}

QString devicePlatformLabel(int platform, bool thisDevice) {
  if (!thisDevice) return platformLabel(platform);
  const QString kernel = QSysInfo::kernelType();
  if (kernel == QLatin1String("linux")) return QStringLiteral("Linux");
  if (kernel == QLatin1String("darwin")) return QStringLiteral("Mac");
  if (kernel == QLatin1String("freebsd")) return QStringLiteral("FreeBSD");
  return platformLabel(platform);
}

DeviceLockSection::DeviceLockSection(ApiClient& api, const I18n& i18n, QWidget* parent)
    : QWidget(parent), i18n_(i18n) {
  confirmRemove = askYesOrCancel;
  setObjectName(QStringLiteral("deviceLockSection"));
  lock_ = new DeviceLock(api, this);
  const QString title = i18n.tr(QStringLiteral("security.device_lock"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* head = new QHBoxLayout();
  head->addWidget(wrappedPlainLabel(title, "contactName", this), 1);
  switch_ = new ToggleSwitch(this);
  switch_->setObjectName(QStringLiteral("deviceLockSwitch"));
  switch_->setText(title);
  switch_->setEnabled(false);
  head->addWidget(switch_);
  layout->addLayout(head);
  layout->addWidget(wrappedPlainLabel(i18n.tr(QStringLiteral("security.device_lock_desc")), "contactSub", this));
  status_ = wrappedPlainLabel(QString(), "contactSub", this);
  status_->hide();
  layout->addWidget(status_);
  link_ = new QPushButton(i18n.tr(QStringLiteral("security.bind_go_email")), this);
  link_->setObjectName(QStringLiteral("linkButton"));
  link_->setCursor(Qt::PointingHandCursor);
  link_->hide();
  layout->addWidget(link_, 0, Qt::AlignLeft);

  trusted_ = new QWidget(this);
  auto* block = new QVBoxLayout(trusted_);
  block->setContentsMargins(0, 0, 0, 0);
  block->setSpacing(8);
  block->addWidget(wrappedPlainLabel(i18n.tr(QStringLiteral("security.trusted_devices")), "groupInfoSection", trusted_));
  list_ = new QVBoxLayout();
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(8);
  block->addLayout(list_);
  trusted_->hide();
  layout->addWidget(trusted_);

  connect(switch_, &ToggleSwitch::clicked, this, &DeviceLockSection::toggle);
  connect(link_, &QPushButton::clicked, this, &DeviceLockSection::bindEmailRequested);
  connect(lock_, &DeviceLock::changed, this, &DeviceLockSection::applyState);
  reload();
}

QString DeviceLockSection::failureText(int code) const {
  if (code == -1) return i18n_.tr(QStringLiteral("common.network_error"));
  return i18n_.errorText(code);
}

void DeviceLockSection::showStatus(const QString& text) {
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
}

QString DeviceLockSection::statusText() const { return status_->isHidden() ? QString() : status_->text(); }

void DeviceLockSection::reload() {
  lock_->load([self = QPointer<DeviceLockSection>(this)](int code) {
    if (!self || code == 0) return;
    self->showStatus(self->failureText(code));
  });
}

void DeviceLockSection::applyState() {
  {
    const QSignalBlocker blocker(switch_);
    switch_->setChecked(lock_->enabled());
  }
  switch_->setEnabled(lock_->loaded() && !lock_->busy());
  trusted_->setVisible(lock_->loaded() && lock_->enabled());
  rebuildList();
}

void DeviceLockSection::rebuildList() {
  while (QLayoutItem* item = list_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  removeButtons_.clear();
  const QList<TrustedDevice> devices = lock_->devices();
  if (devices.isEmpty()) {
    list_->addWidget(wrappedPlainLabel(i18n_.tr(QStringLiteral("security.trusted_empty")), "contactSub", trusted_));
    return;
  }
  for (const TrustedDevice& device : devices) {
    auto* row = new QWidget(trusted_);
    row->setObjectName(QStringLiteral("deviceRow"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    QString text = devicePlatformLabel(device.platform, device.current) + QStringLiteral("  ") + device.model;
    if (device.current) text += QStringLiteral("  ") + i18n_.tr(QStringLiteral("me.this_device"));
    rowLayout->addWidget(wrappedPlainLabel(text, "deviceName", row), 1);
    if (!device.current) {
      auto* remove = new QPushButton(i18n_.tr(QStringLiteral("security.trusted_remove")), row);
      const QString id = device.deviceId;
      connect(remove, &QPushButton::clicked, this, [this, id] { clickRemove(id); });
      removeButtons_.insert(id, remove);
      rowLayout->addWidget(remove);
    }
    list_->addWidget(row);
  }
}

QStringList DeviceLockSection::rowTexts() const {
  QStringList texts;
  for (int i = 0; i < list_->count(); ++i) {
    QWidget* widget = list_->itemAt(i)->widget();
    if (!widget) continue;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      texts.append(label->text());
    } else if (auto* name = widget->findChild<QLabel*>(QStringLiteral("deviceName"))) {
      texts.append(name->text());
    }
  }
  return texts;
}

void DeviceLockSection::toggle(bool on) {
  switch_->setEnabled(false);
  showStatus(QString());
  link_->hide();
  lock_->setEnabled(on, [self = QPointer<DeviceLockSection>(this)](int code) {
    if (!self) return;
    self->applyState();
    if (code != 0) self->showStatus(self->failureText(code));
    self->link_->setVisible(code == kNeedsEmail);
  });
}

void DeviceLockSection::clickRemove(const QString& deviceId) {
  const QPointer<DeviceLockSection> self(this);
  const bool yes = confirmRemove && confirmRemove(this, i18n_.tr(QStringLiteral("security.trusted_remove")),
                                                  i18n_.tr(QStringLiteral("security.trusted_remove_confirm")));
  if (!self || !yes) return;
  if (QPushButton* button = removeButtons_.value(deviceId)) button->setEnabled(false);
  lock_->remove(deviceId, [self, deviceId](int code) {
    if (!self || code == 0) return;
    if (QPushButton* button = self->removeButtons_.value(deviceId)) button->setEnabled(true);
    self->showStatus(self->failureText(code));
  });
}

void DeviceLockSection::noteEmailBound() {
  if (link_->isHidden()) return;
  link_->hide();
  showStatus(QString());
}

}  // namespace pellumo::desktop
