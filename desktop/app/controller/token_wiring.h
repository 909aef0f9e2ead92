// The signed-in account's tokens: the keeper that renews them (asked by the REST client, by the
// engine when the service ends its authentication, and before they run out), and every holder of
// the access token that takes the renewed one. Made once the account's services exist; the keeper
// goes with it.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace pellumo::desktop {

class Account;

class TokenWiring : public QObject {
  Q_OBJECT

 public:
  struct Neighbours {
    // The session ran out for good: the account is left with the notice of `reasonKey`.
    std::function<void(const QString& reasonKey)> expired;
    // Holders outside the account's services (notes, moments, the remote configuration).
    std::function<void(const QString& accessToken)> renewed;
  };

  TokenWiring(Account& account, Neighbours neighbours);
  ~TokenWiring() override;
  TokenWiring(const TokenWiring&) = delete;
  TokenWiring& operator=(const TokenWiring&) = delete;

 private:
  void onRefreshed(const QString& accessToken);

  Account& account_;
  Neighbours neighbours_;
};

}  // namespace pellumo::desktop
