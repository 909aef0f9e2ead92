// The About tab of the settings window: version and update check, announcements, help centre,
// legal links and the copyright line. It asks the controller for everything it does.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace pellumo::desktop {

class I18n;
class LegalLinks;

class AboutPage : public QWidget {
  Q_OBJECT

 public:
  AboutPage(const I18n& i18n, QWidget* parent = nullptr);

  void setUpdateStatus(const QString& text);
  void setAnnouncementsDot(bool on);

  [[nodiscard]] const QString& versionText() const { return versionText_; }
  [[nodiscard]] QString updateStatus() const;
  [[nodiscard]] bool isAnnouncementsDotShown() const;
  [[nodiscard]] LegalLinks* legalLinks() const { return legalLinks_; }
  [[nodiscard]] QPushButton* helpButton() const { return helpButton_; }
  [[nodiscard]] QPushButton* announcementsButton() const { return announcementsButton_; }

  // The controller shows it only while an updater exists.
  QPushButton* checkButton = nullptr;

 signals:
  void checkUpdateRequested();
  void announcementsRequested();

 private:
  LegalLinks* legalLinks_ = nullptr;
  QString versionText_;
  QLabel* statusLabel_ = nullptr;
  QPushButton* announcementsButton_ = nullptr;
  QLabel* dotLabel_ = nullptr;
  QPushButton* helpButton_ = nullptr;
};

}  // namespace pellumo::desktop
