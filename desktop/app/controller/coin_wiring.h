// The account's coins: the wallet, its idempotent REST client and the coin-card cache, their push
// hooks, the Me area's wallet and VIP pages, and coins in chats (sending a transfer or a red packet
// from a panel, opening, accepting and claiming the cards of the message list). Made before the
// main window; the pages and the chats are wired once they exist.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace pellumo::desktop {

class Account;
class ChatPanel;
class CoinFormDialog;
class CoinOps;
class CoinStatusCache;
class VipPage;
class Wallet;
class WalletPage;
struct CoinCardRef;
struct CoinFormValues;
struct ControllerSeams;
struct PushHooks;
struct RedPacketInfo;

class CoinWiring : public QObject {
  Q_OBJECT

 public:
  // Uploads a file (path, scope) and answers (code, file id); empty: no payment proof is offered.
  using FileUpload = std::function<void(const QString& path, const QString& scope,
                                        std::function<void(int code, const QString& fileId)> done)>;

  // `upload` is read when the pages are wired and again at each upload.
  CoinWiring(Account& account, const ControllerSeams& seams, const FileUpload& upload);
  ~CoinWiring() override;
  CoinWiring(const CoinWiring&) = delete;
  CoinWiring& operator=(const CoinWiring&) = delete;

  // The balance, card-state and cash-order pushes.
  void addPushHooks(PushHooks& hooks);
  // The coin cards of the chat binder: their state and their clicks.
  void wireChats();
  // The Me area's wallet and VIP pages, once they exist (either may be null): actions, the proof
  // picker and uploader, the "cash_order_status" push and the reloads after a VIP purchase.
  void wirePages(WalletPage* walletPage, VipPage* vipPage);

  // The coin button of a chat panel, once per panel.
  void wireCoinButton(ChatPanel* panel);
  // Coins in chats: the coin form of a panel and the cards of its messages.
  void sendCoin(ChatPanel* panel, const QString& convId, bool redPacket);
  void openCoinCard(ChatPanel* panel, const CoinCardRef& card);
  void openTransferCard(ChatPanel* panel, const CoinCardRef& card);
  void acceptTransferCard(ChatPanel* panel, const QString& transferId);
  void openRedPacketCard(ChatPanel* panel, const CoinCardRef& card);
  void claimRedPacket(ChatPanel* panel, const QString& packetId);
  void loadRedPacketDialog(ChatPanel* panel, const QString& packetId, const QString& note);
  void showRedPacketDialog(QWidget* parent, const RedPacketInfo& info, const QString& note);
  [[nodiscard]] QString coinErrorText(int code) const;
  // "{amount} DedoZezo" with the amount grouped as the interface language writes numbers.
  [[nodiscard]] QString coinAmountText(qint64 amount) const;
  [[nodiscard]] QString coinNumberText(qint64 amount) const;

  [[nodiscard]] Wallet* wallet() const { return wallet_.get(); }
  [[nodiscard]] CoinOps* coinOps() const { return coinOps_.get(); }
  [[nodiscard]] CoinStatusCache* coinStatusCache() const { return coinStatusCache_.get(); }

 private:
  void submitCoin(const QPointer<ChatPanel>& panel, const QPointer<CoinFormDialog>& form, const QString& convId,
                  const QString& peer, bool redPacket, const CoinFormValues& values);

  Account& account_;
  const ControllerSeams& seams_;
  const FileUpload& upload_;
  std::unique_ptr<Wallet> wallet_;
  std::unique_ptr<CoinOps> coinOps_;
  std::unique_ptr<CoinStatusCache> coinStatusCache_;
  QPointer<WalletPage> walletPage_;
};

}  // namespace pellumo::desktop
