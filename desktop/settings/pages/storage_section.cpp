/*
 * Shows how much space the local data takes and lets the user clear the cache or the chats. The
 * section stays hidden until setLocations supplies a data directory and, optionally, the hook that
 * deletes chats; setAccount separately brings in the per-account history switch. Figures travel
 * from refreshUsage through a background measurement to showUsage, which also decides which
 * buttons work. Both clearing actions ask through confirm, do their work, measure again and leave
 * a note through setHint.
 */
#include "desktop/settings/pages/storage_section.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/settings/storage_preferences.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/settings_rows.h"
#include "desktop/ui/toggle_switch.h"

namespace pellumo::desktop {
namespace {

QLabel* storageLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

QLabel* wrappedTitle(const QString& text, QWidget* parent) {
  QLabel* label = storageLabel("deviceName", text, parent);
  label->setWordWrap(true);
  return label;
}

// A settings row around `content` with the section's row metrics.
QWidget* sectionRow(QLayout* content, QWidget* parent) {
  QWidget* row = settingsRow(content, parent);
  row->layout()->setContentsMargins(0, 4, 0, 4);
  row->setMinimumHeight(50);
  return row;
}

}  // namespace

StorageSection::StorageSection(const I18n& i18n, QWidget* parent) : QWidget(parent), i18n_(i18n) {
  setObjectName(QStringLiteral("storageSection"));
  auto tr = [this](const char* key) { return i18n_.tr(QLatin1String(key)); };

  auto* keep = new ToggleSwitch(this);
  keep->setObjectName(QStringLiteral("keepChatHistory"));
  keep->setText(tr("storage.keep_history"));
  keep->setToolTip(tr("storage.keep_history_note"));
  keepHistorySwitch_ = keep;
  keepHistoryRow_ = sectionRow(toggleRow(keep), this);
  // Repeated on the row, so the note also appears when the pointer is beside the switch.
  keepHistoryRow_->setToolTip(keep->toolTip());
  keepHistoryRow_->hide();

  auto* head = settingsGroupHead(tr("storage.group"), this);
  // At least 40 high, more for a script with taller lines.
  head->setMinimumHeight(40);
  manageButton_ = new QPushButton(tr("storage.manage"), this);
  manageButton_->setObjectName(QStringLiteral("storageManage"));
  manageButton_->setCursor(Qt::PointingHandCursor);
  auto* storageLine = new QHBoxLayout;
  storageLine->setContentsMargins(0, 0, 0, 0);
  storageLine->addWidget(wrappedTitle(tr("storage.title"), this), 1);
  storageLine->addWidget(manageButton_, 0, Qt::AlignVCenter);

  auto* autoDownload = new ToggleSwitch(this);
  autoDownload->setObjectName(QStringLiteral("autoDownloadFiles"));
  autoDownload->setText(tr("storage.auto_download"));
  autoDownload->setChecked(autoDownloadEnabled());
  autoDownloadSwitch_ = autoDownload;

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(keepHistoryRow_);
  layout->addSpacing(27);
  layout->addWidget(head);
  layout->addWidget(sectionRow(storageLine, this));
  layout->addWidget(sectionRow(toggleRow(autoDownload), this));
  markSettingsGroupEnds(layout);
  layout->addSpacing(16);
  clearChatsButton_ = new QPushButton(tr("storage.clear_chats"), this);
  clearChatsButton_->setObjectName(QStringLiteral("storageClearChats"));
  clearChatsButton_->setCursor(Qt::PointingHandCursor);
  // Stays off until refreshUsage finds a hook that can do the deleting.
  clearChatsButton_->setEnabled(false);
  layout->addWidget(clearChatsButton_, 0, Qt::AlignRight);
  layout->addSpacing(4);
  sectionHint_ = storageLabel("contactSub", QString(), this);
  sectionHint_->setWordWrap(true);
  sectionHint_->setAlignment(Qt::AlignRight);
  sectionHint_->hide();
  layout->addWidget(sectionHint_);

  // Has to come before the connections, because it creates clearCacheButton_.
  buildManageDialog();

  connect(manageButton_, &QPushButton::clicked, this, &StorageSection::openManageDialog);
  connect(clearCacheButton_, &QPushButton::clicked, this, &StorageSection::clearCache);
  connect(clearChatsButton_, &QPushButton::clicked, this, &StorageSection::clearAllChats);
  connect(keep, &ToggleSwitch::toggled, this, [this](bool on) {
    // The setting is kept per account, so without one there is nowhere to store it.
    if (!accountId_.isEmpty()) setKeepHistoryEnabled(accountId_, on);
  });
  connect(autoDownload, &ToggleSwitch::toggled, this, [](bool on) { setAutoDownloadEnabled(on); });
  hide();
}

StorageSection::~StorageSection() = default;

// The dialog is built once and reused by openManageDialog. As a child of the section it is deleted
// along with it.
void StorageSection::buildManageDialog() {
  auto tr = [this](const char* key) { return i18n_.tr(QLatin1String(key)); };
  manageDialog_ = new QDialog(this);
  manageDialog_->setObjectName(QStringLiteral("storageManageDialog"));
  manageDialog_->setWindowTitle(tr("storage.title"));
  manageDialog_->setMinimumWidth(420);
  QDialog* dialog = manageDialog_;

  totalLabel_ = storageLabel("contactSub", QString(), dialog);
  cacheLabel_ = storageLabel("contactSub", QString(), dialog);
  chatsLabel_ = storageLabel("contactSub", QString(), dialog);
  clearCacheButton_ = new QPushButton(tr("storage.clear"), dialog);
  clearCacheButton_->setObjectName(QStringLiteral("storageClearCache"));
  clearCacheButton_->setEnabled(false);

  auto* total = new QHBoxLayout;
  total->addWidget(wrappedTitle(tr("storage.total"), dialog), 1);
  total->addWidget(totalLabel_);

  auto* cacheLine = new QHBoxLayout;
  cacheLine->addWidget(wrappedTitle(tr("storage.cache"), dialog), 1);
  cacheLine->addWidget(cacheLabel_);
  cacheLine->addWidget(clearCacheButton_);
  auto* cacheNote = storageLabel("contactSub", tr("storage.cache_note"), dialog);
  cacheNote->setWordWrap(true);
  auto* cache = new QVBoxLayout;
  cache->setSpacing(4);
  cache->addLayout(cacheLine);
  cache->addWidget(cacheNote);

  auto* chatsLine = new QHBoxLayout;
  chatsLine->addWidget(wrappedTitle(tr("storage.chats"), dialog), 1);
  chatsLine->addWidget(chatsLabel_);
  auto* chatsNote = storageLabel("contactSub", tr("storage.chats_note"), dialog);
  chatsNote->setWordWrap(true);
  auto* chats = new QVBoxLayout;
  chats->setSpacing(4);
  chats->addLayout(chatsLine);
  chats->addWidget(chatsNote);

  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 16, 24, 16);
  layout->setSpacing(0);
  layout->addWidget(settingsRow(total, dialog));
  layout->addWidget(settingsRow(cache, dialog));
  layout->addWidget(settingsRow(chats, dialog));
  markSettingsGroupEnds(layout);
  layout->addSpacing(8);
  dialogHint_ = storageLabel("contactSub", QString(), dialog);
  dialogHint_->setWordWrap(true);
  dialogHint_->hide();
  layout->addWidget(dialogHint_);
}

// An empty clearChats is allowed and leaves the clear-chats button disabled. The old note is
// removed because it spoke of the previous locations.
void StorageSection::setLocations(const StorageLocations& locations, std::function<bool()> clearChats) {
  locations_ = locations;
  clearChatsHook_ = std::move(clearChats);
  setVisible(!locations_.dataDir.isEmpty());
  setHint(QString());
  refreshUsage();
}

void StorageSection::setAccount(const QString& userId) {
  accountId_ = userId;
  {
    // accountId_ is already the new account, so an unblocked change would write the value just
    // loaded straight back to its settings. With no account the switch shows on and no setting is
    // read.
    const QSignalBlocker blocker(keepHistorySwitch_);
    keepHistorySwitch_->setChecked(userId.isEmpty() || keepHistoryEnabled(userId));
  }
  keepHistoryRow_->setVisible(!userId.isEmpty());
}

void StorageSection::refreshUsage() {
  clearChatsButton_->setEnabled(static_cast<bool>(clearChatsHook_));
  // With nothing to measure, the default figures are shown and usageShown is sent before this call
  // returns.
  if (locations_.dataDir.isEmpty() && locations_.cacheDir.isEmpty()) {
    showUsage(StorageUsage());
    return;
  }
  // Two quick calls get serials 1 and 2. When result 1 arrives, serial_ is 2, so it is dropped and
  // measuring_ stays 2; result 2 matches and is shown.
  const quint64 serial = ++serial_;
  measuring_ = serial;
  QPointer<StorageSection> self(this);
  measureStorageUsageAsync(locations_, this, [self, serial](const StorageUsage& usage) {
    // A measurement started before a newer one is stale: the newer one tells the truth.
    if (!self || serial != self->serial_) return;
    // Reset before showing, so a listener of usageShown already sees isMeasuring() as false.
    self->measuring_ = 0;
    self->showUsage(usage);
  });
}

void StorageSection::showUsage(const StorageUsage& usage) {
  usage_ = usage;
  totalLabel_->setText(formatStorageSize(usage.totalBytes));
  cacheLabel_->setText(formatStorageSize(usage.cacheBytes));
  chatsLabel_->setText(formatStorageSize(usage.databaseBytes));
  clearCacheButton_->setEnabled(usage.cacheBytes > 0);
  clearChatsButton_->setEnabled(static_cast<bool>(clearChatsHook_));
  emit usageShown();
}

// The dialog opens at once with the previous figures, and the new ones replace them when the
// measurement ends. Raising and activating matter when it is already open behind another window.
void StorageSection::openManageDialog() {
  refreshUsage();
  manageDialog_->show();
  manageDialog_->raise();
  manageDialog_->activateWindow();
}

void StorageSection::setHint(const QString& text) {
  // Both labels get the note, so it can be read in the dialog as well as on the page.
  for (QLabel* hint : {sectionHint_, dialogHint_}) {
    hint->setText(text);
    hint->setVisible(!text.isEmpty());
  }
}

// The question box runs its own event loop, in which the section may be deleted. The pointer turns
// that case into false, and callers then return without touching a member. Cancel is the default
// button, so pressing Enter by habit deletes nothing.
bool StorageSection::confirm(const QString& title, const QString& text) {
  if (confirmHandler_) return confirmHandler_(text);
  QPointer<StorageSection> self(this);
  const auto answer = QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
  return self && answer == QMessageBox::Yes;
}

void StorageSection::clearCache() {
  QPointer<StorageSection> self(this);
  if (!confirm(i18n_.tr(QStringLiteral("storage.clear")), i18n_.tr(QStringLiteral("storage.clear_confirm")))) return;
  if (!self) return;
  // Blocks a second click while the files are being removed; showUsage enables the button again if
  // any cache is left.
  clearCacheButton_->setEnabled(false);
  clearDownloadedFilesAsync(locations_, this, [self](qint64) {
    if (!self) return;
    self->refreshUsage();
    self->setHint(self->i18n_.tr(QStringLiteral("storage.cleared")));
  });
}

void StorageSection::clearAllChats() {
  if (!clearChatsHook_) return;
  QPointer<StorageSection> self(this);
  if (!confirm(i18n_.tr(QStringLiteral("storage.clear_chats")), i18n_.tr(QStringLiteral("storage.clear_chats_confirm"))))
    return;
  // The hook is checked again because setLocations may have replaced it with an empty one while
  // the question was open.
  if (!self || !clearChatsHook_) return;
  const bool cleared = clearChatsHook_();
  // Measured after success and failure alike, so the figures match what is on disk; chatsCleared
  // is sent only on success.
  refreshUsage();
  if (!cleared) {
    setHint(i18n_.tr(QStringLiteral("storage.clear_failed")));
    return;
  }
  setHint(i18n_.tr(QStringLiteral("storage.chats_cleared")));
  emit chatsCleared();
}

QString StorageSection::hintText() const { return sectionHint_->isHidden() ? QString() : sectionHint_->text(); }
QString StorageSection::totalText() const { return totalLabel_->text(); }
QString StorageSection::cacheText() const { return cacheLabel_->text(); }
QString StorageSection::chatsText() const { return chatsLabel_->text(); }

}  // namespace pellumo::desktop
