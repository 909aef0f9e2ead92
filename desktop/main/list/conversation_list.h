// The conversation list of the main window's side pane: one row per conversation, the archive row
// and archive view, click, double-click and context-menu signals, and the row painting.
#pragma once

#include <QList>
#include <QListWidget>
#include <QPair>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "desktop/main/conversation_item.h"
#include "desktop/main/row_list.h"

class QLabel;
class QTimer;

namespace pellumo::desktop {

class I18n;
class OverlayScrollBar;

// Item data roles of a list row, besides Qt::UserRole (the id).
enum ConversationRowRole {
  PinnedRole = Qt::UserRole + 10,
  RowBackgroundRole = Qt::UserRole + 11,
  DividerColorRole = Qt::UserRole + 12,
  DividerInsetRole = Qt::UserRole + 13,
  SelectedDividerColorRole = Qt::UserRole + 14,
  SelectedEdgeColorRole = Qt::UserRole + 15,
};

// One entry of a conversation's context menu.
struct ConversationMenuEntry {
  QString labelKey;  // i18n key of the entry's text
  QString action;    // the conversation field it changes, or "open_window" / "mark_read" / "delete"
  bool value = true;

  bool operator==(const ConversationMenuEntry&) const = default;
};

// The unread count as badge text: the number up to 99, "99+" from 100 on.
[[nodiscard]] QString badgeText(quint64 count);

// The eight entries of a conversation's context menu, in menu order.
[[nodiscard]] QList<ConversationMenuEntry> conversationMenuEntries(const ConversationItem& item);

// "[3] " before the preview of a muted conversation with unread messages; empty otherwise.
[[nodiscard]] QString mutedCountPrefix(const I18n& i18n, bool muted, quint64 unread);

// A row's text on one line: every line break (CR, LF, CR LF, line and paragraph separators) becomes
// one space. Of a longer text only the first kLineTextLimit units are taken: the row elides far
// before that.
[[nodiscard]] QString singleLineText(const QString& text);

// Draws the send-state mark of a row from the label's "state" property and text colour.
void renderSendStateMark(QLabel* label);

class ConversationList : public QListWidget {
  Q_OBJECT

 public:
  ConversationList(QWidget* parent, const I18n* i18n);
  ~ConversationList() override;

  // Stores the rows and shows them. Rows made from the shown ones by edits (RowList::editsSince)
  // change only the rows those edits name; otherwise an update that keeps the order changes only the
  // rows that differ, one conversation changing place moves one row, and anything else rebuilds them.
  void setItems(const RowList& items, bool flat);
  void setCompact(bool compact);
  void setArchiveView(bool on);
  void refresh();

  // Selects the row of the id without emitting anything; an unknown id clears the selection, and
  // one whose row is still to come is selected when that row is made.
  void selectConversation(const QString& convId);
  [[nodiscard]] QString selectedId() const;
  // Ids of all rows in row order, archive and back rows included.
  [[nodiscard]] QStringList visibleIds() const;
  // The ids of the conversations whose rows the viewport shows now, in order.
  [[nodiscard]] QStringList idsInView() const;
  // The stored item of the id, or a default item.
  [[nodiscard]] ConversationItem itemById(const QString& convId) const;
  // Scrolls to the next conversation with unread messages and returns its id (empty when none).
  QString nextUnread();

  [[nodiscard]] static QList<ConversationItem> filterItems(const QList<ConversationItem>& items,
                                                           const QString& query);
  // 65, or 50 in compact mode.
  [[nodiscard]] int rowHeight() const;

  [[nodiscard]] bool isCompact() const { return compact_; }
  [[nodiscard]] bool isFlat() const { return flat_; }
  [[nodiscard]] bool isArchiveView() const { return archiveView_; }
  [[nodiscard]] QList<ConversationItem> storedItems() const { return items_.toList(); }

  // Row painting: the widget of a conversation row and of the archive or back row.
  [[nodiscard]] QWidget* buildRow(const ConversationItem& item);
  [[nodiscard]] QWidget* buildArchiveRow(const QString& title, const QString& badge);
  // Copies each row's selection into its widget's "selected" property where it differs.
  void syncSelectedProperty();
  // Takes the painting colours from the palette; every row reads them.
  void applyRowColors();

  // Row widgets exist for the rows in and near the viewport; this builds the missing ones now
  // (it also runs after every scroll, resize and update).
  void ensureRowWidgets();
  // Number of rows whose widget exists.
  [[nodiscard]] int builtRowCount() const { return static_cast<int>(built_.size()); }
  // A long list is made a slice of rows per turn of the event loop, so that no turn makes them all;
  // rows still to come after the shown ones. The rows made are always the first rows of the newest
  // items: a change edits those and the rest are made from the items as their turn comes.
  [[nodiscard]] int pendingRowCount() const;
  // The first turn of a new list makes the rows in view, at least kRowsFirstTurn (more than the
  // tallest screen shows); each later turn appends a slice of at most kRowsPerTurn, which keeps the
  // row widgets, the selection and the scroll place as they are.
  static constexpr int kRowsFirstTurn = 128;
  static constexpr int kRowsPerTurn = 4096;
  [[nodiscard]] int firstTurnRows() const;

  // Qt lays out every row after any row is inserted, removed or given a widget; with rows of one
  // height the places stay as they were while the count does, so that layout is skipped then.
  void doItemsLayout() override;
  void reset() override;

 signals:
  void conversationActivated(const QString& convId);
  void conversationOpenInWindow(const QString& convId);
  void conversationMenuRequested(const QString& convId, const QPoint& globalPos);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

 private:
  class Row;
  struct RowPlan;
  struct RowColours {
    QVariant pinnedBackground;
    QVariant divider;
    QVariant selectedDivider;
    QVariant edge;
    int inset = 58;
  };
  class BalancedEdit;

  void guardedRebuild();
  void rebuild();
  void addPendingRows();
  void dropPendingRows();
  // Rows of the plan, made or not: from the counts when ids are distinct, else as last planned.
  [[nodiscard]] int plannedRowCount() const;
  // Whether row r's item is found from its place (distinct ids, archived items last), and which.
  [[nodiscard]] bool rowsFollowItems() const;
  [[nodiscard]] qsizetype itemOfRow(int r) const;
  // While rows are still to come, rows from r on are among them.
  [[nodiscard]] bool stillToCome(int r) const { return slicing_ && r >= count(); }
  // Rows put in among the made ones before their turn push as many of the last made rows back
  // among those still to come, and made rows that went are followed by as many of those: the count
  // stays, and with it Qt's layout of the rows. Needs the counts of the newest items.
  void keepMadeCount(int made);
  // A change while rows are still to come: the made rows follow the plan in place.
  [[nodiscard]] bool followPlan(const RowPlan& plan);
  // After a change: the selection that waits for its row, and the end of the slices.
  void settlePending();
  // The selected id, or the one whose row is still to come.
  [[nodiscard]] QString wantedSelection() const;
  // Selects the id's row again after an edit; an id whose row is still to come waits for it.
  void reselect(const QString& selected);
  [[nodiscard]] bool followEdits(const QList<const RowEdits*>& steps);
  [[nodiscard]] bool applySmallChange(const RowList& before);
  [[nodiscard]] bool applyScatteredChange(const RowList& before);
  [[nodiscard]] QPair<QString, QString> archiveRowTexts(int archivedCount, quint64 archivedUnread) const;
  void countItems();
  void refreshArchiveRow();
  [[nodiscard]] RowPlan planRows();
  [[nodiscard]] bool updateInPlace(const RowPlan& plan);
  [[nodiscard]] bool editOneRow(const RowPlan& plan);
  void refreshChangedRows(const RowPlan& plan);
  [[nodiscard]] QListWidgetItem* newRow(const RowList::Shared& item);
  [[nodiscard]] QListWidgetItem* newHeaderRow(const QString& id, const QString& title, const QString& badge);
  void applyRow(int r, const RowList::Shared& item);
  // Row r, showing an item equal to this one, keeps this one: the stored rows', not a copy.
  void holdRow(int r, const RowList::Shared& item);
  void applyHeaderRow(int r, const QString& title, const QString& badge);
  [[nodiscard]] RowColours rowColours() const;
  [[nodiscard]] bool darkPalette() const;
  // Rows taken out and put in through these keep the built rows in step.
  [[nodiscard]] QListWidgetItem* takeRow(int r);
  void putRow(int r, QListWidgetItem* row);
  void buildRowWidget(int r);
  void dropRowWidget(int r);
  void rebuildRowWidgets();
  void onItemClicked(QListWidgetItem* row);
  void toggleArchive(const QString& id);
  void placeOverlay();
  [[nodiscard]] int rowOfId(const QString& id) const;
  // Selects row r without emitting anything; a negative row clears the selection.
  void selectRow(int r);
  [[nodiscard]] QString rowId(int r) const;
  [[nodiscard]] const ConversationItem* shownAt(int r) const;
  [[nodiscard]] bool isRowSelected(int r) const;
  [[nodiscard]] bool hasHeaderRow() const;
  [[nodiscard]] bool idRepeats(const RowList& items, const QString& id) const;

  OverlayScrollBar* overlay_ = nullptr;
  const I18n* i18n_ = nullptr;
  RowList items_;
  bool flat_ = false;
  bool compact_ = false;
  bool archiveView_ = false;
  bool rebuilding_ = false;
  int lastWidth_ = -1;
  QString lastClickedId_;
  QPoint lastPressPos_;
  quint64 lastPressTime_ = 0;
  bool openInWindowPending_ = false;
  QString lastJumpId_;

  // Each row item carries the item it shows (its id, texts and flags). Counts of items_: those not
  // archived, the archived ones and the archived with unread messages; and whether the ones not
  // archived all come first, as the sync orders them.
  RowColours colours_;
  QList<int> built_;  // rows whose widget exists
  int mainCount_ = 0;
  int archivedCount_ = 0;
  quint64 archivedUnread_ = 0;
  bool archivedLast_ = true;
  bool rowsFlat_ = false;
  bool rowsCompact_ = false;
  bool rowsHaveRepeats_ = false;
  bool ensuring_ = false;
  // The layout Qt made last still holds: for how many rows and what width; kept through edits that
  // take out and put in as many rows.
  bool layoutValid_ = false;
  int layoutCount_ = 0;
  int layoutWidth_ = 0;
  bool keepLayout_ = false;
  int editedFrom_ = 0;  // the rows an edit of either kind took out or put in, first and last
  int editedTo_ = -1;
  // Rows still to come after the made ones, how many rows the plan has (kept for lists whose ids may
  // repeat), the selected id whose row is still to come and whether an edit has put its row.
  bool slicing_ = false;
  qsizetype plannedRows_ = 0;
  QString pendingSelected_;
  bool pendingSelectedPut_ = false;
  QTimer* pendingTimer_ = nullptr;
};

}  // namespace pellumo::desktop
