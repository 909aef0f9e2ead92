// The bar at the top of a group chat while a call runs in the group: how many are in it, and a
// button to join. Hidden while no call runs.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace pellumo::desktop {

class I18n;

class GroupCallBar : public QWidget {
  Q_OBJECT
 public:
  GroupCallBar(const I18n& i18n, QWidget* parent = nullptr);

  // A count below 1 hides the bar.
  void showCall(int participants, bool showJoin);

  [[nodiscard]] QString text() const;
  [[nodiscard]] bool joinVisible() const;
  [[nodiscard]] QPushButton* joinButton() const { return join_; }

 signals:
  void joinRequested();

 private:
  const I18n& i18n_;
  QLabel* icon_ = nullptr;
  QLabel* text_ = nullptr;
  QPushButton* join_ = nullptr;
};

}  // namespace pellumo::desktop
