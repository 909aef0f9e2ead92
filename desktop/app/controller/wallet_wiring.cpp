// The coin wallet of the signed-in account: its services, their push hooks and the Me area's
// wallet and VIP pages.
#include <QFileDialog>
#include <QPointer>

#include "desktop/app/controller/app_controller.h"
#include "desktop/app/shell/push_dispatcher.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/my_profile.h"
#include "desktop/wallet/coin_ops.h"
#include "desktop/wallet/coin_rules.h"
#include "desktop/wallet/coin_status_cache.h"
#include "desktop/ui/i18n.h"
#include "desktop/wallet/vip_page.h"
#include "desktop/wallet/wallet.h"
#include "desktop/wallet/wallet_page.h"

namespace pellumo::desktop {

// Needs api_ to exist already. CoinOps is made before the status cache, which is given a plain
// pointer to it.
void AppController::createWalletServices() {
  wallet_ = std::make_unique<Wallet>(*api_);
  coinOps_ = std::make_unique<CoinOps>(*api_);
  coinStatusCache_ = std::make_unique<CoinStatusCache>(coinOps_.get());
  ChatPanel::setSystemAccountChatTest(&isSystemAccountChat);
}

void AppController::destroyWalletServices() {
  // Only the reference to the page is dropped here; the page is not deleted.
  walletPage_.clear();
  // The cache asks through the client: it goes first.
  coinStatusCache_.reset();
  coinOps_.reset();
  wallet_.reset();
}

// The hooks stay in the dispatcher after destroyWalletServices has reset the services, so each one
// tests its target when it runs, and a push without a target is dropped.
void AppController::wireWalletPushHooks() {
  PushHooks& hooks = pushDispatcher_->hooks;
  hooks.loadWalletBalance = [this] {
    if (wallet_) wallet_->loadBalance();
  };
  hooks.coinStatus = [this](const QString& type, const QByteArray& payload) {
    if (coinStatusCache_) coinStatusCache_->applyPush(type, payload);
  };
  hooks.resetCoinPending = [this] {
    if (coinStatusCache_) coinStatusCache_->resetPending();
  };
  hooks.cashOrderStatus = [this](const QByteArray& payload) {
    if (mainWindow_ && walletPage_) walletPage_->onCashOrderStatus(payload);
  };
}

// Either page may be null and is then skipped. Call it after createWalletServices, because the
// wallet page receives the CoinOps pointer as it is now.
void AppController::wireWalletPages(WalletPage* walletPage, VipPage* vipPage) {
  if (walletPage) {
    walletPage_ = walletPage;
    walletPage->setCoinOps(coinOps_.get());
    QPointer<WalletPage> page(walletPage);
    walletPage->cashProofPicker = [this, page]() -> QString {
      if (cashProofPickerOverride) return cashProofPickerOverride();
      // The proof is uploaded as it is, never decoded here: HEIC stays on offer.
      const QString filter = i18n_.tr(QStringLiteral("moment.media_filter")) +
                             QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.heic)");
      // The main window is preferred as parent, then the page; if both are gone the dialog opens
      // without a parent. Cancelling it returns an empty path.
      QWidget* parent = mainWindow_ ? static_cast<QWidget*>(mainWindow_.data()) : page.data();
      return QFileDialog::getOpenFileName(parent, i18n_.tr(QStringLiteral("wallet.cash_proof")), QString(), filter);
    };
    // Whether the page gets an uploader is decided now, so an uploadNoteFile set later has no
    // effect until the pages are wired again.
    if (uploadNoteFile) {
      walletPage->cashProofUploader = [this](const QString& path, std::function<void(int, const QString&)> done) {
        // The function can be emptied after the wiring. The caller then still gets its answer,
        // code 1001 with an empty text, instead of waiting for a callback that never comes.
        if (!uploadNoteFile) {
          if (done) done(1001, QString());
          return;
        }
        uploadNoteFile(path, QStringLiteral("chat"), std::move(done));
      };
    } else {
      walletPage->cashProofUploader = nullptr;
    }
  }
  if (vipPage) {
    // Both the profile and the balance are loaded again after a purchase, rather than worked out
    // here.
    connect(vipPage, &VipPage::purchased, this, [this] {
      if (myProfile_) myProfile_->load();
      if (wallet_) wallet_->loadBalance();
    });
  }
}

}  // namespace pellumo::desktop
