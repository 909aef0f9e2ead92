/*
 * Builds the device-lock block and keeps it in step with a DeviceLock, which holds the state.
 * Requests go out from reload, toggle and clickRemove; the lock's changed signal leads to
 * applyState, which rewrites the switch, the trusted block and the list. The rows are read from
 * the lock's own list, while removing_ adds which removals are still waiting for an answer. Every
 * answer may arrive after the section is gone, so each callback tests a QPointer before touching
 * anything.
 */
#include "desktop/security/pages/device_lock_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

#include "desktop/security/device_lock.h"
#include "desktop/security/pages/section_widgets.h"
#include "desktop/ui/wrapping_button.h"
#include "desktop/ui/action_row_list.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/shared_list_model.h"
#include "desktop/ui/toggle_switch.h"

namespace pellumo::desktop {

namespace {

// The answer to a switch request that brings up the link for binding an e-mail address, beside the
// failure text.
constexpr int kNeedsEmail = 2020;
// Carries the device id from a clicked row back to clickRemove. It must differ from
// ActionRowList's two roles, as data() switches over all of them and equal case values do not
// compile.
constexpr int kTrustedIdRole = Qt::UserRole;

// The row of the device's Remove button (the last with that id); null when no row has one.
const TrustedDevice* trustedWithButton(const DeviceLock& lock, const QString& deviceId) {
  // The pointer goes into the lock's own list, so it must not be kept across a change of that
  // list. The callers only compare it with null.
  const TrustedDevice* found = nullptr;
  for (const TrustedDevice& device : lock.devices()) {
    if (device.deviceId == deviceId && !device.current) found = &device;
  }
  return found;
}

}  // namespace

// The lock's trusted devices as rows, read as the view paints them.
class DeviceLockSection::Rows : public SharedListModel<TrustedDevice> {
 public:
  Rows(const DeviceLockSection& section, QObject* parent) : SharedListModel(parent), section_(section) { remember(); }

  // Platform 2 with model "X1" gives "Android  X1"; the device in use also gets the "this device"
  // words. rowTexts uses the same method, so it matches what the view is given.
  [[nodiscard]] QString nameText(const TrustedDevice& device) const {
    QString text = devicePlatformLabel(device.platform, device.current) + QStringLiteral("  ") + device.model;
    if (device.current) text += QStringLiteral("  ") + section_.i18n_.tr(QStringLiteral("me.this_device"));
    return text;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    const TrustedDevice* device = rowAt(index);
    if (device == nullptr) return {};
    switch (role) {
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole: return nameText(*device);
      case ActionRowList::kActionRole:
      case Qt::AccessibleDescriptionRole:
        // The device in use has no action text, which matches trustedWithButton skipping it: the
        // section cannot remove the device it runs on.
        return device->current ? QString() : section_.i18n_.tr(QStringLiteral("security.trusted_remove"));
      // Read from removing_ at each call, so whoever changes that set must call sync() on the rows
      // for the view to follow.
      case ActionRowList::kActionEnabledRole: return !section_.removing_.contains(device->deviceId);
      case kTrustedIdRole: return device->deviceId;
      default: return {};
    }
  }

 private:
  // Gives the address of the lock's list, not a copy. The constructor therefore has to create
  // lock_ before rows_.
  const QList<TrustedDevice>* heldRows() const override { return &section_.lock_->devices(); }

  const DeviceLockSection& section_;
};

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
  // Windows reports "winnt", which matches none of the names below, so platform 4 there ends in
  // platformLabel and gives "Windows". The same code on Linux gives "Linux".
  const QString kernel = QSysInfo::kernelType();
  if (kernel == QLatin1String("linux")) return QStringLiteral("Linux");
  if (kernel == QLatin1String("darwin")) return QStringLiteral("Mac");
  if (kernel == QLatin1String("freebsd")) return QStringLiteral("FreeBSD");
  return platformLabel(platform);
}

DeviceLockSection::DeviceLockSection(ApiClient& api, const I18n& i18n, QWidget* parent)
    : QWidget(parent), i18n_(i18n) {
  // Can be replaced after construction; clickRemove takes an empty function as a "no".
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
  // Stays off until applyState finds the lock loaded and idle, so nobody can switch a state that
  // is not known yet.
  switch_->setEnabled(false);
  head->addWidget(switch_);
  layout->addLayout(head);
  layout->addWidget(wrappedPlainLabel(i18n.tr(QStringLiteral("security.device_lock_desc")), "contactSub", this));
  status_ = wrappedPlainLabel(QString(), "contactSub", this);
  status_->hide();
  layout->addWidget(status_);
  link_ = new WrappingButton(i18n.tr(QStringLiteral("security.bind_go_email")), this);
  link_->setObjectName(QStringLiteral("linkButton"));
  link_->setCursor(Qt::PointingHandCursor);
  link_->hide();
  layout->addWidget(link_, 0, Qt::AlignLeft);

  trusted_ = new QWidget(this);
  auto* block = new QVBoxLayout(trusted_);
  block->setContentsMargins(0, 0, 0, 0);
  block->setSpacing(8);
  block->addWidget(wrappedPlainLabel(i18n.tr(QStringLiteral("security.trusted_devices")), "groupInfoSection", trusted_));
  // However many trusted devices, one view paints the rows in view.
  rows_ = new Rows(*this, this);
  list_ = new ActionRowList(trusted_);
  list_->setObjectName(QStringLiteral("trustedDeviceList"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setAutoFillBackground(false);
  list_->viewport()->setAutoFillBackground(false);
  list_->setLineLooks({QStringLiteral("deviceName")});
  list_->setActionTexts({i18n.tr(QStringLiteral("security.trusted_remove"))});
  list_->setRowMargins(QMargins(0, 2, 0, 2));
  // A long model name wraps rather than widen the page.
  list_->setFirstLineRows(2);
  list_->setHugsRows(true);
  list_->setAccessibleName(i18n.tr(QStringLiteral("security.trusted_devices")));
  list_->setModel(rows_);
  block->addWidget(list_);
  empty_ = wrappedPlainLabel(i18n.tr(QStringLiteral("security.trusted_empty")), "contactSub", trusted_);
  block->addWidget(empty_);
  trusted_->hide();
  layout->addWidget(trusted_);

  connect(switch_, &ToggleSwitch::clicked, this, &DeviceLockSection::toggle);
  connect(link_, &QPushButton::clicked, this, &DeviceLockSection::bindEmailRequested);
  connect(lock_, &DeviceLock::changed, this, &DeviceLockSection::applyState);
  // The row is turned into a device id at once, because an id still names the same device if the
  // rows shift while the question is open.
  connect(list_, &ActionRowList::actionTriggered, this,
          [this](const QModelIndex& index) { clickRemove(index.data(kTrustedIdRole).toString()); });
  // Comes last, so that all widgets and connections exist when the lock reports its first change.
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

// isHidden() tells whether the line itself was hidden, so the text is also returned while the
// whole page is off screen.
QString DeviceLockSection::statusText() const { return status_->isHidden() ? QString() : status_->text(); }

void DeviceLockSection::reload() {
  lock_->load([self = QPointer<DeviceLockSection>(this)](int code) {
    // Success needs no work here, since the widgets follow the lock's changed signal.
    if (!self || code == 0) return;
    self->showStatus(self->failureText(code));
  });
}

void DeviceLockSection::applyState() {
  {
    // Without the blocker, writing the lock's state into the switch could come back as a click and
    // send another request.
    const QSignalBlocker blocker(switch_);
    switch_->setChecked(lock_->enabled());
  }
  switch_->setEnabled(lock_->loaded() && !lock_->busy());
  trusted_->setVisible(lock_->loaded() && lock_->enabled());
  rebuildList();
}

void DeviceLockSection::rebuildList() {
  rows_->sync();
  const bool empty = lock_->devices().isEmpty();
  list_->setVisible(!empty);
  empty_->setVisible(empty);
}

QStringList DeviceLockSection::rowTexts() const {
  // With no devices the list is hidden and the empty note stands in its place, so the note is the
  // one row reported.
  if (lock_->devices().isEmpty()) return {empty_->text()};
  QStringList texts;
  for (const TrustedDevice& device : lock_->devices()) texts.append(rows_->nameText(device));
  return texts;
}

QString DeviceLockSection::removeButtonText(const QString& deviceId) const {
  return trustedWithButton(*lock_, deviceId) != nullptr ? i18n_.tr(QStringLiteral("security.trusted_remove")) : QString();
}

bool DeviceLockSection::isRemoveEnabled(const QString& deviceId) const {
  return trustedWithButton(*lock_, deviceId) != nullptr && !removing_.contains(deviceId);
}

void DeviceLockSection::toggle(bool on) {
  // One request at a time: the switch stays off until applyState runs again. The old failure and
  // link go first, so they cannot be taken for the new answer.
  switch_->setEnabled(false);
  showStatus(QString());
  link_->hide();
  lock_->setEnabled(on, [self = QPointer<DeviceLockSection>(this)](int code) {
    if (!self) return;
    // The click has already moved the switch; this puts it back to what the lock holds, also after
    // a failure.
    self->applyState();
    if (code != 0) self->showStatus(self->failureText(code));
    // Code 2020 shows failure text and link, -1 the network text alone, and 0 neither.
    self->link_->setVisible(code == kNeedsEmail);
  });
}

void DeviceLockSection::clickRemove(const QString& deviceId) {
  if (trustedWithButton(*lock_, deviceId) == nullptr || removing_.contains(deviceId)) return;
  // The question may run its own event loop, in which the section can be deleted, so self is
  // tested before any member is used again.
  const QPointer<DeviceLockSection> self(this);
  const bool yes = confirmRemove && confirmRemove(this, i18n_.tr(QStringLiteral("security.trusted_remove")),
                                                  i18n_.tr(QStringLiteral("security.trusted_remove_confirm")));
  if (!self || !yes) return;
  // Marked before the request goes out, so the answer finds the id to take off even if it comes at
  // once.
  removing_.insert(deviceId);
  rows_->sync();
  lock_->remove(deviceId, [self, deviceId](int code) {
    if (!self) return;
    // Taken off on failure too, which makes the button usable for another try.
    self->removing_.remove(deviceId);
    self->rows_->sync();
    if (code != 0) self->showStatus(self->failureText(code));
  });
}

void DeviceLockSection::noteEmailBound() {
  // A visible link means the failure was the missing e-mail address. Without it the status line
  // may report something else, which stays.
  if (link_->isHidden()) return;
  link_->hide();
  showStatus(QString());
}

}  // namespace pellumo::desktop
