// The new-channel dialog: collects name, type and username, checks them and hands them on.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pellumo::desktop {

class I18n;

class ChannelCreateDialog : public QDialog {
  Q_OBJECT

 public:
  ChannelCreateDialog(const I18n& i18n, QWidget* parent);

  // Back to editing: unlocks the controls and shows the text (hides the line when empty).
  void showError(const QString& text);
  void submit();
  void updateUsernameRow();
  void setBusy(bool busy);

  void setName(const QString& name);
  void setUsername(const QString& username);
  void setPublic(bool isPublic);
  [[nodiscard]] bool usernameShown() const;
  [[nodiscard]] QString shownError() const;
  [[nodiscard]] bool isBusy() const { return busy_; }
  [[nodiscard]] QPushButton* createButton() const { return createButton_; }
  [[nodiscard]] QLineEdit* nameEdit() const { return nameEdit_; }
  [[nodiscard]] QComboBox* typeBox() const { return typeBox_; }
  [[nodiscard]] QLineEdit* usernameEdit() const { return usernameEdit_; }

 signals:
  void submitted(QString name, QString type, QString username);

 private:
  [[nodiscard]] bool isPublicSelected() const;
  void setErrorText(const QString& text);

  const I18n& i18n_;
  QLineEdit* nameEdit_ = nullptr;
  QComboBox* typeBox_ = nullptr;
  QLabel* usernameLabel_ = nullptr;
  QLineEdit* usernameEdit_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QPushButton* createButton_ = nullptr;
  bool busy_ = false;
};

}  // namespace pellumo::desktop
