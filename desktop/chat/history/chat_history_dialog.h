// Browses the locally stored history of one conversation: search, files, photos and videos,
// links, a calendar of days and (in groups) one member's messages. Entries ask to show their
// message; the dialog reads nothing itself but calls the providers it is given.
#pragma once

#include <QDate>
#include <QDialog>
#include <QHash>
#include <QMap>
#include <QStringList>

#include <functional>
#include <memory>

#include "desktop/chat/history/history_item.h"
#include "desktop/ui/lazy_names.h"

class QButtonGroup;
class QCalendarWidget;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPixmap;
class QStackedWidget;
class QTimer;

namespace pellumo::desktop {

class LazyNameListModel;

class I18n;

struct HistorySearchHit {
  QString convId;
  quint64 seq = 0;
  QString text;
  qint64 sendTimeMs = 0;
};

struct HistoryMember {
  QString userId;
  QString name;

  bool operator==(const HistoryMember&) const = default;
};

class ChatHistoryDialog : public QDialog {
  Q_OBJECT
 public:
  using SearchProvider = std::function<QList<HistorySearchHit>(const QString&)>;
  // A search answered later (off the GUI thread): returns false to leave the query to the
  // provider, else calls `answer` at most once with the hits.
  using SearchAnswer = std::function<void(const QList<HistorySearchHit>& hits)>;
  using SearchRunner = std::function<bool(const QString& query, SearchAnswer answer)>;
  using ItemProvider = std::function<QList<HistoryItem>(HistoryCategory)>;
  using MemberProvider = std::function<QList<HistoryMember>()>;
  // The members by id, each named when the tab paints or searches it.
  using MemberSource = std::function<LazyNames()>;

  ChatHistoryDialog(const QString& title, SearchProvider search, const I18n& i18n, QWidget* parent = nullptr);
  ~ChatHistoryDialog() override;

  // Only the newest query's answer is shown; one arriving after another query, another tab or
  // the dialog's end is dropped.
  void setSearchRunner(SearchRunner runner);
  void setItemProvider(ItemProvider provider);
  // The member tab's list, asked whenever the tab shows it; a long list is named row by row.
  void setMemberSource(MemberSource source);
  // The same from members named up front.
  void setMemberProvider(MemberProvider provider);
  void selectTab(int id);
  void setQuery(const QString& text);
  void showMember(const QString& userId);
  // The members' names changed: the member list shows them again, if it shows.
  void onMembersChanged();
  void refresh();
  void activateRow(int row);
  void clickDate(const QDate& date) { onDateClicked(date); }

  [[nodiscard]] QString placeholderText() const;
  [[nodiscard]] QStringList tabTitles() const;
  [[nodiscard]] QStringList rowTexts() const;
  [[nodiscard]] QLineEdit* searchField() const { return search_; }
  [[nodiscard]] QCalendarWidget* calendar() const { return calendar_; }
  // Whether the grid cell's picture has been made (its file read): only once it was painted.
  [[nodiscard]] bool hasGridPicture(int row) const;
  // The member tab's rows and the names it asked since its list was last asked for.
  [[nodiscard]] int memberRowCount() const;
  [[nodiscard]] qsizetype memberNamesAsked() const;
  [[nodiscard]] QListView* memberView() const { return memberView_; }

  [[nodiscard]] static QString formatHistoryTime(qint64 ms);
  [[nodiscard]] static QString elideHistoryLine(const QString& text);

 signals:
  void messageRequested(qulonglong seq);

 private:
  // Whether the member tab lists the members (no member picked): only then do they need names.
  [[nodiscard]] bool showsMemberList() const;
  void showPlaceholder(const QString& text);
  QList<HistoryItem> itemsFor(HistoryCategory category);
  void showSearch();
  void showSearchHits(const QList<HistorySearchHit>& hits);
  void showRows(const QList<HistoryItem>& items, bool links);
  void showGrid(const QList<HistoryItem>& items);
  QPixmap gridPicture(int row);
  void showDates();
  void showMembers();
  void onDateClicked(const QDate& date);
  [[nodiscard]] QString itemSummary(const HistoryItem& item) const;

  const I18n& i18n_;
  SearchProvider search_provider_;
  SearchRunner search_runner_;
  quint64 searchRequest_ = 0;  // counts the views shown: an answer is for the one it was asked in
  ItemProvider items_provider_;
  MemberSource members_source_;
  int currentTab_ = 0;
  QHash<int, QList<HistoryItem>> cache_;
  QList<HistoryItem> shownItems_;
  QList<HistorySearchHit> searchHits_;
  QString selectedMember_;
  QMap<QDate, quint64> dateSeqs_;
  QString query_;
  QLineEdit* search_ = nullptr;
  QTimer* debounce_ = nullptr;
  QWidget* tabBar_ = nullptr;
  QButtonGroup* tabs_ = nullptr;
  QLabel* hint_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QListWidget* rows_ = nullptr;
  QListWidget* grid_ = nullptr;
  LazyNameListModel* memberModel_ = nullptr;
  QListView* memberView_ = nullptr;
  QCalendarWidget* calendar_ = nullptr;
  QLabel* dateLabel_ = nullptr;
  struct GridPictures;
  QPixmap keepGridPicture(int row, const QPixmap& picture);
  std::unique_ptr<GridPictures> pictures_;
};

}  // namespace pellumo::desktop
