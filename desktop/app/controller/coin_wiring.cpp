// Coins in chats: sending a transfer or a red packet from a chat panel, and opening the transfer
// and red-packet cards of the message list (accepting, claiming, showing the detail).
#include <QHash>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>

#include "core/models/conv_ids.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/ui/i18n.h"
#include "desktop/wallet/coin_form_dialog.h"
#include "desktop/wallet/coin_form_values.h"
#include "desktop/wallet/coin_ops.h"
#include "desktop/wallet/coin_records.h"
#include "desktop/wallet/coin_rules.h"
#include "desktop/wallet/coin_status_cache.h"
#include "desktop/wallet/red_packet_dialog.h"
#include "desktop/wallet/wallet.h"

namespace pellumo::desktop {

namespace {

QString transferStatusKey(const QString& status) {
  static const QHash<QString, QString> keys = {
      {QStringLiteral("accepted"), QStringLiteral("coin.status_accepted")},
      {QStringLiteral("refunded"), QStringLiteral("coin.status_refunded")},
  };
  return keys.value(status, QStringLiteral("coin.card_transfer"));
}

}  // namespace

QString AppController::coinErrorText(int code) const {
  return code == -1 ? i18n_.tr(QStringLiteral("common.network_error")) : i18n_.errorText(code);
}

QString AppController::coinAmountText(qint64 amount) const {
  return i18n_.tr(QStringLiteral("coin.amount_with_unit"), {{QStringLiteral("amount"), coinNumberText(amount)}});
}

QString AppController::coinNumberText(qint64 amount) const { return QLocale(i18n_.language).toString(amount); }

void AppController::wireCoins() {
  if (!binder_ || !coinStatusCache_) return;
  QPointer<CoinStatusCache> cache(coinStatusCache_.get());
  binder_->setCoinCardState([cache](bool redPacket, const QString& id) {
    return cache ? cache->cardState(redPacket, id) : CoinCardState();
  });
  connect(binder_.data(), &ChatBinder::coinOpenRequested, this, &AppController::openCoinCard);
  // Cards show what the cache knows: a new state rebuilds the rows.
  connect(coinStatusCache_.get(), &CoinStatusCache::changed, binder_.data(), &ChatBinder::reloadAll);
}

void AppController::sendCoin(ChatPanel* panel, const QString& convId, bool redPacket) {
  if (!coinOps_ || !session_ || !panel) return;
  const QString peer =
      QString::fromStdString(peerOfSingleConv(convId.toStdString(), session_->user_id.toStdString()));
  const bool group = convId.startsWith(QLatin1String("g_"));
  if (peer.isEmpty() && !(redPacket && group)) return;
  const CoinForm kind = redPacket ? CoinForm::RedPacket : CoinForm::Transfer;
  auto* form = new CoinFormDialog(kind, i18n_, convId, panel);
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->setTargetName(titleCache_ ? titleCache_->convTitle(convId) : QString());
  if (redPacket && group && titleCache_) {
    titleCache_->ensureGroupMembers(convId);
    QList<QPair<QString, QString>> members;
    for (const QString& id : titleCache_->groupMemberIds(convId)) {
      if (id == session_->user_id) continue;
      members.append({id, titleCache_->memberName(convId, id)});
    }
    form->setGroupMembers(members);
  }
  QPointer<CoinFormDialog> weakForm(form);
  QPointer<ChatPanel> weakPanel(panel);
  connect(form, &CoinFormDialog::submitted, this,
          [this, weakForm, weakPanel, convId, peer, redPacket](const CoinFormValues& values) {
            submitCoin(weakPanel, weakForm, convId, peer, redPacket, values);
          });
  form->open();
}

void AppController::submitCoin(const QPointer<ChatPanel>& panel, const QPointer<CoinFormDialog>& form,
                               const QString& convId, const QString& peer, bool redPacket,
                               const CoinFormValues& values) {
  if (!coinOps_ || !panel) return;
  // The panel carries the reply: a send the server took still reaches the user after the form
  // was closed. Repeats from one panel keep their transaction id while the values stay the same.
  auto done = [this, panel, form](int code) {
    const bool balanceMayHaveMoved = code == 0 || code == -1 || code == 1003;
    if (balanceMayHaveMoved && wallet_) wallet_->loadBalance();
    if (code == 0) {
      if (form) form->accept();
      if (panel) panel->showToast(i18n_.tr(QStringLiteral("coin.sent")));
      return;
    }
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

void AppController::openCoinCard(ChatPanel* panel, const CoinCardRef& card) {
  if (!coinOps_ || !panel) return;
  if (card.redPacket) {
    openRedPacketCard(panel, card);
  } else {
    openTransferCard(panel, card);
  }
}

void AppController::openTransferCard(ChatPanel* panel, const CoinCardRef& card) {
  if (!coinOps_ || !panel) return;
  const QString selfId = session_ ? session_->user_id : QString();
  QPointer<ChatPanel> weak(panel);
  coinOps_->transferInfo(card.id, panel, [this, weak, selfId](int code, const TransferInfo& info) {
    if (!weak || !coinOps_) return;
    if (code != 0) {
      weak->showToast(coinErrorText(code));
      return;
    }
    if (coinStatusCache_) coinStatusCache_->setTransferStatus(info.transferId, info.status, info.toId);
    const QString amount = coinAmountText(info.amount);
    const QString title = i18n_.tr(QStringLiteral("coin.card_transfer"));
    if (!selfId.isEmpty() && selfId == info.toId && info.status == QLatin1String("pending")) {
      auto* box = new QMessageBox(QMessageBox::Question, title,
                                  // The question carries the unit itself.
                                  i18n_.tr(QStringLiteral("coin.accept_confirm"),
                                           {{QStringLiteral("amount"), coinNumberText(info.amount)}}),
                                  QMessageBox::Yes | QMessageBox::No, weak);
      box->setDefaultButton(QMessageBox::Yes);
      box->setAttribute(Qt::WA_DeleteOnClose);
      const QString transferId = info.transferId;
      connect(box, &QMessageBox::finished, this, [this, weak, transferId](int result) {
        // The panel may have gone while the question was open.
        if (result != QMessageBox::Yes || !weak || !coinOps_) return;
        acceptTransferCard(weak, transferId);
      });
      box->open();
      return;
    }
    const QString status = info.status == QLatin1String("pending") ? i18n_.tr(QStringLiteral("coin.status_wait_peer_hint"))
                                                                    : i18n_.tr(transferStatusKey(info.status));
    auto* box = new QMessageBox(QMessageBox::Information, title, amount + QLatin1Char('\n') + status, QMessageBox::Ok,
                                weak);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  });
}

void AppController::acceptTransferCard(ChatPanel* panel, const QString& transferId) {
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
    weak->showToast(i18n_.tr(QStringLiteral("coin.accepted_toast")));
  });
}

void AppController::openRedPacketCard(ChatPanel* panel, const CoinCardRef& card) {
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
    if (info.myAmount <= 0 && info.status == QLatin1String("ongoing") && !ownOneToOne) {
      claimRedPacket(weak, info.packetId);
      return;
    }
    showRedPacketDialog(weak, info, QString());
  });
}

void AppController::claimRedPacket(ChatPanel* panel, const QString& packetId) {
  if (!coinOps_ || !panel) return;
  QPointer<ChatPanel> weak(panel);
  coinOps_->openRedPacket(packetId, panel, [this, weak, packetId](int code, const RedPacketOpen&) {
    if (!weak || !coinOps_) return;
    if (code == -1) {
      weak->showToast(i18n_.tr(QStringLiteral("common.network_error")));
      return;
    }
    if (code == 0 && wallet_) wallet_->loadBalance();
    loadRedPacketDialog(weak, packetId, code == 0 ? QString() : coinErrorText(code));
  });
}

void AppController::loadRedPacketDialog(ChatPanel* panel, const QString& packetId, const QString& note) {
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

void AppController::showRedPacketDialog(QWidget* parent, const RedPacketInfo& info, const QString& note) {
  if (!parent) return;
  auto* dialog = new RedPacketDialog(info, note, i18n_, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

}  // namespace pellumo::desktop
