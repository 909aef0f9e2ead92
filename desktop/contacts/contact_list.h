// The contacts column: search box, manage button and one flat list of the new-friends entry, the
// foldable groups, tags and channels sections, the starred friends and all friends by index letter.
// The list is a table of rows over the friend book, whose texts are read as the view asks for them:
// 100,000 friends cost a row record each, and widgets, names and measures only near the view.
#pragma once

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "core/models/contact_book.h"

class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;

namespace pellumo::desktop {

class I18n;

// Group chats or channels as the list shows them: (conversation id, title), in their order.
using NamedConversations = QList<QPair<QString, QString>>;

// Remark, else nickname, else "Unnamed user".
[[nodiscard]] QString contactDisplayName(const ContactEntry& entry, const I18n& i18n);

// A text-less label child with a style-sheet name.
[[nodiscard]] QLabel* makeNamedLabel(const QString& objectName, QWidget* parent);
// Row margins (0, 4, 0, 4) and a 50 px minimum height; the row must have a layout.
QWidget* setRowMetrics(QWidget* row);

class ContactList : public QWidget {
  Q_OBJECT

 public:
  // Rows beyond the view that keep their widgets, so that scrolling to and fro does not remake them.
  static constexpr int kKeptRows = 40;
  // Friends a book may hold to be sorted at once; a longer one is sorted on a pool thread.
  static constexpr size_t kSortedHere = 5000;

  ContactList(const I18n& i18n, QWidget* parent);
  ~ContactList() override;

  // Rebuilds only when the friends differ from the ones shown.
  void setContacts(const ContactBook& book);
  // The same with a book that is shared, not copied; another book than the one shown always rebuilds.
  void setContacts(std::shared_ptr<const ContactBook> book);
  void setNewFriendsBadge(int count);
  // Kept shared, not copied: 100,000 groups cost no pass unless they differ from the ones shown.
  void setGroupsAndChannels(const NamedConversations& groups, const NamedConversations& channels);
  // Makes the first row of that id current without emitting; "new_friends" names the entry.
  void selectContact(const QString& id);
  [[nodiscard]] int preferredWidth() const;
  void setSearchText(const QString& text);
  // Every row's text, as a reader of the whole list sees it.
  [[nodiscard]] QStringList rowTexts() const;
  void toggleSection(const QString& key);

  [[nodiscard]] QListView* listView() const;
  [[nodiscard]] int rowCount() const { return int(rows_.size()) + sectionRows_; }
  // The row's widget, which it has only near the view; null otherwise.
  [[nodiscard]] QWidget* rowWidget(int row) const;
  // The row made current, -1 without one.
  [[nodiscard]] int currentRow() const;
  // The id of the friend (or "new_friends") the row shows; empty for other rows.
  [[nodiscard]] QString rowId(int row) const;
  [[nodiscard]] QString placeholderText() const;
  [[nodiscard]] int rebuildCount() const { return rebuilds_; }
  // Rows a rebuild put in the table: an open groups or channels section's entries are read from
  // their list where they are shown, never copied there.
  [[nodiscard]] int tableRowCount() const { return int(rows_.size()); }
  // The groups the rows show, shared with whoever gave them.
  [[nodiscard]] const NamedConversations& groups() const { return groups_; }
  // The book the rows show, shared with whoever gave it.
  [[nodiscard]] const ContactBook& contacts() const { return *book_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void contactSelected(const QString& userId);
  void manageRequested();
  void conversationActivated(const QString& convId);

 private:
  class Rows;
  class View;
  enum class Kind : quint8 { NewFriends, FoldHeader, Hint, Group, Channel, PlainHeader, Friend };
  // One row: what it shows (an index into the table of its kind) and how high it is.
  struct Row {
    Kind kind;
    int ref;
    int height;
  };
  struct Fold {
    QString key;
    QString counted;
    bool open = false;
    int indent = 0;
  };
  // An open groups or channels section: rows [from, from + count) show the list's entries in order.
  struct Section {
    int from;
    int count;
    Kind kind;
  };

  void rebuild();
  // The row, whether in the table or in a section.
  [[nodiscard]] Row rowAt(int row) const;
  // The row of a table entry.
  [[nodiscard]] int listRow(size_t tableIndex) const;
  [[nodiscard]] const QPair<QString, QString>& conversationOf(const Row& row) const;
  [[nodiscard]] QString conversationName(const Row& row) const;
  [[nodiscard]] QString currentContactId() const;
  [[nodiscard]] QVariant rowData(int row, int role) const;
  [[nodiscard]] Qt::ItemFlags rowFlags(int row) const;
  [[nodiscard]] QString rowText(int row) const;
  [[nodiscard]] QWidget* makeRowWidget(const Row& row) const;
  [[nodiscard]] QWidget* newFriendsWidget(const QString& title) const;
  [[nodiscard]] QWidget* plainHeaderWidget(const QString& title) const;
  [[nodiscard]] static QWidget* foldHeaderWidget(const QString& counted, bool open, int indent);
  [[nodiscard]] QLabel* hintLabel(const QString& text) const;
  void addPlainHeader(const QString& title);
  void addFoldHeader(const QString& key, const QString& title, qint64 count, bool open, int indent);
  void addHintRow(const QString& text);
  void addFriendRows(const std::vector<const ContactEntry*>& entries);
  void addConversationSection(const QString& key, const QString& title,
                              const NamedConversations& entries, bool open);
  void addTagSections(const std::vector<const ContactEntry*>& sorted);
  [[nodiscard]] int hintHeight(const QString& text) const;
  // Friend and conversation rows get their widgets only once they come into view, and give them
  // back once they are far from it.
  void materializeVisibleRows();
  void fitHintRows();
  void updateSearchLeadIcon();
  void onCurrentChanged(const QModelIndex& current);
  void onClicked(const QModelIndex& index);

  const I18n& i18n_;
  std::shared_ptr<const ContactBook> book_;
  bool bookSet_ = false;
  int newFriendsCount_ = 0;
  NamedConversations groups_;
  NamedConversations channels_;
  bool groupsOpen_ = false;
  bool channelsOpen_ = false;
  bool tagsOpen_ = false;
  QSet<QString> openTags_;
  QLineEdit* search_ = nullptr;
  QPushButton* manage_ = nullptr;
  View* list_ = nullptr;
  Rows* model_ = nullptr;
  QLabel* placeholder_ = nullptr;
  std::vector<Row> rows_;
  std::vector<const ContactEntry*> friends_;
  // The book's friends in order, and the book they are of.
  std::vector<const ContactEntry*> sorted_;
  std::shared_ptr<const ContactBook> sortedFor_;
  // A long book being sorted away, shown once its order is there.
  std::shared_ptr<const ContactBook> sorting_;
  std::vector<Fold> folds_;
  QStringList texts_;
  std::vector<Section> sections_;
  int sectionRows_ = 0;
  // Rows whose widget was made as they came into view.
  std::vector<int> madeRows_;
  // Set while the program itself moves the current row.
  bool quiet_ = false;
  int rebuilds_ = 0;
  static constexpr int kFoldHeaderHeight = 24;
  static constexpr int kConversationHeight = 54;
  // Lists up to this long are compared with the shown ones; a longer one not shared with them is
  // taken as changed, its rows costing no pass.
  static constexpr qsizetype kComparedHere = 1000;
  // No row is lower than this (a fold header, a one-line hint).
  static constexpr int kLeastRowHeight = 24;
};

}  // namespace pellumo::desktop
