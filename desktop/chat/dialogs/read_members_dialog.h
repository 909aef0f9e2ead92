// Who has read one of the user's own group messages and who has not. The chat binder queries
// and feeds it; the dialog itself sends nothing.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

#include "core/engine/read_members_result.h"
#include "desktop/ui/lazy_names.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTabWidget;

namespace pellumo::desktop {

class I18n;
class LazyNameListModel;

class ReadMembersDialog : public QDialog {
  Q_OBJECT
 public:
  ReadMembersDialog(const I18n& i18n, QWidget* parent = nullptr);

  void showLoading();
  void showStatus(const QString& text, bool retry);
  // How a row's user id is named, asked as the row is painted; without one the id shows as it is.
  void setNamer(LazyNames::Namer namer) { namer_ = std::move(namer); }
  // The tabs list the ids of a whole answer (of any length), held as it was decoded: no row object
  // is made, and only the rows in view have their ids made into text and named. A read time of 0
  // or less shows none. `countsOnly`: the answer's counts alone are shown.
  void setMembers(std::shared_ptr<const ReadMembersResult> members, bool countsOnly);
  // The names changed: the rows in view are named again.
  void forgetNames();
  [[nodiscard]] QString formatReadTime(qint64 readAtMs) const;
  void setClock(std::function<qint64()> now) { now_ = std::move(now); }

  [[nodiscard]] QString statusText() const;
  [[nodiscard]] bool isRetryShown() const;
  [[nodiscard]] QStringList tabTitles() const;
  [[nodiscard]] QStringList readTexts() const;
  [[nodiscard]] QStringList unreadTexts() const;
  [[nodiscard]] int readRowCount() const;
  [[nodiscard]] int unreadRowCount() const;
  // Names asked by both tabs since they were filled.
  [[nodiscard]] qsizetype namesAsked() const;
  // Ids both tabs made into text since they were filled.
  [[nodiscard]] qsizetype idsMade() const;

 signals:
  void retryRequested();

 private:
  const I18n& i18n_;
  std::function<qint64()> now_;
  LazyNames::Namer namer_;
  QStackedWidget* stack_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* retry_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QListView* readList_ = nullptr;
  QListView* unreadList_ = nullptr;
  LazyNameListModel* readModel_ = nullptr;
  LazyNameListModel* unreadModel_ = nullptr;
};

}  // namespace pellumo::desktop
