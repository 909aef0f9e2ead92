// Every member of a group, in one list whose rows are painted as they come into view: a group of
// 100,000 members costs what its visible rows cost. A click on a row asks for the member's menu.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QListView;
class QTimer;

namespace pellumo::desktop {

class GroupManager;
class I18n;

class GroupMembersDialog : public QDialog {
  Q_OBJECT

 public:
  // The name a member is shown under.
  using NameOf = std::function<QString(const QString& userId)>;

  GroupMembersDialog(GroupManager& manager, NameOf nameOf, const I18n& i18n, QWidget* parent);
  ~GroupMembersDialog() override;

  // Names or pictures changed: the rows in view are painted again, nothing else is made.
  void refreshRows();

  [[nodiscard]] QListView* listView() const { return list_; }
  [[nodiscard]] int rowCount() const;
  // The user ids of the rows in view, top to bottom.
  [[nodiscard]] QStringList visibleIds() const;
  [[nodiscard]] QString titleText() const;

 signals:
  void memberClicked(QString userId, QPoint globalPos);
  // The rows in view after a scroll, a resize or a new list: their names should be fetched.
  void namesWanted(QStringList userIds);

 private:
  class Model;
  class Delegate;

  void onMembersChanged();
  void askNames();

  GroupManager& manager_;
  const I18n& i18n_;
  Model* model_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* title_ = nullptr;
  QTimer* namesTimer_ = nullptr;
};

}  // namespace pellumo::desktop
