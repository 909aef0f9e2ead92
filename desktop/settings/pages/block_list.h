// The privacy pane's list of blocked users, each with a button that lifts the block.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace pellumo::desktop {

class ApiClient;
class I18n;

class BlockList : public QWidget {
  Q_OBJECT
 public:
  BlockList(ApiClient& api, const I18n& i18n, QWidget* parent = nullptr);
  ~BlockList() override;

  // A user id to a display name; empty when it knows none.
  std::function<QString(const QString& userId)> nameResolver;

  void reload();
  void unblock(const QString& userId);

  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QStringList rowTexts() const;
  [[nodiscard]] QString displayName(const QString& userId) const;
  // Row widgets made since construction (each list reply makes one per blocked user).
  [[nodiscard]] int rowsBuilt() const { return rowsBuilt_; }

 private:
  void rebuildRows();
  void lookUp(const QString& userId);
  void setStatus(const QString& text);
  void showFailure(int code);

  ApiClient& api_;
  const I18n& i18n_;
  QList<QString> blockedIds_;
  QHash<QString, QString> nicknames_;
  // The name label of each listed id, renamed in place when a nickname arrives.
  QHash<QString, QList<QLabel*>> nameLabels_;
  QSet<QString> lookupsInFlight_;
  QVBoxLayout* rowsLayout_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  int rowsBuilt_ = 0;
};

}  // namespace pellumo::desktop
