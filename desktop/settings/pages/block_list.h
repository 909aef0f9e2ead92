// The privacy pane's list of blocked users, each with a button that lifts the block.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QTimer>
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
  // Unnamed users of the first rows are looked up when the list arrives (about a screen of them);
  // those further down when their row is first painted.
  static constexpr int kLookupsAtOnce = 30;
  // As many rows come with the list; the rest follow, so many at a time, between other events,
  // once the names of the first rows are in (or after kNamesFirstMs at the latest).
  static constexpr int kRowsAtOnce = 40;
  static constexpr int kRowsPerStep = 60;
  static constexpr int kNamesFirstMs = 150;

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
  // Rows of the current list still to be made.
  [[nodiscard]] bool buildingRows() const { return nextRow_ < blockedIds_.size(); }

 private:
  void rebuildRows();
  void addBatch(int rows);
  void nextBatch();
  QWidget* addRow(QWidget* batch);
  void lookUp(const QString& userId);
  [[nodiscard]] bool needsLookUp(const QString& userId) const;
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
  // The next row of blockedIds_ to make.
  int nextRow_ = 0;
  QTimer rowTimer_;
  QElapsedTimer listArrived_;
};

}  // namespace pellumo::desktop
