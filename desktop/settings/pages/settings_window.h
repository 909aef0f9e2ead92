// The settings window of the signed-in user: five tabs in a column at the left, one scrolling page
// per tab. The owner fills the tabs; the window only builds the frame and the account card.
#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace pellumo::desktop {

class ElidingLabel;
class I18n;
class MyProfile;

// The top strip that moves a window whose title bar is drawn by the program.
[[nodiscard]] bool isInTitleStrip(const QPoint& position);

class SettingsWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTabCount = 5;

  SettingsWindow(MyProfile* profile, const I18n& i18n, QWidget* parent = nullptr);

  void addToTab(int tab, QWidget* widget);
  // Selects the tab (announcing it again when current) and brings the window up.
  void openTab(int tab);
  void selectTab(int tab);
  void refreshAccount();
  void refreshTabIcons();

  [[nodiscard]] int currentTab() const;
  [[nodiscard]] QStringList accountTexts() const;
  [[nodiscard]] QStringList tabTitles() const;
  [[nodiscard]] QListWidget* tabList() const { return tabs_; }
  [[nodiscard]] QStackedWidget* pageStack() const { return stack_; }
  [[nodiscard]] QWidget* sideColumn() const { return side_; }
  [[nodiscard]] QPushButton* logoutButton() const { return logoutButton_; }

 signals:
  void tabShown(int tab);
  void logoutRequested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildAccountCard();
  void fitPageWidth();

  bool nativeTitleBar_ = false;
  MyProfile* profile_;
  const I18n* i18n_;
  QWidget* side_ = nullptr;
  QListWidget* tabs_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QList<QVBoxLayout*> pageLayouts_;
  QLabel* avatar_ = nullptr;
  ElidingLabel* nameLabel_ = nullptr;
  ElidingLabel* subLabel_ = nullptr;
  QPushButton* logoutButton_ = nullptr;
};

}  // namespace pellumo::desktop
