// The conversation list: rows from items, the archive view, clicks and the context menu. Rows are
// kept between updates and their widgets exist only near the viewport, so long lists stay cheap.
#include "desktop/main/list/conversation_list.h"

#include "desktop/main/archive_row_ids.h"
#include "desktop/main/row_changes.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>
#include <QStyleHints>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVarLengthArray>

#include <algorithm>
#include <tuple>
#include <utility>

#include "desktop/ui/i18n.h"
#include "desktop/ui/overlay_scroll_bar.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

// Rows built beyond the viewport on each side, and how far away a built row may drift before
// its widget is dropped.
constexpr int kBuildAhead = 3;
constexpr int kKeepAhead = 12;

bool isHeaderId(const QString& id) {
  return id == kArchiveRowId || id == kArchiveBackRowId;
}

class PinnedRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QVariant background = index.data(RowBackgroundRole);
    if (background.canConvert<QColor>() && background.isValid() && !selected)
      painter->fillRect(option.rect, background.value<QColor>());
    // Rows show where the user is by their fill: the style's focus frame would only mark the first
    // row the list happened to make current.
    QStyleOptionViewItem plain(option);
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
    const bool rtl = option.direction == Qt::RightToLeft;
    const qreal d = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    const QVariant edge = index.data(SelectedEdgeColorRole);
    if (selected && edge.isValid()) {
      const qreal w = 1.0 / d;
      const qreal left = rtl ? option.rect.right() + 1 - w : option.rect.left();
      painter->fillRect(QRectF(left, option.rect.top(), w, option.rect.height()), edge.value<QColor>());
    }
    const QVariant divider = index.data(selected ? SelectedDividerColorRole : DividerColorRole);
    if (!divider.isValid()) return;
    const int inset = index.data(DividerInsetRole).toInt();
    const QRect& r = option.rect;
    const int x1 = rtl ? r.left() + 12 : r.left() + inset;
    const int x2 = rtl ? r.right() - inset : r.right() - 12;
    if (x2 < x1) return;
    painter->fillRect(QRect(x1, r.bottom(), x2 - x1 + 1, 1), divider.value<QColor>());
  }
};

}  // namespace

// A list row that answers its data roles from the item it shows and the list's colours instead of
// storing each role: a list of tens of thousands of rows is made in one go. Roles set explicitly
// win. The item is the one the stored rows hold, not a copy. The archive and back rows keep their
// title and badge as the item's title and preview.
class ConversationList::Row : public QListWidgetItem {
 public:
  Row(RowList::Shared item, int rowHeight) : held(std::move(item)), height(rowHeight) {}

  // The colours are the list's, read through the row's list: a pointer each would cost a list of
  // tens of thousands of rows 16 bytes a row.
  RowList::Shared held;
  bool header = false;
  int height = 65;

  [[nodiscard]] const ConversationItem& item() const { return *held; }

  QVariant data(int role) const override {
    const QVariant set = QListWidgetItem::data(role);
    if (set.isValid()) return set;
    const ConversationItem& shown = *held;
    switch (role) {
      case Qt::UserRole: return shown.id;
      case Qt::AccessibleTextRole: return header ? shown.title : shown.title + u'\n' + shown.preview;
      case Qt::ToolTipRole: return header ? QVariant() : QVariant(plainToRichText(shown.title));
      case Qt::SizeHintRole: return QSize(0, height);
      case PinnedRole: return header ? QVariant() : QVariant(shown.pinned);
      default: break;
    }
    // A row taken out of its list has no colours.
    const auto* list = static_cast<const ConversationList*>(listWidget());
    if (list == nullptr) return {};
    const RowColours& colours = list->colours_;
    switch (role) {
      case RowBackgroundRole: return !header && shown.pinned ? colours.pinnedBackground : QVariant();
      case DividerColorRole: return colours.divider;
      case SelectedDividerColorRole: return colours.selectedDivider;
      case SelectedEdgeColorRole: return colours.edge;
      case DividerInsetRole: return colours.inset;
      default: return {};
    }
  }
};

struct ConversationList::RowPlan {
  QList<const RowList::Shared*> rows;  // by row, into `items_`; null for the archive or back row
  QString headerId;  // the archive or back row, when rows starts with one
  QString headerTitle;
  QString headerBadge;
  bool repeats = false;  // some id came more than once

  [[nodiscard]] QString idAt(qsizetype i) const { return rows.at(i) != nullptr ? (*rows.at(i))->id : headerId; }
};

// Takes out and puts in as many rows as it takes out: Qt's layout of the rows stays what it was
// (they all have one height), and only what is on screen is drawn again.
class ConversationList::BalancedEdit {
 public:
  BalancedEdit(ConversationList& list, bool balanced) : list_(list) {
    if (!balanced) return;
    list.executeDelayedItemsLayout();  // a layout still due is made before the rows move
    active_ = list.layoutValid_;
    list.keepLayout_ = active_;
    list.editedFrom_ = list.count();
    list.editedTo_ = -1;
  }
  ~BalancedEdit() {
    if (!active_) return;
    list_.keepLayout_ = false;
    if (list_.count() != list_.layoutCount_) {
      list_.layoutValid_ = false;
      list_.scheduleDelayedItemsLayout();
    }
    // Rows between the first and the last place taken or put show something else now.
    if (list_.editedTo_ < list_.editedFrom_) return;
    const QRect first = list_.visualRect(list_.model()->index(list_.editedFrom_, 0));
    const QRect last = list_.visualRect(list_.model()->index(list_.editedTo_, 0));
    list_.viewport()->update(QRect(0, first.top(), list_.viewport()->width(), last.bottom() - first.top() + 1));
  }
  BalancedEdit(const BalancedEdit&) = delete;
  BalancedEdit& operator=(const BalancedEdit&) = delete;

 private:
  ConversationList& list_;
  bool active_ = false;
};

bool ConversationList::darkPalette() const {
  const QPalette& p = palette();
  return p.color(QPalette::Current, QPalette::Window).lightness() <
         p.color(QPalette::Current, QPalette::WindowText).lightness();
}

ConversationList::RowColours ConversationList::rowColours() const {
  const bool dark = darkPalette();
  const ThemePalette theme = themeColor(dark);
  QColor edge = theme.listPaneBg;
  edge.setAlpha(dark ? 26 : 22);
  RowColours colours;
  colours.pinnedBackground = theme.listRowHighlight;
  if (!flat_) colours.divider = theme.groupLine;
  if (!flat_ && !dark) colours.selectedDivider = theme.brand.darker(103);
  if (!flat_) colours.edge = edge;
  colours.inset = compact_ ? 52 : 58;
  return colours;
}

void ConversationList::applyRowColors() {
  colours_ = rowColours();
  viewport()->update();
}

ConversationList::ConversationList(QWidget* parent, const I18n* i18n) : QListWidget(parent), i18n_(i18n) {
  setObjectName(QStringLiteral("conversationList"));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Every row has the same height, so the layout need not ask each row.
  setUniformItemSizes(true);
  setTextElideMode(Qt::ElideRight);
  setItemDelegate(new PinnedRowDelegate(this));
  setProperty("avatarBadges", true);
  setProperty("chatList", true);
  colours_ = rowColours();

  overlay_ = new OverlayScrollBar(this, 77, 0.055);
  overlay_->setObjectName(QStringLiteral("convOverlayScrollBar"));
  overlay_->hide();
  QScrollBar* native = verticalScrollBar();
  connect(native, &QScrollBar::rangeChanged, this, [this, native](int min, int max) {
    overlay_->setRange(min, max);
    overlay_->setPageStep(native->pageStep());
    overlay_->setSingleStep(native->singleStep());
    overlay_->setVisible(max > min);
    placeOverlay();
  });
  connect(native, &QScrollBar::valueChanged, overlay_, &QScrollBar::setValue);
  connect(overlay_, &QScrollBar::valueChanged, native, &QScrollBar::setValue);
  connect(native, &QScrollBar::valueChanged, this, [this] { ensureRowWidgets(); });

  connect(this, &QListWidget::itemSelectionChanged, this, &ConversationList::syncSelectedProperty);
  connect(this, &QListWidget::itemClicked, this, &ConversationList::onItemClicked);

  pendingTimer_ = new QTimer(this);
  pendingTimer_->setSingleShot(true);
  pendingTimer_->setInterval(0);
  connect(pendingTimer_, &QTimer::timeout, this, &ConversationList::addPendingRows);
}

ConversationList::~ConversationList() = default;

int ConversationList::rowHeight() const { return compact_ ? 50 : 65; }

void ConversationList::setItems(const RowList& items, bool flat) {
  const RowList before = std::exchange(items_, items);
  const bool sameFlat = flat_ == flat;
  flat_ = flat;
  if (sameFlat && !rebuilding_) {
    rebuilding_ = true;
    QList<const RowEdits*> steps;
    bool done = items_.editsSince(before, &steps) && followEdits(steps);
    if (!done) {
      countItems();
      done = applySmallChange(before) || applyScatteredChange(before);
    }
    if (done) lastWidth_ = width();
    rebuilding_ = false;
    if (done) {
      // Lists whose ids may repeat are planned again for the rows still to come.
      if (slicing_ && !items_.hasDistinctIds()) plannedRows_ = planRows().rows.size();
      settlePending();
      ensureRowWidgets();
      return;
    }
  } else {
    countItems();
  }
  guardedRebuild();
}

// The usual update differs from the shown items in a few adjacent places: one conversation changed,
// moved to the top, came or went. Those are found by walking both lists from each end, and only
// their rows are touched; a change that may alter the archive row or the repeated-id rule, or any
// other shape, takes the full path.
bool ConversationList::applySmallChange(const RowList& before) {
  if (rowsHaveRepeats_ || rowsFlat_ != flat_ || rowsCompact_ != compact_) return false;
  if (!flat_ && archiveView_) return false;
  const RowList& after = items_;
  const qsizetype n = before.size();
  const qsizetype m = after.size();
  // Plain variables, not a structured binding: the lambdas below capture them.
  const auto ends = sharedEnds(before, after);
  const qsizetype head = ends.first;
  const qsizetype tail = ends.second;
  const qsizetype a = n - head - tail;
  const qsizetype b = m - head - tail;
  if (a == 0 && b == 0) {
    refreshArchiveRow();  // its title follows the language
    return true;
  }

  enum class Shape { InPlace, MoveUp, MoveDown, Insert, Remove };
  Shape shape;
  const auto idAt = [](const RowList& list, qsizetype i) -> const QString& { return list.at(i).id; };
  if (a == b) {
    bool same = true;
    for (qsizetype i = 0; i < a && same; ++i) same = idAt(before, head + i) == idAt(after, head + i);
    bool up = !same && a >= 2 && idAt(after, head) == idAt(before, head + a - 1);
    for (qsizetype i = 1; i < a && up; ++i) up = idAt(after, head + i) == idAt(before, head + i - 1);
    bool down = !same && !up && a >= 2 && idAt(after, head + a - 1) == idAt(before, head);
    for (qsizetype i = 0; i + 1 < a && down; ++i) down = idAt(after, head + i) == idAt(before, head + i + 1);
    if (same) {
      shape = Shape::InPlace;
    } else if (up) {
      shape = Shape::MoveUp;
    } else if (down) {
      shape = Shape::MoveDown;
    } else {
      return false;
    }
  } else if (a == 0 && b == 1) {
    shape = Shape::Insert;
  } else if (a == 1 && b == 0) {
    shape = Shape::Remove;
  } else {
    return false;
  }

  // Archived conversations feed the archive row and are hidden outside the flat list: one that
  // changes, comes or goes takes the full path. Rows only shifted by a move stay as they are.
  const auto shownRow = [this](const ConversationItem& item) { return flat_ || !item.archived; };
  const auto wasAt = [&](qsizetype i) {
    if (shape == Shape::MoveUp) return i == 0 ? head + a - 1 : head + i - 1;
    if (shape == Shape::MoveDown) return i == a - 1 ? head : head + i + 1;
    return head + i;
  };
  if (shape == Shape::Insert || shape == Shape::Remove) {
    const ConversationItem& item = shape == Shape::Insert ? after.at(head) : before.at(head);
    if (!shownRow(item)) return false;
    // A new id must not repeat a shown one: repeated ids keep their first row only.
    if (shape == Shape::Insert && idRepeats(after, item.id)) return false;
  }
  QVarLengthArray<qsizetype, 8> changed;  // indexes into the middle of `after`
  if (shape != Shape::Insert) {
    for (qsizetype i = 0; i < b; ++i) {
      const ConversationItem& was = before.at(wasAt(i));
      const ConversationItem& next = after.at(head + i);
      if (was == next) continue;
      if (!shownRow(was) || !shownRow(next)) return false;
      changed.append(i);
    }
  }
  const qsizetype moved = shape == Shape::MoveUp ? head + a - 1 : shape == Shape::MoveDown ? head : -1;
  if (moved >= 0 && !shownRow(before.at(moved))) return false;

  // Rows of the middle: the header row, then one per shown item.
  int start = hasHeaderRow() ? 1 : 0;
  for (qsizetype i = 0; i < head; ++i)
    if (shownRow(before.at(i))) ++start;
  int span = 0;  // shown rows of the old middle
  for (qsizetype i = head; i < head + a; ++i)
    if (shownRow(before.at(i))) ++span;
  // Rows still to come are not touched: they are made from the items in their turn.
  if (!slicing_ && start + span > count()) return false;
  const int from = shape == Shape::MoveUp ? start + span - 1 : start;
  const int to = shape == Shape::MoveUp ? start : start + span - 1;
  if (moved >= 0 && !stillToCome(from) && rowId(from) != before.at(moved).id) return false;  // out of step
  if (shape == Shape::Remove && !stillToCome(start) && rowId(start) != before.at(head).id) return false;

  const QString selected = selectedId();
  const bool wasBlocked = blockSignals(true);
  {
    // While rows are still to come, the made ones keep their count (keepMadeCount).
    const bool move = shape == Shape::MoveUp || shape == Shape::MoveDown;
    const bool evened = slicing_ && (rowsFollowItems() || shape == Shape::Insert || shape == Shape::MoveUp);
    const int madeBefore = count();
    BalancedEdit edit(*this, shape != Shape::InPlace && ((move && !stillToCome(from) && !stillToCome(to)) || evened));
    switch (shape) {
      case Shape::InPlace: break;
      case Shape::MoveUp:
      case Shape::MoveDown: {
        if (stillToCome(std::min(from, to))) break;
        if (stillToCome(from)) {  // the row comes up from those still to come
          putRow(to, newRow(after.sharedAt(head)));
        } else if (stillToCome(to)) {  // it goes down among them
          delete takeRow(from);
        } else {
          putRow(to, takeRow(from));
        }
        break;
      }
      case Shape::Insert:
        if (!stillToCome(start)) putRow(start, newRow(after.sharedAt(head)));
        break;
      case Shape::Remove:
        if (!stillToCome(start)) delete takeRow(start);
        break;
    }
    keepMadeCount(madeBefore);
  }
  // Only the items that differ from what their row showed are redone.
  int r = start;
  qsizetype next = 0;
  for (qsizetype i = 0; i < b && next < changed.size() && !stillToCome(r); ++i) {
    if (i == changed.at(next)) {
      applyRow(r, after.sharedAt(head + i));
      ++next;
    }
    if (shownRow(after.at(head + i))) ++r;
  }
  refreshArchiveRow();
  reselect(selected);
  blockSignals(wasBlocked);
  return true;
}

void ConversationList::setCompact(bool compact) {
  if (compact_ == compact) return;
  compact_ = compact;
  setProperty("compact", compact);
  style()->unpolish(this);
  style()->polish(this);
  lastWidth_ = -1;
  guardedRebuild();
}

void ConversationList::setArchiveView(bool on) {
  if (archiveView_ == on) return;
  archiveView_ = on;
  guardedRebuild();
}

void ConversationList::refresh() { guardedRebuild(); }

void ConversationList::guardedRebuild() {
  if (rebuilding_) return;
  rebuilding_ = true;
  lastWidth_ = width();
  rebuild();
  rebuilding_ = false;
}

QPair<QString, QString> ConversationList::archiveRowTexts(int archivedCount, quint64 archivedUnread) const {
  const QString title = i18n_ != nullptr ? i18n_->tr(QStringLiteral("conv.archived_title"),
                                                     {{QStringLiteral("count"), QString::number(archivedCount)}})
                                         : kArchiveRowId;
  return {title, archivedUnread > 0 ? badgeText(archivedUnread) : QString()};
}

// The counts behind the archive row: how many items are archived, and how many of those have
// unread messages and are not muted; and whether every archived item comes after the others.
void ConversationList::countItems() {
  mainCount_ = 0;
  archivedCount_ = 0;
  archivedUnread_ = 0;
  archivedLast_ = true;
  for (const ConversationItem& item : items_) {
    if (!item.archived) {
      if (archivedCount_ > 0) archivedLast_ = false;
      ++mainCount_;
      continue;
    }
    ++archivedCount_;
    if (item.unread != 0 && !item.muted) ++archivedUnread_;
  }
}

// The archive row's texts from the archived items, as a full update would set them.
void ConversationList::refreshArchiveRow() {
  if (count() == 0 || rowId(0) != kArchiveRowId) return;
  const QPair<QString, QString> texts = archiveRowTexts(archivedCount_, archivedUnread_);
  const auto* header = static_cast<const Row*>(item(0));
  if (header->item().title != texts.first || header->item().preview != texts.second)
    applyHeaderRow(0, texts.first, texts.second);
}

ConversationList::RowPlan ConversationList::planRows() {
  RowPlan plan;
  if (archiveView_ && archivedCount_ == 0 && !flat_) archiveView_ = false;  // the view closes when empty

  if (!flat_ && archiveView_) {
    plan.headerId = kArchiveBackRowId;
    plan.headerTitle = QStringLiteral("← ") + (i18n_ != nullptr ? i18n_->tr(QStringLiteral("conv.archive_back"))
                                                                 : QStringLiteral("conv.archive_back"));
  } else if (!flat_ && archivedCount_ > 0) {
    plan.headerId = kArchiveRowId;
    std::tie(plan.headerTitle, plan.headerBadge) = archiveRowTexts(archivedCount_, archivedUnread_);
  }
  plan.rows.reserve(items_.size() + 1);
  if (!plan.headerId.isEmpty()) plan.rows.append(nullptr);
  // Lists whose ids are known to be distinct skip the check.
  const bool distinct = items_.hasDistinctIds();
  QSet<QString> seen;
  for (auto at = items_.begin(); at != items_.end(); ++at) {
    const ConversationItem& item = *at;
    if (!flat_ && item.archived != archiveView_) continue;
    if (!distinct) {
      if (seen.contains(item.id)) {  // a repeated id keeps its first row
        plan.repeats = true;
        continue;
      }
      seen.insert(item.id);
    }
    plan.rows.append(&at.shared());
  }
  return plan;
}

void ConversationList::rebuild() {
  const RowPlan plan = planRows();
  rowsHaveRepeats_ = plan.repeats;
  const bool sameMode = rowsFlat_ == flat_ && rowsCompact_ == compact_;
  if (sameMode && (slicing_ ? followPlan(plan) : updateInPlace(plan) || editOneRow(plan))) {
    plannedRows_ = plan.rows.size();
    settlePending();
    ensureRowWidgets();
    return;
  }

  const QString selected = wantedSelection();
  dropPendingRows();
  const bool wasBlocked = blockSignals(true);
  clear();
  built_.clear();
  rowsFlat_ = flat_;
  rowsCompact_ = compact_;
  colours_ = rowColours();
  {
    // Every row added with the model quiet, then the view told once, as after a model reset: the
    // view would otherwise hear of each of tens of thousands of rows on its own.
    const QSignalBlocker quiet(model());
    const qsizetype now = std::min<qsizetype>(plan.rows.size(), firstTurnRows());
    for (qsizetype i = 0; i < now; ++i) {
      const RowList::Shared* item = plan.rows.at(i);
      addItem(item != nullptr ? newRow(*item) : newHeaderRow(plan.headerId, plan.headerTitle, plan.headerBadge));
    }
    // The rest is made in later turns; the header row, if any, is the first.
    plannedRows_ = plan.rows.size();
    slicing_ = plannedRows_ > now;
  }
  reset();
  selectConversation(selected);
  if (!selected.isEmpty() && selectedId().isEmpty() && pendingRowCount() > 0) pendingSelected_ = selected;
  blockSignals(wasBlocked);
  ensureRowWidgets();
  if (pendingRowCount() > 0) pendingTimer_->start();
}

void ConversationList::dropPendingRows() {
  pendingTimer_->stop();
  slicing_ = false;
  plannedRows_ = 0;
  pendingSelected_.clear();
  pendingSelectedPut_ = false;
}

int ConversationList::firstTurnRows() const {
  return std::max(kRowsFirstTurn, viewport()->height() / rowHeight() + 1 + 2 * kBuildAhead);
}

int ConversationList::pendingRowCount() const { return slicing_ ? std::max(0, plannedRowCount() - count()) : 0; }

int ConversationList::plannedRowCount() const {
  if (!items_.hasDistinctIds()) return static_cast<int>(plannedRows_);
  if (flat_) return static_cast<int>(items_.size());
  if (archiveView_) return 1 + archivedCount_;
  return (archivedCount_ > 0 ? 1 : 0) + mainCount_;
}

bool ConversationList::rowsFollowItems() const {
  return items_.hasDistinctIds() && (flat_ || archivedLast_) && count() > 0;
}

qsizetype ConversationList::itemOfRow(int r) const {
  if (flat_) return r;
  if (archiveView_) return mainCount_ + r - 1;
  return r - (archivedCount_ > 0 ? 1 : 0);
}

// The rows made while others are still to come take the plan's rows at their places; rows past the
// plan's end go. Only the header row, which the slices never make, must stay what it is.
bool ConversationList::followPlan(const RowPlan& plan) {
  if (count() == 0 || plan.rows.isEmpty()) return false;
  if (rowId(0) != plan.idAt(0) && (isHeaderId(rowId(0)) || plan.rows.at(0) == nullptr)) return false;
  const QString selected = wantedSelection();
  const bool wasBlocked = blockSignals(true);
  while (count() > plan.rows.size()) delete takeRow(count() - 1);
  refreshChangedRows(plan);
  blockSignals(wasBlocked);
  reselect(selected);
  return true;
}

void ConversationList::keepMadeCount(int made) {
  if (!slicing_) return;
  while (count() > made) delete takeRow(count() - 1);
  while (count() < made && rowsFollowItems() && pendingRowCount() > 0)
    putRow(count(), newRow(items_.sharedAt(itemOfRow(count()))));
}

void ConversationList::settlePending() {
  if (!slicing_) return;
  if (pendingSelectedPut_ && selectedId().isEmpty()) {
    // An edit made the row of the selected conversation before its turn.
    selectConversation(pendingSelected_);
    if (!selectedId().isEmpty()) pendingSelected_.clear();
  }
  pendingSelectedPut_ = false;
  if (pendingRowCount() == 0) {
    dropPendingRows();
    return;
  }
  if (!pendingTimer_->isActive()) pendingTimer_->start();
}

QString ConversationList::wantedSelection() const {
  const QString shown = selectedId();
  return shown.isEmpty() ? pendingSelected_ : shown;
}

void ConversationList::reselect(const QString& selected) {
  if (selectedId() == selected) return;
  selectConversation(selected);
  if (!selectedId().isEmpty()) {
    pendingSelected_.clear();
  } else if (slicing_ && !selected.isEmpty()) {
    pendingSelected_ = selected;
  }
}

// The next slice of a long list, made from the newest items and appended after the made rows. The
// view hears of them as rows inserted at its end, not as a reset: a reset would let go of the row
// widgets, the selection and the scroll place, and making those again cost a slice a second frame.
void ConversationList::addPendingRows() {
  const int pending = pendingRowCount();
  if (pending == 0) {
    dropPendingRows();
    return;
  }
  const int first = count();
  const int end = first + std::min(pending, kRowsPerTurn);
  const bool wasBlocked = blockSignals(true);
  {
    const QSignalBlocker quiet(model());
    if (rowsFollowItems()) {
      for (int r = first; r < end; ++r) addItem(newRow(items_.sharedAt(itemOfRow(r))));
    } else {
      const RowPlan plan = planRows();
      for (int r = first; r < end && r < plan.rows.size(); ++r) {
        const RowList::Shared* item = plan.rows.at(r);
        addItem(item != nullptr ? newRow(*item) : newHeaderRow(plan.headerId, plan.headerTitle, plan.headerBadge));
      }
    }
  }
  if (count() > first) {
    rowsInserted(QModelIndex(), first, count() - 1);
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
      QAccessibleTableModelChangeEvent inserted(this, QAccessibleTableModelChangeEvent::RowsInserted);
      inserted.setFirstRow(first);
      inserted.setLastRow(count() - 1);
      QAccessible::updateAccessibility(&inserted);
    }
#endif
  }
  if (selectedId().isEmpty() && !pendingSelected_.isEmpty()) {
    for (int r = first; r < count(); ++r) {
      if (rowId(r) != pendingSelected_) continue;
      selectRow(r);
      pendingSelected_.clear();
      break;
    }
  }
  // Laid out now, so that no paint comes between the new rows and their places.
  executeDelayedItemsLayout();
  if (pendingRowCount() == 0) dropPendingRows();
  blockSignals(wasBlocked);
  ensureRowWidgets();
  if (pendingRowCount() > 0) pendingTimer_->start();
}

QListWidgetItem* ConversationList::newRow(const RowList::Shared& item) { return new Row(item, rowHeight()); }

QListWidgetItem* ConversationList::newHeaderRow(const QString& id, const QString& title, const QString& badge) {
  ConversationItem texts;
  texts.id = id;
  texts.title = title;
  texts.preview = badge;
  auto* row = new Row(std::make_shared<const ConversationItem>(std::move(texts)), rowHeight());
  row->header = true;
  return row;
}

bool ConversationList::updateInPlace(const RowPlan& plan) {
  if (count() != plan.rows.size()) return false;
  for (int i = 0; i < count(); ++i)
    if (rowId(i) != plan.idAt(i)) return false;
  refreshChangedRows(plan);
  return true;
}

void ConversationList::refreshChangedRows(const RowPlan& plan) {
  for (int i = 0; i < count(); ++i) {
    auto* row = static_cast<Row*>(item(i));
    if (row->header) {
      if (row->item().title != plan.headerTitle || row->item().preview != plan.headerBadge)
        applyHeaderRow(i, plan.headerTitle, plan.headerBadge);
      continue;
    }
    const RowList::Shared& next = *plan.rows.at(i);
    if (row->held == next) continue;
    if (row->item() == *next) {
      holdRow(i, next);  // the stored row, so that no copy stays behind
      continue;
    }
    applyRow(i, next);
  }
}

// One row inserted, removed or moved; the rows around it stay as they are.
bool ConversationList::editOneRow(const RowPlan& plan) {
  const int n = count();
  const int m = static_cast<int>(plan.rows.size());
  int head = 0;
  while (head < n && head < m && rowId(head) == plan.idAt(head)) ++head;
  int tail = 0;
  while (tail < n - head && tail < m - head && rowId(n - 1 - tail) == plan.idAt(m - 1 - tail)) ++tail;
  const int oldMiddle = n - head - tail;
  const int newMiddle = m - head - tail;
  if (oldMiddle == 0 && newMiddle == 0) return false;

  // The old middle shifted by one: its first row moved to its end, or its last to its start.
  const auto shifted = [&](int oldFrom, int newFrom, int length) {
    for (int k = 0; k < length; ++k)
      if (rowId(oldFrom + k) != plan.idAt(newFrom + k)) return false;
    return true;
  };
  const QString selected = selectedId();
  const bool wasBlocked = blockSignals(true);
  bool done = false;
  if (oldMiddle == 0 && newMiddle == 1 && !isHeaderId(plan.idAt(head))) {
    // Plan ids are distinct and the shared ends hold the rest: the new id is shown nowhere yet.
    putRow(head, newRow(*plan.rows.at(head)));
    done = true;
  } else if (oldMiddle == 1 && newMiddle == 0 && !isHeaderId(rowId(head))) {
    delete takeRow(head);
    done = true;
  } else if (oldMiddle == newMiddle && oldMiddle >= 2) {
    const int last = head + oldMiddle - 1;
    int from = -1;
    int to = -1;
    if (rowId(head) == plan.idAt(last) && shifted(head + 1, head, oldMiddle - 1)) {
      from = head;
      to = last;
    } else if (rowId(last) == plan.idAt(head) && shifted(head, head + 1, oldMiddle - 1)) {
      from = last;
      to = head;
    }
    if (from >= 0 && !isHeaderId(rowId(from))) {
      BalancedEdit edit(*this, true);
      putRow(to, takeRow(from));
      done = true;
    }
  }
  if (done) {
    refreshChangedRows(plan);
    if (selectedId() != selected) selectConversation(selected);
  }
  blockSignals(wasBlocked);
  return done;
}

void ConversationList::applyRow(int r, const RowList::Shared& next) {
  auto* row = static_cast<Row*>(item(r));
  row->held = next;
  viewport()->update(visualRect(model()->index(r, 0)));
  if (built_.contains(r)) {
    dropRowWidget(r);
    buildRowWidget(r);
  }
}

void ConversationList::holdRow(int r, const RowList::Shared& next) { static_cast<Row*>(item(r))->held = next; }

void ConversationList::applyHeaderRow(int r, const QString& title, const QString& badge) {
  auto* row = static_cast<Row*>(item(r));
  auto texts = std::make_shared<ConversationItem>(row->item());
  texts->title = title;
  texts->preview = badge;
  row->held = std::move(texts);
  if (built_.contains(r)) {
    dropRowWidget(r);
    buildRowWidget(r);
  }
}

// Rows are found by their place: a row's own lookup of its place searches the whole list once an
// edit has moved it.
QListWidgetItem* ConversationList::takeRow(int r) {
  editedFrom_ = std::min(editedFrom_, r);
  editedTo_ = std::max(editedTo_, r);
  // Qt would make the next row current and scroll to it in the middle of the edit; the caller
  // selects the row again where it lands.
  if (currentRow() == r) selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  built_.removeOne(r);  // taking a row destroys its widget
  for (int& b : built_)
    if (b > r) --b;
  return takeItem(r);
}

void ConversationList::putRow(int r, QListWidgetItem* row) {
  if (!pendingSelected_.isEmpty() && static_cast<const Row*>(row)->item().id == pendingSelected_) pendingSelectedPut_ = true;
  editedFrom_ = std::min(editedFrom_, r);
  editedTo_ = std::max(editedTo_, r);
  for (int& b : built_)
    if (b >= r) ++b;
  insertItem(r, row);
}

void ConversationList::buildRowWidget(int r) {
  const auto* row = static_cast<const Row*>(item(r));
  if (row == nullptr) return;
  QWidget* widget = row->header ? buildArchiveRow(row->item().title, row->item().preview) : buildRow(row->item());
  const bool selected = isRowSelected(r);
  if (widget->property("selected").toBool() != selected) {
    widget->setProperty("selected", selected);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
      style()->unpolish(child);
      style()->polish(child);
    }
  }
  setIndexWidget(model()->index(r, 0), widget);
  built_.append(r);
}

void ConversationList::dropRowWidget(int r) {
  built_.removeOne(r);
  const QModelIndex index = model()->index(r, 0);
  QWidget* widget = indexWidget(index);
  if (widget == nullptr) return;
  setIndexWidget(index, nullptr);
  widget->hide();
  widget->deleteLater();
}

void ConversationList::rebuildRowWidgets() {
  const QList<int> rows = built_;
  for (const int r : rows) dropRowWidget(r);
  ensureRowWidgets();
}

void ConversationList::ensureRowWidgets() {
  if (ensuring_ || count() == 0) return;
  ensuring_ = true;
  const int h = rowHeight();
  const int top = std::max(0, verticalScrollBar()->value());
  const int first = std::max(0, top / h - kBuildAhead);
  const int last = std::min(count() - 1, (top + viewport()->height()) / h + kBuildAhead);
  const QList<int> rows = built_;
  for (const int r : rows) {
    if (r >= count() || r < first - kKeepAhead || r > last + kKeepAhead) dropRowWidget(r);
  }
  for (int r = first; r <= last; ++r) {
    if (!built_.contains(r)) buildRowWidget(r);
  }
  ensuring_ = false;
}

QString ConversationList::rowId(int r) const {
  const auto* row = static_cast<const Row*>(item(r));
  return row != nullptr ? row->item().id : QString();
}

const ConversationItem* ConversationList::shownAt(int r) const {
  const auto* row = static_cast<const Row*>(item(r));
  return row != nullptr && !row->header ? &row->item() : nullptr;
}

bool ConversationList::isRowSelected(int r) const { return selectionModel()->isSelected(model()->index(r, 0)); }

bool ConversationList::hasHeaderRow() const {
  const auto* row = static_cast<const Row*>(item(0));
  return row != nullptr && row->header;
}

// Whether the id comes more than once in the items; never in lists known to be distinct.
bool ConversationList::idRepeats(const RowList& items, const QString& id) const {
  if (items.hasDistinctIds()) return false;
  int seen = 0;
  for (const ConversationItem& item : items)
    if (item.id == id && ++seen > 1) return true;
  return false;
}

int ConversationList::rowOfId(const QString& id) const {
  for (int r = 0; r < count(); ++r)
    if (static_cast<const Row*>(item(r))->item().id == id) return r;
  return -1;
}

void ConversationList::selectConversation(const QString& convId) {
  const int r = convId.isEmpty() ? -1 : rowOfId(convId);
  selectRow(r);
  // One whose row is still to come is selected once its row is made.
  pendingSelected_ = r < 0 && pendingRowCount() > 0 ? convId : QString();
}

void ConversationList::selectRow(int r) {
  const bool wasBlocked = blockSignals(true);
  if (r >= 0) {
    setCurrentRow(r);
  } else {
    clearSelection();
    setCurrentItem(nullptr);
  }
  syncSelectedProperty();
  blockSignals(wasBlocked);
}

QString ConversationList::selectedId() const {
  const QModelIndex current = currentIndex();
  if (!current.isValid() || !selectionModel()->isSelected(current)) return {};
  return rowId(current.row());
}

QStringList ConversationList::visibleIds() const {
  QStringList ids;
  ids.reserve(count());
  for (int r = 0; r < count(); ++r) ids.append(rowId(r));
  return ids;
}

QStringList ConversationList::idsInView() const {
  QStringList ids;
  if (count() == 0) return ids;
  const int h = std::max(1, rowHeight());
  const int top = std::max(0, verticalScrollBar()->value());
  const int last = std::min(count() - 1, (top + viewport()->height()) / h);
  for (int r = top / h; r <= last; ++r)
    if (const ConversationItem* shown = shownAt(r)) ids.append(shown->id);
  return ids;
}

ConversationItem ConversationList::itemById(const QString& convId) const {
  for (const ConversationItem& item : items_)
    if (item.id == convId) return item;
  return {};
}

QString ConversationList::nextUnread() {
  if (count() == 0) return {};
  executeDelayedItemsLayout();
  const QModelIndex top = indexAt(QPoint(1, 0));
  int start = top.isValid() ? top.row() - 1 : -1;
  if (!lastJumpId_.isEmpty()) {
    const int jumped = rowOfId(lastJumpId_);
    if (jumped >= 0 && visualRect(model()->index(jumped, 0)).intersects(viewport()->rect())) start = jumped;
  }
  const int n = count();
  for (int k = 1; k <= n; ++k) {
    const int r = ((start + k) % n + n) % n;
    const ConversationItem* shown = shownAt(r);
    if (shown == nullptr || shown->id.isEmpty() || shown->muted) continue;
    if (shown->unread == 0 && !shown->marked_unread) continue;
    scrollTo(model()->index(r, 0), QAbstractItemView::PositionAtTop);
    lastJumpId_ = shown->id;
    return shown->id;
  }
  return {};
}

QList<ConversationItem> ConversationList::filterItems(const QList<ConversationItem>& items, const QString& query) {
  const QString q = query.trimmed();
  if (q.isEmpty()) return items;
  QList<ConversationItem> matched;
  for (const ConversationItem& item : items) {
    if (item.title.contains(q, Qt::CaseInsensitive) || item.preview.contains(q, Qt::CaseInsensitive))
      matched.append(item);
  }
  return matched;
}

void ConversationList::onItemClicked(QListWidgetItem* row) {
  if (row == nullptr) return;
  const QString id = row->data(Qt::UserRole).toString();
  if (isHeaderId(id)) {
    QMetaObject::invokeMethod(this, [this, id] { toggleArchive(id); }, Qt::QueuedConnection);
    return;
  }
  if (openInWindowPending_) {
    openInWindowPending_ = false;
    emit conversationOpenInWindow(id);
    return;
  }
  lastClickedId_ = id;
  emit conversationActivated(id);
}

void ConversationList::toggleArchive(const QString& id) {
  const bool on = id == kArchiveRowId;
  if (archiveView_ == on) return;
  archiveView_ = on;
  if (!rebuilding_) guardedRebuild();
}

void ConversationList::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    lastClickedId_.clear();
    event->accept();
    return;
  }
  const QPoint pos = event->position().toPoint();
  QListWidgetItem* row = itemAt(pos);
  const QStyleHints* hints = QGuiApplication::styleHints();
  const quint64 elapsed = event->timestamp() - lastPressTime_;
  const int distance = std::abs(pos.x() - lastPressPos_.x()) + std::abs(pos.y() - lastPressPos_.y());
  openInWindowPending_ = event->button() == Qt::LeftButton && row != nullptr && !lastClickedId_.isEmpty() &&
                         row->data(Qt::UserRole).toString() == lastClickedId_ &&
                         elapsed <= static_cast<quint64>(hints->mouseDoubleClickInterval()) &&
                         distance <= hints->mouseDoubleClickDistance();
  lastClickedId_.clear();
  lastPressPos_ = pos;
  lastPressTime_ = event->timestamp();
  QListWidget::mousePressEvent(event);
}

void ConversationList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  QListWidget::mouseReleaseEvent(event);
}

void ConversationList::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidgetItem* row = itemAt(event->position().toPoint());
  if (event->button() != Qt::LeftButton || row == nullptr) {
    event->accept();
    return;
  }
  const QString id = row->data(Qt::UserRole).toString();
  if (!lastClickedId_.isEmpty() && id == lastClickedId_) {
    lastClickedId_.clear();
    emit conversationOpenInWindow(id);
    event->accept();
    return;
  }
  mousePressEvent(event);
}

void ConversationList::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  placeOverlay();
  if (rebuilding_) return;
  if (width() != lastWidth_ && !items_.isEmpty()) {
    // Eliding depends on the width: the built rows are made again at the new width.
    lastWidth_ = width();
    rebuildRowWidgets();
    return;
  }
  ensureRowWidgets();
}

void ConversationList::contextMenuEvent(QContextMenuEvent* event) {
  executeDelayedItemsLayout();
  QModelIndex index;
  const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
  if (keyboard) {
    index = currentIndex();
    if (!index.isValid() || !selectionModel()->isSelected(index)) return;
  } else {
    index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (!index.isValid()) return;
  }
  const QString id = rowId(index.row());
  if (isHeaderId(id)) return;
  QPoint position = event->globalPos();
  if (keyboard) {
    scrollTo(index, QAbstractItemView::EnsureVisible);
    const QRect shown = visualRect(index).intersected(viewport()->rect());
    position = viewport()->mapToGlobal(QPoint((shown.left() + shown.right()) / 2, (shown.top() + shown.bottom()) / 2));
  }
  emit conversationMenuRequested(id, position);
}

void ConversationList::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) layoutValid_ = false;
  QListWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyRowColors();
}

void ConversationList::placeOverlay() {
  if (overlay_ == nullptr) return;
  const QRect v = viewport()->geometry();
  // At the trailing edge: the left one in a right-to-left page.
  const int left = layoutDirection() == Qt::RightToLeft ? v.left() + 2 : v.right() - 9;
  overlay_->setGeometry(QRect(QPoint(left, v.top() + 2), QPoint(left + 7, v.bottom())));
  overlay_->raise();
}

void ConversationList::doItemsLayout() {
  if (keepLayout_ || (layoutValid_ && count() == layoutCount_ && viewport()->width() == layoutWidth_)) {
    QAbstractItemView::doItemsLayout();  // the scroll range and the row widgets' places
    return;
  }
  QListWidget::doItemsLayout();
  layoutValid_ = true;
  layoutCount_ = count();
  layoutWidth_ = viewport()->width();
}

void ConversationList::reset() {
  layoutValid_ = false;
  QListWidget::reset();
}

void ConversationList::rowsInserted(const QModelIndex& parent, int start, int end) {
  if (keepLayout_) {
    QAbstractItemView::rowsInserted(parent, start, end);
    return;
  }
  layoutValid_ = false;
  QListWidget::rowsInserted(parent, start, end);
}

void ConversationList::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  if (keepLayout_) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    return;
  }
  layoutValid_ = false;
  QListWidget::rowsAboutToBeRemoved(parent, start, end);
}

}  // namespace pellumo::desktop
