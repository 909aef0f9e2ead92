// The conversation list: rows from items, the archive view, clicks and the context menu. Rows are
// kept between updates and their widgets exist only near the viewport, so long lists stay cheap.
#include "desktop/main/list/conversation_list.h"

#include "desktop/main/archive_row_ids.h"
#include "desktop/main/row_changes.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QStyledItemDelegate>
#include <QVarLengthArray>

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

struct ConversationList::RowPlan {
  QStringList ids;
  QList<const ConversationItem*> rows;  // by row, into `items_`; null for the archive or back row
  QString headerTitle;  // for the archive or back row, when ids starts with one
  QString headerBadge;
  bool repeats = false;  // some id came more than once
};

bool ConversationList::darkPalette() const {
  const QPalette& p = palette();
  return p.color(QPalette::Current, QPalette::Window).lightness() <
         p.color(QPalette::Current, QPalette::WindowText).lightness();
}

struct ConversationList::RowColours {
  QVariant pinnedBackground;
  QVariant divider;
  QVariant selectedDivider;
  QVariant edge;
  int inset = 58;
};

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

namespace {

// A list row that answers its data roles from a few fields instead of storing each role: a list of
// thousands of rows is made anew on every search keystroke. Roles set explicitly win.
class ConversationRow : public QListWidgetItem {
 public:
  QString id;
  QString title;      // tool tip source; empty for the archive and back rows
  QString accessible;
  bool header = false;
  bool pinned = false;
  int height = 65;
  QVariant background;  // pinned rows only
  QVariant divider;
  QVariant selectedDivider;
  QVariant edge;
  int inset = 58;

  QVariant data(int role) const override {
    const QVariant set = QListWidgetItem::data(role);
    if (set.isValid()) return set;
    switch (role) {
      case Qt::UserRole: return id;
      case Qt::AccessibleTextRole: return accessible;
      case Qt::ToolTipRole: return header ? QVariant() : QVariant(plainToRichText(title));
      case Qt::SizeHintRole: return QSize(0, height);
      case PinnedRole: return header ? QVariant() : QVariant(pinned);
      case RowBackgroundRole: return background;
      case DividerColorRole: return divider;
      case SelectedDividerColorRole: return selectedDivider;
      case SelectedEdgeColorRole: return edge;
      case DividerInsetRole: return inset;
      default: return {};
    }
  }
};

}  // namespace

void ConversationList::setRowColors(QListWidgetItem* item, const RowColours& colours) const {
  auto* row = dynamic_cast<ConversationRow*>(item);
  if (row == nullptr) return;
  row->background = row->pinned && !row->header ? colours.pinnedBackground : QVariant();
  row->divider = colours.divider;
  row->selectedDivider = colours.selectedDivider;
  row->edge = colours.edge;
  row->inset = colours.inset;
}

void ConversationList::applyRowColors() {
  const RowColours colours = rowColours();
  for (int i = 0; i < count(); ++i) setRowColors(item(i), colours);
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
}

ConversationList::~ConversationList() = default;

int ConversationList::rowHeight() const { return compact_ ? 50 : 65; }

void ConversationList::setItems(const QList<ConversationItem>& items, bool flat) {
  const QList<ConversationItem> before = std::exchange(items_, items);
  const bool sameFlat = flat_ == flat;
  flat_ = flat;
  if (sameFlat && !rebuilding_) {
    rebuilding_ = true;
    const bool done = applySmallChange(before) || applyScatteredChange(before);
    if (done) lastWidth_ = width();
    rebuilding_ = false;
    if (done) {
      ensureRowWidgets();
      return;
    }
  }
  guardedRebuild();
}

// The usual update differs from the shown items in a few adjacent places: one conversation changed,
// moved to the top, came or went. Those are found by walking both lists from each end, and only
// their rows are touched; a change that may alter the archive row or the repeated-id rule, or any
// other shape, takes the full path.
bool ConversationList::applySmallChange(const QList<ConversationItem>& before) {
  if (rowsHaveRepeats_ || rowsFlat_ != flat_ || rowsCompact_ != compact_ || count() != rowIds_.size()) return false;
  if (!flat_ && archiveView_) return false;
  const QList<ConversationItem>& after = items_;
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
  const auto idAt = [](const QList<ConversationItem>& list, qsizetype i) -> const QString& { return list.at(i).id; };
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
    if (shape == Shape::Insert && shown_.contains(item.id)) return false;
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
  int start = !rowIds_.isEmpty() && isHeaderId(rowIds_.first()) ? 1 : 0;
  for (qsizetype i = 0; i < head; ++i)
    if (shownRow(before.at(i))) ++start;
  int span = 0;  // shown rows of the old middle
  for (qsizetype i = head; i < head + a; ++i)
    if (shownRow(before.at(i))) ++span;
  if (start + span > rowIds_.size()) return false;
  if (moved >= 0) {
    const int from = shape == Shape::MoveUp ? start + span - 1 : start;
    if (rowIds_.at(from) != before.at(moved).id) return false;  // rows out of step: rebuild
  }
  if (shape == Shape::Remove && rowIds_.at(start) != before.at(head).id) return false;

  const QString selected = selectedId();
  const bool wasBlocked = blockSignals(true);
  switch (shape) {
    case Shape::InPlace: break;
    case Shape::MoveUp:
    case Shape::MoveDown: {
      const int from = shape == Shape::MoveUp ? start + span - 1 : start;
      const int to = shape == Shape::MoveUp ? start : start + span - 1;
      QListWidgetItem* row = takeItem(from);
      built_.remove(row);  // taking a row destroys its widget
      insertItem(to, row);
      rowIds_.move(from, to);
      break;
    }
    case Shape::Insert: {
      const ConversationItem& item = after.at(head);
      shown_.insert(item.id, item);
      insertItem(start, newRowFor(item));
      rowIds_.insert(start, item.id);
      break;
    }
    case Shape::Remove: {
      QListWidgetItem* row = takeItem(start);
      built_.remove(row);
      delete row;
      shown_.remove(rowIds_.at(start));
      rowIds_.removeAt(start);
      break;
    }
  }
  // Only the items that differ from what their row showed are redone.
  int r = start;
  qsizetype next = 0;
  for (qsizetype i = 0; i < b && next < changed.size(); ++i) {
    if (i == changed.at(next)) {
      applyRow(item(r), after.at(head + i));
      ++next;
    }
    if (shownRow(after.at(head + i))) ++r;
  }
  refreshArchiveRow();
  if (selectedId() != selected) selectConversation(selected);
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

// How many items are archived, and how many of those have unread messages and are not muted.
QPair<int, quint64> ConversationList::archivedTotals() const {
  int count = 0;
  quint64 unread = 0;
  for (const ConversationItem& item : std::as_const(items_)) {
    if (!item.archived) continue;
    ++count;
    if (item.unread != 0 && !item.muted) ++unread;
  }
  return {count, unread};
}

// The archive row's texts from the archived items, as a full update would set them.
void ConversationList::refreshArchiveRow() {
  if (rowIds_.isEmpty() || rowIds_.first() != kArchiveRowId) return;
  const auto [archivedCount, archivedUnread] = archivedTotals();
  const QPair<QString, QString> texts = archiveRowTexts(archivedCount, archivedUnread);
  if (headers_.value(kArchiveRowId) != texts) applyHeaderRow(item(0), kArchiveRowId, texts.first, texts.second);
}

ConversationList::RowPlan ConversationList::planRows() {
  RowPlan plan;
  const auto [archivedCount, archivedUnread] = archivedTotals();
  if (archiveView_ && archivedCount == 0 && !flat_) archiveView_ = false;  // the view closes when empty

  if (!flat_ && archiveView_) {
    plan.ids.append(kArchiveBackRowId);
    plan.headerTitle = QStringLiteral("← ") + (i18n_ != nullptr ? i18n_->tr(QStringLiteral("conv.archive_back"))
                                                                 : QStringLiteral("conv.archive_back"));
  } else if (!flat_ && archivedCount > 0) {
    plan.ids.append(kArchiveRowId);
    std::tie(plan.headerTitle, plan.headerBadge) = archiveRowTexts(archivedCount, archivedUnread);
  }
  if (!plan.ids.isEmpty()) plan.rows.append(nullptr);
  plan.ids.reserve(items_.size() + 1);
  plan.rows.reserve(items_.size() + 1);
  QSet<QString> seen;
  seen.reserve(items_.size());
  for (const ConversationItem& item : std::as_const(items_)) {
    if (!flat_ && item.archived != archiveView_) continue;
    if (seen.contains(item.id)) {  // a repeated id keeps its first row
      plan.repeats = true;
      continue;
    }
    seen.insert(item.id);
    plan.ids.append(item.id);
    plan.rows.append(&item);
  }
  return plan;
}

void ConversationList::rebuild() {
  const RowPlan plan = planRows();
  rowsHaveRepeats_ = plan.repeats;
  const bool sameMode = rowsFlat_ == flat_ && rowsCompact_ == compact_ && count() == rowIds_.size();
  if (sameMode && (updateInPlace(plan) || editOneRow(plan))) {
    ensureRowWidgets();
    return;
  }

  const QString selected = selectedId();
  const bool wasBlocked = blockSignals(true);
  clear();
  built_.clear();
  rowIds_ = plan.ids;
  shown_.clear();
  shown_.reserve(plan.ids.size());
  for (const ConversationItem* item : plan.rows)
    if (item != nullptr) shown_.insert(item->id, *item);
  headers_.clear();
  rowsFlat_ = flat_;
  rowsCompact_ = compact_;
  const RowColours colours = rowColours();
  for (int i = 0; i < plan.ids.size(); ++i) addItem(newRow(plan, i, colours));
  selectConversation(selected);
  blockSignals(wasBlocked);
  ensureRowWidgets();
}

QListWidgetItem* ConversationList::newRow(const RowPlan& plan, int index, const RowColours& colours) {
  auto* row = new ConversationRow;
  row->id = plan.ids.at(index);
  row->height = rowHeight();
  if (isHeaderId(row->id)) {
    row->header = true;
    row->accessible = plan.headerTitle;
    headers_.insert(row->id, {plan.headerTitle, plan.headerBadge});
  } else {
    const ConversationItem& item = *plan.rows.at(index);
    row->title = item.title;
    row->accessible = item.title + u'\n' + item.preview;
    row->pinned = item.pinned;
  }
  setRowColors(row, colours);
  return row;
}

QListWidgetItem* ConversationList::newRowFor(const ConversationItem& item) {
  RowPlan plan;
  plan.ids.append(item.id);
  plan.rows.append(&item);
  return newRow(plan, 0, rowColours());
}

bool ConversationList::updateInPlace(const RowPlan& plan) {
  if (plan.ids != rowIds_) return false;
  refreshChangedRows(plan);
  return true;
}

void ConversationList::refreshChangedRows(const RowPlan& plan) {
  for (int i = 0; i < rowIds_.size(); ++i) {
    const QString& id = rowIds_.at(i);
    if (isHeaderId(id)) {
      if (headers_.value(id) != qMakePair(plan.headerTitle, plan.headerBadge))
        applyHeaderRow(item(i), id, plan.headerTitle, plan.headerBadge);
      continue;
    }
    const ConversationItem& next = *plan.rows.at(i);
    auto current = shown_.find(id);
    if (current != shown_.end() && *current == next) continue;
    applyRow(item(i), next);
  }
}

// One row inserted, removed or moved; the rows around it stay as they are.
bool ConversationList::editOneRow(const RowPlan& plan) {
  const QStringList& before = rowIds_;
  const QStringList& after = plan.ids;
  const int n = static_cast<int>(before.size());
  const int m = static_cast<int>(after.size());
  const auto [sharedHead, sharedTail] = sharedEnds(before, after);
  const int head = static_cast<int>(sharedHead);
  const int tail = static_cast<int>(sharedTail);
  const int oldMiddle = n - head - tail;
  const int newMiddle = m - head - tail;
  if (oldMiddle == 0 && newMiddle == 0) return false;

  const QString selected = selectedId();
  const bool wasBlocked = blockSignals(true);
  bool done = false;
  if (oldMiddle == 0 && newMiddle == 1 && !isHeaderId(after.at(head))) {
    if (!shown_.contains(after.at(head))) {
      shown_.insert(after.at(head), *plan.rows.at(head));
      insertItem(head, newRow(plan, head, rowColours()));
      rowIds_.insert(head, after.at(head));
      done = true;
    }
  } else if (oldMiddle == 1 && newMiddle == 0 && !isHeaderId(before.at(head))) {
    const QString gone = before.at(head);
    QListWidgetItem* row = takeItem(head);
    built_.remove(row);
    delete row;
    rowIds_.removeAt(head);
    shown_.remove(gone);
    done = true;
  } else if (oldMiddle == newMiddle && oldMiddle >= 2) {
    const int last = head + oldMiddle - 1;
    int from = -1;
    int to = -1;
    if (before.at(head) == after.at(last) && before.mid(head + 1, oldMiddle - 1) == after.mid(head, oldMiddle - 1)) {
      from = head;
      to = last;
    } else if (before.at(last) == after.at(head) &&
               before.mid(head, oldMiddle - 1) == after.mid(head + 1, oldMiddle - 1)) {
      from = last;
      to = head;
    }
    if (from >= 0 && !isHeaderId(before.at(from))) {
      QListWidgetItem* row = takeItem(from);
      built_.remove(row);  // taking a row destroys its widget
      insertItem(to, row);
      rowIds_.move(from, to);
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

void ConversationList::applyRow(QListWidgetItem* item, const ConversationItem& next) {
  shown_.insert(next.id, next);
  if (auto* row = dynamic_cast<ConversationRow*>(item)) {
    row->title = next.title;
    row->accessible = next.title + u'\n' + next.preview;
    if (row->pinned != next.pinned) {
      row->pinned = next.pinned;
      setRowColors(row, rowColours());
    }
  }
  viewport()->update(visualItemRect(item));
  if (built_.contains(item)) {
    dropRowWidget(item);
    buildRowWidget(item);
  }
}

void ConversationList::applyHeaderRow(QListWidgetItem* item, const QString& id, const QString& title,
                                      const QString& badge) {
  headers_.insert(id, {title, badge});
  if (auto* row = dynamic_cast<ConversationRow*>(item)) row->accessible = title;
  if (built_.contains(item)) {
    dropRowWidget(item);
    buildRowWidget(item);
  }
}

void ConversationList::buildRowWidget(QListWidgetItem* row) {
  const QString id = row->data(Qt::UserRole).toString();
  QWidget* widget = nullptr;
  if (isHeaderId(id)) {
    const auto header = headers_.value(id);
    widget = buildArchiveRow(header.first, header.second);
  } else {
    widget = buildRow(shown_.value(id));
  }
  if (widget->property("selected").toBool() != row->isSelected()) {
    widget->setProperty("selected", row->isSelected());
    for (QWidget* child : widget->findChildren<QWidget*>()) {
      style()->unpolish(child);
      style()->polish(child);
    }
  }
  setItemWidget(row, widget);
  built_.insert(row);
}

void ConversationList::dropRowWidget(QListWidgetItem* row) {
  built_.remove(row);
  QWidget* widget = itemWidget(row);
  if (widget == nullptr) return;
  removeItemWidget(row);
  widget->hide();
  widget->deleteLater();
}

void ConversationList::rebuildRowWidgets() {
  const QList<QListWidgetItem*> rows(built_.begin(), built_.end());
  for (QListWidgetItem* row : rows) dropRowWidget(row);
  ensureRowWidgets();
}

void ConversationList::ensureRowWidgets() {
  if (ensuring_ || count() == 0) return;
  ensuring_ = true;
  const int h = rowHeight();
  const int top = std::max(0, verticalScrollBar()->value());
  const int first = std::max(0, top / h - kBuildAhead);
  const int last = std::min(count() - 1, (top + viewport()->height()) / h + kBuildAhead);
  if (!built_.isEmpty()) {
    const QList<QListWidgetItem*> rows(built_.begin(), built_.end());
    for (QListWidgetItem* row : rows) {
      const int r = this->row(row);
      if (r < 0) {
        built_.remove(row);
      } else if (r < first - kKeepAhead || r > last + kKeepAhead) {
        dropRowWidget(row);
      }
    }
  }
  for (int r = first; r <= last; ++r) {
    QListWidgetItem* row = item(r);
    if (!built_.contains(row)) buildRowWidget(row);
  }
  ensuring_ = false;
}

int ConversationList::rowOfId(const QString& id) const { return static_cast<int>(rowIds_.indexOf(id)); }

void ConversationList::selectConversation(const QString& convId) {
  const bool wasBlocked = blockSignals(true);
  const int r = convId.isEmpty() ? -1 : rowOfId(convId);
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
  QListWidgetItem* row = currentItem();
  if (row == nullptr || !row->isSelected()) return {};
  return row->data(Qt::UserRole).toString();
}

QStringList ConversationList::visibleIds() const { return rowIds_; }

ConversationItem ConversationList::itemById(const QString& convId) const {
  for (const ConversationItem& item : items_)
    if (item.id == convId) return item;
  return {};
}

QString ConversationList::nextUnread() {
  if (count() == 0) return {};
  executeDelayedItemsLayout();
  QListWidgetItem* topRow = itemAt(1, 0);
  int start = topRow != nullptr ? row(topRow) - 1 : -1;
  if (!lastJumpId_.isEmpty()) {
    const int jumped = rowOfId(lastJumpId_);
    if (jumped >= 0 && visualItemRect(item(jumped)).intersects(viewport()->rect())) start = jumped;
  }
  const int n = count();
  for (int k = 1; k <= n; ++k) {
    const int r = ((start + k) % n + n) % n;
    const QString& id = rowIds_.at(r);
    if (isHeaderId(id)) continue;
    auto it = shown_.constFind(id);
    if (it == shown_.constEnd() || it->id.isEmpty() || it->muted) continue;
    if (it->unread == 0 && !it->marked_unread) continue;
    scrollToItem(item(r), QAbstractItemView::PositionAtTop);
    lastJumpId_ = id;
    return id;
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
  QListWidgetItem* row = nullptr;
  const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
  if (keyboard) {
    row = currentItem();
    if (row == nullptr || !row->isSelected()) return;
  } else {
    row = itemAt(viewport()->mapFromGlobal(event->globalPos()));
    if (row == nullptr) return;
  }
  const QString id = row->data(Qt::UserRole).toString();
  if (isHeaderId(id)) return;
  QPoint position = event->globalPos();
  if (keyboard) {
    scrollToItem(row, QAbstractItemView::EnsureVisible);
    const QRect shown = visualItemRect(row).intersected(viewport()->rect());
    position = viewport()->mapToGlobal(QPoint((shown.left() + shown.right()) / 2, (shown.top() + shown.bottom()) / 2));
  }
  emit conversationMenuRequested(id, position);
}

void ConversationList::changeEvent(QEvent* event) {
  QListWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyRowColors();
}

void ConversationList::placeOverlay() {
  if (overlay_ == nullptr) return;
  const QRect v = viewport()->geometry();
  overlay_->setGeometry(QRect(QPoint(v.right() - 9, v.top() + 2), QPoint(v.right() - 2, v.bottom())));
  overlay_->raise();
}

}  // namespace pellumo::desktop
