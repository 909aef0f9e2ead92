// The signed-in account's window until the full main window takes its place: who is signed in,
// a notice line for problems worth telling, and the way to log out.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pellumo::desktop {

class I18n;

class SignedInWindow : public QWidget {
  Q_OBJECT

 public:
  explicit SignedInWindow(const I18n& i18n, QWidget* parent = nullptr);

  void setSelfName(const QString& name);
  // Adds one line to the notice area (plain text); an empty text does nothing.
  void addNotice(const QString& text);
  // Puts a full-width bar above the content, below the bars added before; the window owns it.
  void addTopBar(QWidget* bar);
  // Closing hides the window instead (only while a tray icon can bring it back).
  void setHideOnClose(bool hide) { hideOnClose_ = hide; }
  [[nodiscard]] bool hideOnClose() const { return hideOnClose_; }
  void showAndRaise();

  [[nodiscard]] QString selfName() const;
  [[nodiscard]] QString noticeText() const;
  [[nodiscard]] QPushButton* logoutButton() const { return logout_; }

 signals:
  void logoutRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* name_ = nullptr;
  QLabel* notice_ = nullptr;
  QPushButton* logout_ = nullptr;
  QVBoxLayout* bars_ = nullptr;
  bool hideOnClose_ = false;
};

}  // namespace pellumo::desktop
