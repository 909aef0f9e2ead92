/*
 * Connects the account's wallet, coin requests and card-state cache to the chats, the push
 * dispatcher and the Me area's pages. Sending runs from the form in sendCoin through submitCoin; a
 * clicked card runs through openCoinCard, which leads to a request for the current state before
 * anything is asked, claimed or shown. Answers that carry a card's state go into the cache, whose
 * change signal rebuilds the chat rows. Replies come later, so their handlers hold the panel
 * weakly and test it before use.
 */
#include "desktop/app/controller/coin_wiring.h"

#include <QFileDialog>
#include <QHash>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>

#include "core/models/conv_ids.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/shell/push_dispatcher.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/my_profile.h"
#include "desktop/directory/title_cache.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/lines_from_leading_edge.h"
#include "desktop/ui/time_format.h"
#include "desktop/wallet/coin_form_dialog.h"
#include "desktop/wallet/coin_form_values.h"
#include "desktop/wallet/coin_ops.h"
#include "desktop/wallet/coin_records.h"
#include "desktop/wallet/coin_rules.h"
#include "desktop/wallet/coin_status_cache.h"
#include "desktop/wallet/red_packet_dialog.h"
#include "desktop/wallet/vip_page.h"
#include "desktop/wallet/wallet.h"
#include "desktop/wallet/wallet_page.h"

namespace pellumo::desktop {

namespace {

// Gives the translation key for a transfer that is no longer pending; the caller handles "pending"
// itself. An unlisted status, an empty one included, falls back to the card's general title:
// "refunded" gives coin.status_refunded, an unknown word gives coin.card_transfer.
QString transferStatusKey(const QString& status) {
  static const QHash<QString, QString> keys = {
      {QStringLiteral("accepted"), QStringLiteral("coin.status_accepted")},
      {QStringLiteral("refunded"), QStringLiteral("coin.status_refunded")},
  };
  return keys.value(status, QStringLiteral("coin.card_transfer"));
}

}  // namespace

// The seams and the upload function are kept as references, not copies. Both must outlive this
// object, and a later change to either is seen at the next use.
CoinWiring::CoinWiring(Account& account, const ControllerSeams& seams, const FileUpload& upload)
    : account_(account), seams_(seams), upload_(upload) {
  wallet_ = std::make_unique<Wallet>(account_.api());
  coinOps_ = std::make_unique<CoinOps>(account_.api());
  // The cache gets a bare pointer to the coin requests, so these are made before it and released
  // after it.
  coinStatusCache_ = std::make_unique<CoinStatusCache>(coinOps_.get());
  // Set on the class rather than on one panel, so no panel has to exist yet.
  ChatPanel::setSystemAccountChatTest(&isSystemAccountChat);
}

CoinWiring::~CoinWiring() {
  // Only drops the reference; the page belongs to its window and is not deleted here.
  walletPage_.clear();
  // The cache asks through the client: it goes first.
  coinStatusCache_.reset();
  coinOps_.reset();
  wallet_.reset();
}

// The hooks capture this object directly, so the dispatcher must stop running them before it goes.
void CoinWiring::addPushHooks(PushHooks& hooks) {
  hooks.loadWalletBalance = [this] {
    if (wallet_) wallet_->loadBalance();
  };
  hooks.coinStatus = [this](const QString& type, const QByteArray& payload) {
    if (coinStatusCache_) coinStatusCache_->applyPush(type, payload);
  };
  hooks.resetCoinPending = [this] {
    if (coinStatusCache_) coinStatusCache_->resetPending();
  };
  // An order push that comes before the pages are wired, or after the window has gone, is dropped
  // here.
  hooks.cashOrderStatus = [this](const QByteArray& payload) {
    if (account_.mainWindow() && walletPage_) walletPage_->onCashOrderStatus(payload);
  };
}

void CoinWiring::wirePages(WalletPage* walletPage, VipPage* vipPage) {
  if (walletPage) {
    walletPage_ = walletPage;
    walletPage->setCoinOps(coinOps_.get());
    QPointer<WalletPage> page(walletPage);
    // Runs at each pick, so a picker set in the seams after wiring still takes effect. A cancelled
    // file dialog gives an empty path.
    walletPage->cashProofPicker = [this, page]() -> QString {
      if (seams_.cashProofPicker) return seams_.cashProofPicker();
      // The proof is uploaded as it is, never decoded here: HEIC stays on offer.
      const QString filter = account_.i18n().tr(QStringLiteral("moment.media_filter")) +
                             QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.heic)");
      QWidget* parent = account_.mainWindow() ? static_cast<QWidget*>(account_.mainWindow()) : page.data();
      return QFileDialog::getOpenFileName(parent, account_.i18n().tr(QStringLiteral("wallet.cash_proof")), QString(), filter);
    };
    // Whether an upload function exists at this moment decides if the page gets an uploader at
    // all; the null in the other branch is what switches the proof off.
    if (upload_) {
      walletPage->cashProofUploader = [this](const QString& path, std::function<void(int, const QString&)> done) {
        // The function may have been emptied since the wiring. The caller still gets an answer,
        // with an empty file id, instead of waiting for one that never comes.
        if (!upload_) {
          if (done) done(1001, QString());
          return;
        }
        upload_(path, QStringLiteral("chat"), std::move(done));
      };
    } else {
      walletPage->cashProofUploader = nullptr;
    }
  }
  if (vipPage) {
    // A purchase touches both the profile and the coins, so both are fetched again rather than
    // adjusted locally.
    connect(vipPage, &VipPage::purchased, this, [this] {
      if (account_.myProfile()) account_.myProfile()->load();
      if (wallet_) wallet_->loadBalance();
    });
  }
}

// The code -1 stands for a request without a usable answer and has no entry of its own among the
// server's error texts, so it is told apart first.
QString CoinWiring::coinErrorText(int code) const {
  return code == -1 ? account_.i18n().tr(QStringLiteral("common.network_error")) : account_.i18n().errorText(code);
}

QString CoinWiring::coinAmountText(qint64 amount) const {
  return account_.i18n().tr(QStringLiteral("coin.amount_with_unit"), {{QStringLiteral("amount"), coinNumberText(amount)}});
}

// Grouping follows the interface language, not the system: an English locale writes 1234567 as
// 1,234,567.
QString CoinWiring::coinNumberText(qint64 amount) const { return localeForLanguage(account_.i18n().language).toString(amount); }

// Needs the chat binder to exist and does nothing without it. Call it once per binder: a second
// call would connect the click again and open each card twice.
void CoinWiring::wireChats() {
  if (!account_.chatBinder() || !coinStatusCache_) return;
  // The binder may ask for a card's state after the cache has gone; the weak pointer then yields a
  // default state.
  QPointer<CoinStatusCache> cache(coinStatusCache_.get());
  account_.chatBinder()->setCoinCardState([cache](bool redPacket, const QString& id) {
    return cache ? cache->cardState(redPacket, id) : CoinCardState();
  });
  connect(account_.chatBinder(), &ChatBinder::coinOpenRequested, this, &CoinWiring::openCoinCard);
  // Cards show what the cache knows: a new state rebuilds the rows.
  connect(coinStatusCache_.get(), &CoinStatusCache::changed, account_.chatBinder(), &ChatBinder::reloadAll);
}

void CoinWiring::sendCoin(ChatPanel* panel, const QString& convId, bool redPacket) {
  if (!coinOps_ || !panel) return;
  const QString peer =
      QString::fromStdString(peerOfSingleConv(convId.toStdString(), account_.selfId().toStdString()));
  const bool group = convId.startsWith(QLatin1String("g_"));
  // Without a peer only a red packet to a group goes on. With an empty peer and "g_12", a transfer
  // stops here while a red packet continues.
  if (peer.isEmpty() && !(redPacket && group)) return;
  const CoinForm kind = redPacket ? CoinForm::RedPacket : CoinForm::Transfer;
  auto* form = new CoinFormDialog(kind, account_.i18n(), convId, panel);
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->setTargetName(account_.titleCache() ? account_.titleCache()->convTitle(convId) : QString());
  QPointer<CoinFormDialog> weakForm(form);
  if (redPacket && group && account_.titleCache()) {
    // The member list may still be on its way: the form follows it while open.
    TitleCache* titles = account_.titleCache();
    // Builds the choice of recipients from the names known now, leaving the user out. It runs
    // again whenever the title cache changes, so it replaces the whole list each time.
    const auto fillMembers = [titles, weakForm, convId, self = account_.selfId()] {
      if (!weakForm) return;
      QList<QPair<QString, QString>> members;
      for (const QString& id : titles->groupMemberIds(convId)) {
        if (id == self) continue;
        members.append({id, titles->memberName(convId, id)});
      }
      weakForm->setGroupMembers(members);
    };
    fillMembers();
    // Connected before the members are requested, so that even an immediate answer reaches the
    // form. The form is the context object, which ends the connection when it is deleted.
    connect(titles, &TitleCache::changed, form, fillMembers);
    titles->ensureGroupMembers(convId);
  }
  QPointer<ChatPanel> weakPanel(panel);
  connect(form, &CoinFormDialog::submitted, this,
          [this, weakForm, weakPanel, convId, peer, redPacket](const CoinFormValues& values) {
            submitCoin(weakPanel, weakForm, convId, peer, redPacket, values);
          });
  // Returns at once; the rest happens in the submitted handler, which may run several times while
  // the user corrects the values.
  form->open();
}

// Turns the form's values into one request and sends either kind of answer through the same
// handler. A transfer is addressed to the peer; a red packet is addressed to the conversation,
// with an optional target user from the form.
void CoinWiring::submitCoin(const QPointer<ChatPanel>& panel, const QPointer<CoinFormDialog>& form,
                               const QString& convId, const QString& peer, bool redPacket,
                               const CoinFormValues& values) {
  if (!coinOps_ || !panel) return;
  // The panel carries the reply: a send the server took still reaches the user after the form
  // was closed. Repeats from one panel keep their transaction id while the values stay the same.
  auto done = [this, panel, form](int code) {
    // After -1 the server may have taken the coins although no answer arrived, so the balance is
    // read again then too, not only after success.
    const bool balanceMayHaveMoved = code == 0 || code == -1 || code == 1003;
    if (balanceMayHaveMoved && wallet_) wallet_->loadBalance();
    if (code == 0) {
      if (form) form->accept();
      if (panel) panel->showToast(account_.i18n().tr(QStringLiteral("coin.sent")));
      return;
    }
    // An error stays in the form while it is open, so the user can change the values and try
    // again; only a closed form sends it to the panel as a toast.
    if (form) {
      form->fail(coinErrorText(code), code == 5004);
    } else if (panel) {
      panel->showToast(coinErrorText(code));
    }
  };
  if (redPacket) {
    RedPacketRequest request;
    request.convId = convId;
    request.type = values.packetType;
    request.totalAmount = values.amount;
    request.count = values.count;
    request.greeting = values.greeting;
    request.toUserId = values.targetUserId;
    coinOps_->sendRedPacket(request, values.payPassword, panel.data(),
                            [done](int code, const QString&) { done(code); });
    return;
  }
  coinOps_->sendTransfer(peer, values.amount, values.greeting, values.payPassword, panel.data(),
                         [done](int code, const TransferInfo&) { done(code); });
}

void CoinWiring::openCoinCard(ChatPanel* panel, const CoinCardRef& card) {
  if (!coinOps_ || !panel) return;
  if (card.redPacket) {
    openRedPacketCard(panel, card);
  } else {
    openTransferCard(panel, card);
  }
}

// Asks for the transfer's present state, since the card in the chat may be outdated. The recipient
// of a pending transfer is asked to accept it; everyone else, and any later state, gets a plain
// information box.
void CoinWiring::openTransferCard(ChatPanel* panel, const CoinCardRef& card) {
  if (!coinOps_ || !panel) return;
  const QString selfId = account_.selfId();
  QPointer<ChatPanel> weak(panel);
  coinOps_->transferInfo(card.id, panel, [this, weak, selfId](int code, const TransferInfo& info) {
    if (!weak || !coinOps_) return;
    if (code != 0) {
      weak->showToast(coinErrorText(code));
      return;
    }
    // Stored before a box opens, so the card is up to date even if the user dismisses the
    // question.
    if (coinStatusCache_) coinStatusCache_->setTransferStatus(info.transferId, info.status, info.toId);
    const QString amount = coinAmountText(info.amount);
    const QString title = account_.i18n().tr(QStringLiteral("coin.card_transfer"));
    // The test for an empty id keeps a missing user id from matching a missing recipient.
    if (!selfId.isEmpty() && selfId == info.toId && info.status == QLatin1String("pending")) {
      auto* box = new QMessageBox(QMessageBox::Question, title,
                                  // The question carries the unit itself.
                                  account_.i18n().tr(QStringLiteral("coin.accept_confirm"),
                                           {{QStringLiteral("amount"), coinNumberText(info.amount)}}),
                                  QMessageBox::Yes | QMessageBox::No, weak);
      box->setDefaultButton(QMessageBox::Yes);
      box->setAttribute(Qt::WA_DeleteOnClose);
      // The info is only lent to this callback, while the question is answered later, so the id is
      // copied.
      const QString transferId = info.transferId;
      connect(box, &QMessageBox::finished, this, [this, weak, transferId](int result) {
        // The panel may have gone while the question was open.
        if (result != QMessageBox::Yes || !weak || !coinOps_) return;
        acceptTransferCard(weak, transferId);
      });
      box->open();
      return;
    }
    const QString status = info.status == QLatin1String("pending") ? account_.i18n().tr(QStringLiteral("coin.status_wait_peer_hint"))
                                                                    : account_.i18n().tr(transferStatusKey(info.status));
    // The amount with its Latin unit starts where an Arabic status under it does.
    const QString text = linesFromLeadingEdge(amount + QLatin1Char('\n') + status, weak->layoutDirection());
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, weak);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  });
}

// The answer already carries the new status, so the card is updated from it without a second
// query; the balance is reloaded because the coins have arrived.
void CoinWiring::acceptTransferCard(ChatPanel* panel, const QString& transferId) {
  if (!coinOps_ || !panel) return;
  QPointer<ChatPanel> weak(panel);
  coinOps_->acceptTransfer(transferId, panel, [this, weak](int code, const TransferInfo& info) {
    if (!weak) return;
    if (code != 0) {
      weak->showToast(coinErrorText(code));
      return;
    }
    if (coinStatusCache_) coinStatusCache_->setTransferStatus(info.transferId, info.status, info.toId);
    if (wallet_) wallet_->loadBalance();
    weak->showToast(account_.i18n().tr(QStringLiteral("coin.accepted_toast")));
  });
}

void CoinWiring::openRedPacketCard(ChatPanel* panel, const CoinCardRef& card) {
  if (!coinOps_ || !panel) return;
  QPointer<ChatPanel> weak(panel);
  coinOps_->redPacketInfo(card.id, panel, [this, weak, card](int code, const RedPacketInfo& info) {
    if (!weak || !coinOps_) return;
    if (code != 0) {
      weak->showToast(coinErrorText(code));
      return;
    }
    if (coinStatusCache_) coinStatusCache_->setRedPacketStatus(info.packetId, info.status, info.myAmount);
    // The sender of a one-to-one packet never claims it; in a group the sender is a member too.
    const bool ownOneToOne = card.mine && card.convId.startsWith(QLatin1String("s_"));
    // Claims straight away only while the packet is ongoing and the user has nothing from it yet.
    // An own packet in an "s_" chat with myAmount 0 just shows its details, the same packet in a
    // "g_" chat is claimed, and with myAmount 5 the dialog opens without a claim.
    if (info.myAmount <= 0 && info.status == QLatin1String("ongoing") && !ownOneToOne) {
      claimRedPacket(weak, info.packetId);
      return;
    }
    showRedPacketDialog(weak, info, QString());
  });
}

// Claims, then loads the packet afresh for the dialog instead of using the claim's own answer.
void CoinWiring::claimRedPacket(ChatPanel* panel, const QString& packetId) {
  if (!coinOps_ || !panel) return;
  QPointer<ChatPanel> weak(panel);
  coinOps_->openRedPacket(packetId, panel, [this, weak, packetId](int code, const RedPacketOpen&) {
    if (!weak || !coinOps_) return;
    if (code == -1) {
      weak->showToast(account_.i18n().tr(QStringLiteral("common.network_error")));
      return;
    }
    if (code == 0 && wallet_) wallet_->loadBalance();
    // A refused claim still opens the dialog, with the reason as its note, so the user sees both
    // why and how the packet stands.
    loadRedPacketDialog(weak, packetId, code == 0 ? QString() : coinErrorText(code));
  });
}

// Goes straight to the dialog and never claims, even if the packet still looks open. Going back
// through openRedPacketCard after a refusal could repeat the claim endlessly.
void CoinWiring::loadRedPacketDialog(ChatPanel* panel, const QString& packetId, const QString& note) {
  if (!coinOps_ || !panel) return;
  QPointer<ChatPanel> weak(panel);
  coinOps_->redPacketInfo(packetId, panel, [this, weak, note](int code, const RedPacketInfo& info) {
    if (!weak) return;
    if (code != 0) {
      weak->showToast(coinErrorText(code));
      return;
    }
    if (coinStatusCache_) coinStatusCache_->setRedPacketStatus(info.packetId, info.status, info.myAmount);
    showRedPacketDialog(weak, info, note);
  });
}

// The dialog is a child of the given widget and deletes itself on closing, so nothing here keeps a
// pointer to it.
void CoinWiring::showRedPacketDialog(QWidget* parent, const RedPacketInfo& info, const QString& note) {
  if (!parent) return;
  auto* dialog = new RedPacketDialog(info, note, account_.i18n(), parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

}  // namespace pellumo::desktop
