/*
 * Lets the user pick people from a searchable list on the left and shows the picks on the right.
 * candidates_ holds the people and the other lists refer to them by position: sorted_ is the
 * display order made once by indexCandidates(), shown_ is what the search lets through, and rows_
 * combines both with letter headers for CandidateModel. Clicks and outside calls lead to
 * setPickState(), which keeps picked_ and pickOrder_ in step and then refreshes both lists, the
 * count and the finish button. With a namer, names are fetched by nameAt() when first needed, and
 * the list keeps its given order without headers.
 */
#include "desktop/groups/member_picker_dialog.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "desktop/directory/avatar_binding.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/item_row_painting.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

constexpr int kHeaderHeight = 29;
constexpr int kCandidateHeight = 49;
constexpr int kChosenHeight = 44;
constexpr int kAvatarRadius = 6;
// A candidate row: the round mark, the avatar and the name, as the rows of the other pickers.
constexpr int kMarkInset = 9;
// Across a candidate row: 9 + 15 + 10 puts the avatar at 34, and 34 + 40 + 10 puts the name at 84.
// A picked row has no mark, so its name starts at 32 + 10 = 42.
constexpr int kMarkSide = 15;
constexpr int kRowGap = 10;
constexpr int kCandidateAvatar = 40;
constexpr int kChosenAvatar = 32;
constexpr int kLetterInset = 33;
constexpr int kRowEndMargin = 8;
constexpr int kSmallPixelSize = 12;
constexpr int kLetterPixels = 16;  // an avatar's letter without a picture
// Rows the candidate list lays out per turn of the event loop: 100,000 rows never hold it up.
constexpr int kLayoutBatch = 2000;

constexpr int kKindRole = Qt::UserRole + 2;  // 0 letter header, 1 candidate, 2 picked
// True for people in existing_, whose mark cannot be changed.
constexpr int kFixedRole = Qt::UserRole + 3;
constexpr int kRowText = Qt::UserRole + 4;    // what the row shows

enum RowKind { kHeaderRow = 0, kCandidateRow = 1, kChosenRow = 2 };

// Gives a null QChar for an empty field or a first character outside A to Z, which tells
// pickerSectionLetter() to try the next field.
QChar latinCapital(const QString& field) {
  if (field.isEmpty()) return {};
  const QChar c = field.front().toUpper();
  return (c >= u'A' && c <= u'Z') ? c : QChar();
}

// The pinyin is used as it stands, while a display name is lowered first. indexCandidates() builds
// its keys by the same rule.
QString sortKey(const PickerEntry& entry) {
  return entry.pinyin.isEmpty() ? entry.displayName.toLower() : entry.pinyin;
}

// Plain text format keeps Qt from reading a title or message that contains tags as markup.
QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The view's own selection is off because the picks are held by the dialog, not by a selection
// model.
QListView* pickerListView(const QString& objectName, QWidget* parent) {
  auto* list = new QListView(parent);
  list->setObjectName(objectName);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setFrameShape(QFrame::NoFrame);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setMouseTracking(true);
  return list;
}

// Letters in order, "#" after every letter.
bool letterLess(QChar a, QChar b) {
  // Equal letters must give false, since std::stable_sort needs a strict order. 'A' comes before
  // 'Z', and 'Z' before '#', although '#' has the smaller character code.
  if (a == b) return false;
  if (a == u'#') return false;
  if (b == u'#') return true;
  return a.unicode() < b.unicode();
}

// The round mark as the round check draws it: a highlight disc with a white tick, or a grey ring.
void paintMark(QPainter* painter, const QRectF& rect, bool checked, bool enabled) {
  // The caller's pen, brush and render hints are restored at the end, because the delegate goes on
  // painting with the same painter.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (checked) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(QApplication::palette().color(QPalette::Highlight));
    painter->drawEllipse(rect);
    painter->setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    // The tick is placed around the centre: with the centre at (7.5, 7.5) it runs from (3.9, 7.7)
    // down to (6.5, 10.3) and up to (11.3, 5.1).
    const QPointF c = rect.center();
    const QPointF points[] = {{c.x() - 3.6, c.y() + 0.2}, {c.x() - 1.0, c.y() + 2.8}, {c.x() + 3.8, c.y() - 2.4}};
    painter->drawPolyline(points, 3);
  } else {
    QColor ring(QStringLiteral("#BCBCBC"));
    ring.setAlphaF(enabled ? 1.0 : 0.45);
    painter->setPen(QPen(ring, 1.2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(rect);
  }
  painter->restore();
}

}  // namespace

// The first field that starts with a Latin letter decides. An entry without abbreviation and with
// the pinyin "zhang" goes under Z; one named "7up" with neither goes under "#".
QChar pickerSectionLetter(const PickerEntry& entry) {
  for (const QString* field : {&entry.pinyinAbbr, &entry.pinyin, &entry.displayName}) {
    const QChar letter = latinCapital(*field);
    if (!letter.isNull()) return letter;
  }
  return u'#';
}

// Orders by section first and by key within a section. The sort in indexCandidates() follows the
// same order with keys worked out beforehand, so a change here is needed there too.
bool pickerEntryLess(const PickerEntry& a, const PickerEntry& b) {
  const QChar la = pickerSectionLetter(a);
  const QChar lb = pickerSectionLetter(b);
  if (la != lb) {
    if (la == u'#') return false;
    if (lb == u'#') return true;
    return la.unicode() < lb.unicode();
  }
  return QString::compare(sortKey(a), sortKey(b), Qt::CaseSensitive) < 0;
}

// The query is trimmed and lowered, and a blank one returns all entries. Names are lowered for the
// match, but pinyin and abbreviation are compared as stored. The order of the entries is kept.
QList<PickerEntry> filterPickerEntries(const QList<PickerEntry>& entries, const QString& query) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return entries;
  QList<PickerEntry> out;
  for (const PickerEntry& entry : entries) {
    if (entry.displayName.toLower().contains(q) || entry.pinyin.contains(q) || entry.pinyinAbbr.contains(q)) {
      out.append(entry);
    }
  }
  return out;
}


// The candidate rows in display order: letter headers and people, read from the dialog as the view
// asks for them.
class MemberPickerDialog::CandidateModel : public QAbstractListModel {
 public:
  CandidateModel(const MemberPickerDialog& dialog, QObject* parent) : QAbstractListModel(parent), dialog_(dialog) {}

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(dialog_.rows_.size()); }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // Headers take no flags at all. People who are already members stay enabled but cannot be
    // selected.
    if (!index.isValid() || index.row() >= dialog_.rows_.size()) return Qt::NoItemFlags;
    const qsizetype code = dialog_.rows_.at(index.row());
    if (code < 0) return Qt::NoItemFlags;
    if (dialog_.existing_.contains(dialog_.candidates_.at(code).userId)) return Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= dialog_.rows_.size()) return {};
    const qsizetype code = dialog_.rows_.at(index.row());
    if (code < 0) {
      // Undoes the header code written by rebuildList(): -66 gives -1 + 66 = 65, which is 'A'.
      // Codes from 0 up are positions in candidates_.
      const QString letter(QChar(char16_t(-1 - code)));
      switch (role) {
        case kKindRole: return kHeaderRow;
        case Qt::AccessibleTextRole:
        case Qt::DisplayRole:
        case kRowText: return letter;
        case Qt::SizeHintRole: return QSize(0, kHeaderHeight);
        default: return {};
      }
    }
    const PickerEntry& entry = dialog_.candidates_.at(code);
    const bool fixed = dialog_.existing_.contains(entry.userId);
    switch (role) {
      case kKindRole: return kCandidateRow;
      case MemberPickerDialog::kUserIdRole: return entry.userId;
      case Qt::DisplayRole:
      // Reading the name may call the namer, so only rows whose text is asked for get named. The
      // size hint below needs no name, and a long list can be laid out without fetching any.
      case Qt::AccessibleTextRole: return dialog_.nameAt(code);
      case kRowText: {
        // Only the drawn text is clipped and given the member note; the display and accessible
        // texts keep the bare name.
        const QString name = clippedText(dialog_.nameAt(code), kLineTextLimit);
        return fixed ? name + QStringLiteral("  \u00B7 ") + dialog_.i18n_->tr(QStringLiteral("group.already_member"))
                     : name;
      }
      case kFixedRole: return fixed;
      case Qt::CheckStateRole: return dialog_.isTicked(entry.userId) ? Qt::Checked : Qt::Unchecked;
      case Qt::SizeHintRole: return QSize(0, kCandidateHeight);
      default: return {};
    }
  }

  // To be called right after rows_ has changed, because the model holds no copy and its old
  // indexes no longer fit.
  void reload() {
    beginResetModel();
    endResetModel();
  }

  // Picks changed: the marks in view are painted again.
  void ticksChanged() {
    // Rows and heights stay the same when picks change, so no reset is needed. An empty list has
    // no first or last index to report.
    if (!dialog_.rows_.isEmpty()) emit dataChanged(index(0), index(int(dialog_.rows_.size()) - 1), {Qt::CheckStateRole});
  }

 private:
  const MemberPickerDialog& dialog_;
};

// The picks in the order they were made.
class MemberPickerDialog::ChosenModel : public QAbstractListModel {
 public:
  ChosenModel(const MemberPickerDialog& dialog, QObject* parent) : QAbstractListModel(parent), dialog_(dialog) {}

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(dialog_.pickOrder_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= dialog_.pickOrder_.size()) return {};
    // pickOrder_ holds ids only; the name comes through firstEntry_ and is empty for an id that is
    // no candidate.
    const QString& id = dialog_.pickOrder_.at(index.row());
    switch (role) {
      case kKindRole: return kChosenRow;
      case MemberPickerDialog::kUserIdRole: return id;
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole: return dialog_.nameOf(id);
      case kRowText: return clippedText(dialog_.nameOf(id), kLineTextLimit);
      case Qt::SizeHintRole: return QSize(0, kChosenHeight);
      default: return {};
    }
  }

  void reload() {
    beginResetModel();
    endResetModel();
  }

 private:
  const MemberPickerDialog& dialog_;
};

// Paints the rows of both lists: letter headers, candidates with their mark, and picks.
class MemberPickerDialog::RowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The models decide the height of a row, so a new kind of row must answer Qt::SizeHintRole as
  // well.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    return index.data(Qt::SizeHintRole).toSize();
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int kind = index.data(kKindRole).toInt();
    const QRect row = option.rect;
    const Qt::LayoutDirection direction = option.direction;
    const bool dark = isDarkItem(option);
    const ThemePalette colours = themeColor(dark);
    // Positions below are worked out from left to right and then mirrored by visualRect() for
    // right-to-left layouts; the alignment is turned the same way.
    const Qt::Alignment leading = QStyle::visualAlignment(direction, Qt::AlignLeft) | Qt::AlignVCenter;
    QFont small = option.font;
    small.setPixelSize(kSmallPixelSize);
    const QString text = index.data(kRowText).toString();
    if (kind == kHeaderRow) {
      painter->save();
      painter->setLayoutDirection(direction);
      painter->setFont(small);
      painter->setPen(colours.textTertiary);
      painter->drawText(QStyle::visualRect(direction, row, row.adjusted(kLetterInset, 0, 0, 0)), leading, text);
      painter->restore();
      return;
    }
    paintItemBackground(painter, option);

    const bool candidate = kind == kCandidateRow;
    const int avatarSide = candidate ? kCandidateAvatar : kChosenAvatar;
    int x = row.left();
    if (candidate) {
      const bool fixed = index.data(kFixedRole).toBool();
      const QRect mark(row.left() + kMarkInset, row.top() + (row.height() - kMarkSide) / 2, kMarkSide, kMarkSide);
      // Half a pixel is taken off each side, so the outline of the 15 pixel mark is not cut at its
      // edge.
      const QRectF circle = QRectF(QStyle::visualRect(direction, row, mark)).adjusted(0.5, 0.5, -0.5, -0.5);
      paintMark(painter, circle, index.data(Qt::CheckStateRole).toInt() == Qt::Checked, !fixed);
      // QRect::right() is the last pixel inside the rectangle, hence the + 1: with the row at 0
      // the mark ends at 23 and the avatar starts at 34.
      x = mark.right() + 1 + kRowGap;
    }
    const QRect avatar = QStyle::visualRect(
        direction, row, QRect(x, row.top() + (row.height() - avatarSide) / 2, avatarSide, avatarSide));
    // The avatar is asked for at the pixel ratio of the target device, so it stays sharp on scaled
    // screens.
    const double ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    // The avatar gets the bare name, not the row text, which may carry the member note.
    const QString name = index.data(Qt::DisplayRole).toString();
    painter->drawPixmap(avatar, personAvatar(index.data(MemberPickerDialog::kUserIdRole).toString(),
                                             clippedText(name, kLineTextLimit), avatarSide, ratio, kAvatarRadius,
                                             dark, kLetterPixels));
    // The width stops 8 pixels before the row's end: in a row from 0 to 296 the text starts at 84
    // and gets 296 - 8 - 84 + 1 = 205 pixels. A row that is too narrow gives 0, not a negative
    // width.
    const int textLeft = x + avatarSide + kRowGap;
    const QRect textRect = QStyle::visualRect(
        direction, row, QRect(textLeft, row.top(), std::max(0, row.right() - kRowEndMargin - textLeft + 1), row.height()));
    const bool fixed = candidate && index.data(kFixedRole).toBool();
    const QFont font = fixed ? small : option.font;
    painter->save();
    painter->setLayoutDirection(direction);
    painter->setFont(font);
    painter->setPen(fixed ? colours.textSecondary : colours.textPrimary);
    drawOwnDirectionLine(painter, textRect, leading, text);
    painter->restore();
  }
};

// Without a namer the entries must bring their names along, and the list is sorted under letter
// headers.
MemberPickerDialog::MemberPickerDialog(const I18n& i18n, const QString& title, QList<PickerEntry> candidates,
                                       QSet<QString> existing, int minPicked, QWidget* parent)
    : MemberPickerDialog(i18n, title, std::move(candidates), {}, std::move(existing), minPicked, parent) {}

// i18n is kept by address and must outlive the dialog. A minimum below 1 is raised to 1, so
// finishing without a pick is not possible.
MemberPickerDialog::MemberPickerDialog(const I18n& i18n, const QString& title, QList<PickerEntry> candidates,
                                       std::function<QString(const QString& id)> namer, QSet<QString> existing,
                                       int minPicked, QWidget* parent)
    : QDialog(parent), i18n_(&i18n), candidates_(std::move(candidates)), namer_(std::move(namer)),
      existing_(std::move(existing)), minPicked_(std::max(minPicked, 1)) {
  setObjectName(QStringLiteral("memberPickerDialog"));
  setWindowTitle(title);
  resize(744, 560);

  // Must come before rebuildList(), which reads the meta_, sorted_ and shown_ filled here.
  indexCandidates();

  searchEdit_ = new QLineEdit(this);
  searchEdit_->setObjectName(QStringLiteral("pickerSearch"));
  searchEdit_->setPlaceholderText(i18n.tr(QStringLiteral("group.pick_search")));
  searchEdit_->setClearButtonEnabled(true);
  searchEdit_->setFixedHeight(28);
  connect(searchEdit_, &QLineEdit::textChanged, this, &MemberPickerDialog::applySearch);

  auto* delegate = new RowDelegate(this);
  candidateModel_ = new CandidateModel(*this, this);
  candidateList_ = pickerListView(QStringLiteral("pickerList"), this);
  // Rows of two heights: laid out a batch per turn, so a long list never holds the window up.
  candidateList_->setLayoutMode(QListView::Batched);
  candidateList_->setBatchSize(kLayoutBatch);
  // Without letter sections every row is alike: laid out from the first one.
  if (namer_) candidateList_->setUniformItemSizes(true);
  candidateList_->setItemDelegate(delegate);
  candidateList_->setModel(candidateModel_);
  connect(candidateList_, &QListView::clicked, this, &MemberPickerDialog::onCandidateClicked);

  emptyLabel_ = plainLabel(i18n.tr(QStringLiteral("group.pick_empty")), QStringLiteral("pickerEmpty"), this);
  emptyLabel_->setAlignment(Qt::AlignCenter);
  emptyLabel_->hide();

  auto* left = new QWidget(this);
  left->setObjectName(QStringLiteral("pickerLeft"));
  left->setAttribute(Qt::WA_StyledBackground);
  left->setFixedWidth(345);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(24, 22, 24, 0);
  leftLayout->setSpacing(8);
  leftLayout->addWidget(searchEdit_, 0);
  leftLayout->addWidget(candidateList_, 1);
  leftLayout->addWidget(emptyLabel_, 1);

  auto* titleLabel = plainLabel(title, QStringLiteral("pickerTitle"), this);
  countLabel_ = plainLabel(QString(), QStringLiteral("pickerCount"), this);
  countLabel_->hide();
  chosenModel_ = new ChosenModel(*this, this);
  chosenList_ = pickerListView(QStringLiteral("pickerChosen"), this);
  // Every pick has the same height, so the view may measure one row for all.
  chosenList_->setUniformItemSizes(true);
  chosenList_->setItemDelegate(delegate);
  chosenList_->setModel(chosenModel_);
  connect(chosenList_, &QListView::clicked, this, &MemberPickerDialog::onChosenClicked);
  errorLabel_ = plainLabel(QString(), QStringLiteral("errorText"), this);
  errorLabel_->setAlignment(Qt::AlignCenter);
  errorLabel_->setWordWrap(true);
  errorLabel_->hide();
  auto* cancel = new QPushButton(i18n.tr(QStringLiteral("common.cancel")), this);
  cancel->setObjectName(QStringLiteral("pickerCancel"));
  // Without this the cancel button would become the default as soon as it has the focus, and Enter
  // would cancel.
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  finishButton_ = new QPushButton(i18n.tr(QStringLiteral("group.pick_finish")), this);
  finishButton_->setObjectName(QStringLiteral("pickerFinish"));
  finishButton_->setDefault(true);
  connect(finishButton_, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(24);
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(finishButton_);
  buttons->addStretch();

  auto* right = new QWidget(this);
  right->setObjectName(QStringLiteral("pickerRight"));
  right->setAttribute(Qt::WA_StyledBackground);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(24, 24, 24, 24);
  rightLayout->setSpacing(8);
  rightLayout->addWidget(titleLabel, 0);
  rightLayout->addWidget(countLabel_, 0);
  rightLayout->addWidget(chosenList_, 1);
  rightLayout->addWidget(errorLabel_, 0);
  rightLayout->addLayout(buttons);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(left, 0);
  layout->addWidget(right, 1);

  searchEdit_->setFocus();
  // Has to stay last: it fills the rows and, through refreshPicked(), uses the chosen model, the
  // count label and the finish button.
  rebuildList();
}

// Prepares what search and display need per candidate, so that typing a query sorts nothing. It
// runs once, and the positions it stores stay right only while candidates_ keeps its order and
// length.
void MemberPickerDialog::indexCandidates() {
  const qsizetype count = candidates_.size();
  meta_.reserve(count);
  firstEntry_.reserve(count);
  shown_.reserve(count);
  if (namer_) named_.assign(size_t(count), false);
  for (qsizetype i = 0; i < count; ++i) {
    shown_.append(i);
    if (namer_) {
      // With a namer the names are not known yet. The empty entry keeps meta_ aligned with
      // candidates_, and nameAt() fills in the lower-case name later.
      meta_.append(Meta{});
      continue;
    }
    const PickerEntry& entry = candidates_.at(i);
    QString lowerName = entry.displayName.toLower();
    QString key = entry.pinyin.isEmpty() ? lowerName : entry.pinyin;
    meta_.append(Meta{pickerSectionLetter(entry), std::move(key), std::move(lowerName)});
  }
  // From the end, so that the first entry of an id repeated is the one kept.
  for (qsizetype i = count - 1; i >= 0; --i) firstEntry_.insert(candidates_.at(i).userId, i);
  // With a namer the given order is the display order. Otherwise the sort is stable, so entries
  // with equal letter and key keep the order they were given in.
  sorted_ = shown_;
  if (!namer_) std::stable_sort(sorted_.begin(), sorted_.end(), [this](qsizetype a, qsizetype b) {
    const Meta& ma = meta_.at(a);
    const Meta& mb = meta_.at(b);
    if (ma.letter != mb.letter) return letterLess(ma.letter, mb.letter);
    return QString::compare(ma.key, mb.key, Qt::CaseSensitive) < 0;
  });
}

// A maximum of 0 or less means no limit. The text is only stored here; setPickState() shows it
// when a pick goes beyond the limit.
void MemberPickerDialog::setMaxPicks(int max, const QString& text) {
  maxPicks_ = max;
  errorLabel_->setText(text);
}

// setPickState() does not look at existing_, so each caller has to turn existing members away
// first, as here.
void MemberPickerDialog::setPicked(const QString& id, bool picked) {
  if (existing_.contains(id)) return;
  setPickState(id, picked);
}

void MemberPickerDialog::togglePick(const QString& id) {
  if (existing_.contains(id)) return;
  setPickState(id, !picked_.contains(id));
}

// Returns the ids in the order of candidates_, not in the order they were picked; that one is kept
// in pickOrder_.
QStringList MemberPickerDialog::pickedIds() const {
  QStringList ids;
  for (const PickerEntry& entry : candidates_) {
    if (picked_.contains(entry.userId) && !existing_.contains(entry.userId)) ids.append(entry.userId);
  }
  return ids;
}

// isHidden() looks at the widget's own state, so the answer is right even before the dialog is
// shown.
bool MemberPickerDialog::errorVisible() const { return !errorLabel_->isHidden(); }

bool MemberPickerDialog::finishEnabled() const { return finishButton_->isEnabled(); }

QString MemberPickerDialog::countText() const { return countLabel_->isHidden() ? QString() : countLabel_->text(); }

// Includes the letter headers. With a namer this names every row listed, as do rowTexts() and
// shownNames().
QStringList MemberPickerDialog::listTexts() const {
  QStringList texts;
  for (int row = 0; row < candidateModel_->rowCount(QModelIndex()); ++row) {
    texts.append(candidateModel_->index(row).data(Qt::AccessibleTextRole).toString());
  }
  return texts;
}

QStringList MemberPickerDialog::chosenTexts() const {
  QStringList texts;
  for (int row = 0; row < chosenModel_->rowCount(QModelIndex()); ++row) {
    texts.append(chosenModel_->index(row).data(Qt::AccessibleTextRole).toString());
  }
  return texts;
}

// Follows the order of candidates_, which shown_ keeps, and not the sorted order of the rows.
QStringList MemberPickerDialog::shownNames() const {
  QStringList names;
  for (qsizetype entry : shown_) names.append(nameAt(entry));
  return names;
}

QStringList MemberPickerDialog::rowTexts() const {
  QStringList texts;
  for (int row = 0; row < candidateModel_->rowCount(QModelIndex()); ++row) {
    texts.append(candidateModel_->index(row).data(kRowText).toString());
  }
  return texts;
}

// Existing members count as ticked although they are never added to picked_.
bool MemberPickerDialog::isTicked(const QString& id) const { return existing_.contains(id) || picked_.contains(id); }

// Expects a query already trimmed and lowered, as applySearch() passes it.
bool MemberPickerDialog::passes(qsizetype entry, const QString& query) const {
  static_cast<void>(nameAt(entry));  // names the entry, so that its lower-case name is there to match
  const PickerEntry& e = candidates_.at(entry);
  return meta_.at(entry).lowerName.contains(query) || e.pinyin.contains(query) || e.pinyinAbbr.contains(query);
}

// With a namer, the first query that is not blank names every candidate, since a name must be
// known to be matched. Picks are not touched, so a person left out by the search stays picked.
void MemberPickerDialog::applySearch(const QString& text) {
  const QString query = text.trimmed().toLower();
  shown_.clear();
  for (qsizetype i = 0; i < candidates_.size(); ++i) {
    if (query.isEmpty() || passes(i, query)) shown_.append(i);
  }
  rebuildList();
}

void MemberPickerDialog::rebuildList() {
  // The display order is sorted once; a search only leaves rows out.
  std::vector<bool> passing(size_t(candidates_.size()), false);
  // Marking the positions first lets one walk over sorted_ keep the display order without
  // searching shown_ for each entry.
  for (qsizetype entry : shown_) passing[size_t(entry)] = true;
  rows_.clear();
  // Room for at most 27 headers: the letters A to Z and "#".
  rows_.reserve(shown_.size() + 27);
  QChar previous;
  for (qsizetype entry : sorted_) {
    if (!passing[size_t(entry)]) continue;
    const QChar letter = meta_.at(entry).letter;
    // A list named as it is read has no letter sections.
    if (!namer_ && (rows_.isEmpty() || letter != previous)) {
      // Headers are stored as negative codes, so they cannot be taken for positions, which start
      // at 0. Entries 4 and 7 under A and 2 under C give -66, 4, 7, -68, 2.
      rows_.append(-1 - qsizetype(letter.unicode()));
      previous = letter;
    }
    rows_.append(entry);
  }
  candidateModel_->reload();
  // The list and the empty text share one place in the left column, so exactly one of them is
  // shown.
  candidateList_->setVisible(!shown_.isEmpty());
  emptyLabel_->setVisible(shown_.isEmpty());
  refreshPicked();
}

void MemberPickerDialog::onCandidateClicked(const QModelIndex& index) {
  const QString id = index.data(kUserIdRole).toString();
  // A header row has no user id, so a click on it ends here, as does one on an existing member.
  if (id.isEmpty() || existing_.contains(id)) return;
  setPickState(id, !picked_.contains(id));
}

void MemberPickerDialog::onChosenClicked(const QModelIndex& index) {
  // The id is taken out before the pick is removed, because setPickState() resets this model and
  // the index is then no longer valid.
  const QString id = index.data(kUserIdRole).toString();
  if (id.isEmpty() || existing_.contains(id)) return;
  setPickState(id, false);
}

// The one place where picks change. picked_ answers whether an id is picked and pickOrder_ keeps
// the order for the right-hand list; both must hold the same ids.
void MemberPickerDialog::setPickState(const QString& id, bool pick) {
  // Only a new id is stopped by the limit. With a maximum of 3 and three picks, a fourth changes
  // nothing and shows the message, while removing one still works and hides it.
  if (maxPicks_ > 0 && !picked_.contains(id) && picked_.size() >= maxPicks_) {
    errorLabel_->setVisible(pick);
  } else {
    errorLabel_->hide();
    if (pick) {
      // Picking an id again must not list it twice on the right.
      if (!picked_.contains(id)) pickOrder_.append(id);
      picked_.insert(id);
    } else {
      picked_.remove(id);
      pickOrder_.removeAll(id);
    }
  }
  syncChecks();
  refreshPicked();
}

void MemberPickerDialog::syncChecks() { candidateModel_->ticksChanged(); }

QString MemberPickerDialog::nameOf(const QString& id) const {
  const auto entry = firstEntry_.constFind(id);
  return entry == firstEntry_.constEnd() ? QString() : nameAt(*entry);
}

// Asks the namer at most once per entry and stores the answer in candidates_ and, lowered for the
// search, in meta_. The returned reference points into candidates_, which must not change its
// length while it is in use.
const QString& MemberPickerDialog::nameAt(qsizetype entry) const {
  if (namer_ && !named_[size_t(entry)]) {
    // Set before the namer is called, so an empty answer is not asked for again, and a call that
    // comes back here for the same entry does not ask twice.
    named_[size_t(entry)] = true;
    ++namesAsked_;
    PickerEntry& candidate = candidates_[entry];
    candidate.displayName = namer_(candidate.userId);
    meta_[entry].lowerName = candidate.displayName.toLower();
  }
  return candidates_.at(entry).displayName;
}

// Called after each change of the picks and after each rebuild of the list, so the count, the
// picks on the right and the finish button agree with picked_.
void MemberPickerDialog::refreshPicked() {
  const auto count = picked_.size();
  // With a minimum of 2, one pick leaves the button disabled and the second enables it. Existing
  // members do not count.
  finishButton_->setEnabled(count >= minPicked_);
  chosenModel_->reload();
  countLabel_->setText(
      i18n_->trCount(QStringLiteral("group.picked_count"), count, {{QStringLiteral("count"), QString::number(count)}}));
  countLabel_->setVisible(count > 0);
}

}  // namespace pellumo::desktop
