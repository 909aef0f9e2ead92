// The window in which the user reads the service's announcements: a list and one announcement's
// text with clickable links. Opening it marks the list as seen.
#pragma once

#include <QDialog>

#include "desktop/settings/announcements.h"

class QLabel;
class QListView;
class QStackedWidget;
class QTextBrowser;

namespace pellumo::desktop {

class I18n;

// "yyyy-MM-dd HH:mm" in the computer's time zone.
[[nodiscard]] QString announcementTimeText(qint64 publishedMs);
// Plain content as HTML: escaped, line breaks kept, links as anchors in `colour`.
[[nodiscard]] QString announcementHtml(const QString& content, const QString& colour);

class AnnouncementsDialog : public QDialog {
  Q_OBJECT
 public:
  AnnouncementsDialog(Announcements& service, const I18n& i18n, QWidget* parent = nullptr);
  ~AnnouncementsDialog() override;

  void openDetail(int row);

  [[nodiscard]] int currentPage() const;
  [[nodiscard]] QString placeholderText() const;
  [[nodiscard]] QString detailTitle() const;
  [[nodiscard]] QString detailContent() const { return detailContent_; }
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QStringList contentLinks() const;
  [[nodiscard]] QStringList rowTexts() const;
  [[nodiscard]] QString contentHtml() const;
  [[nodiscard]] int renderCount() const { return renderCount_; }
  [[nodiscard]] QListView* listView() const { return list_; }
  void goBack();

 signals:
  void linkActivated(const QString& url);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  class RowModel;

  void rebuildList();
  void showDetail(const Announcement& a);
  void renderContent();
  void showStatus(const QString& text);

  Announcements& service_;
  const I18n& i18n_;
  qint64 detailSerial_ = 0;
  QString detailContent_;
  QStackedWidget* stack_ = nullptr;
  RowModel* rows_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* placeholder_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QTextBrowser* content_ = nullptr;
  QLabel* status_ = nullptr;
  int renderCount_ = 0;
};

}  // namespace pellumo::desktop
