#include "desktop/groups/member_picker_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "desktop/ui/round_check.h"
#include "desktop/directory/avatar_binding.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

constexpr int kHeaderHeight = 29;
constexpr int kCandidateHeight = 49;
constexpr int kChosenHeight = 44;
constexpr int kAvatarRadius = 6;

QChar latinCapital(const QString& field) {
  if (field.isEmpty()) return {};
  const QChar c = field.front().toUpper();
  return (c >= u'A' && c <= u'Z') ? c : QChar();
}

QString sortKey(const PickerEntry& entry) {
  return entry.pinyin.isEmpty() ? entry.displayName.toLower() : entry.pinyin;
}

QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QListWidget* pickerListWidget(const QString& objectName, QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setObjectName(objectName);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setFrameShape(QFrame::NoFrame);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return list;
}

}  // namespace

QChar pickerSectionLetter(const PickerEntry& entry) {
  for (const QString* field : {&entry.pinyinAbbr, &entry.pinyin, &entry.displayName}) {
    const QChar letter = latinCapital(*field);
    if (!letter.isNull()) return letter;
  }
  return u'#';
}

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

MemberPickerDialog::MemberPickerDialog(const I18n& i18n, const QString& title, QList<PickerEntry> candidates,
                                       QSet<QString> existing, int minPicked, QWidget* parent)
    : QDialog(parent), i18n_(&i18n), candidates_(std::move(candidates)), existing_(std::move(existing)),
      minPicked_(std::max(minPicked, 1)) {
  setObjectName(QStringLiteral("memberPickerDialog"));
  setWindowTitle(title);
  resize(744, 560);

  searchEdit_ = new QLineEdit(this);
  searchEdit_->setObjectName(QStringLiteral("pickerSearch"));
  searchEdit_->setPlaceholderText(i18n.tr(QStringLiteral("group.pick_search")));
  searchEdit_->setClearButtonEnabled(true);
  searchEdit_->setFixedHeight(28);
  connect(searchEdit_, &QLineEdit::textChanged, this, &MemberPickerDialog::applySearch);

  candidateList_ = pickerListWidget(QStringLiteral("pickerList"), this);
  connect(candidateList_, &QListWidget::itemClicked, this, &MemberPickerDialog::onCandidateClicked);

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
  chosenList_ = pickerListWidget(QStringLiteral("pickerChosen"), this);
  connect(chosenList_, &QListWidget::itemClicked, this, &MemberPickerDialog::onChosenClicked);
  errorLabel_ = plainLabel(QString(), QStringLiteral("errorText"), this);
  errorLabel_->setAlignment(Qt::AlignCenter);
  errorLabel_->setWordWrap(true);
  errorLabel_->hide();

  auto* cancel = new QPushButton(i18n.tr(QStringLiteral("common.cancel")), this);
  cancel->setObjectName(QStringLiteral("pickerCancel"));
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
  rebuildList();
}

void MemberPickerDialog::setMaxPicks(int max, const QString& text) {
  maxPicks_ = max;
  errorLabel_->setText(text);
}

void MemberPickerDialog::setPicked(const QString& id, bool picked) {
  if (existing_.contains(id)) return;
  setPickState(id, picked);
}

void MemberPickerDialog::togglePick(const QString& id) {
  if (existing_.contains(id)) return;
  setPickState(id, !picked_.contains(id));
}

QStringList MemberPickerDialog::pickedIds() const {
  QStringList ids;
  for (const PickerEntry& entry : candidates_) {
    if (picked_.contains(entry.userId) && !existing_.contains(entry.userId)) ids.append(entry.userId);
  }
  return ids;
}

bool MemberPickerDialog::errorVisible() const { return !errorLabel_->isHidden(); }

bool MemberPickerDialog::finishEnabled() const { return finishButton_->isEnabled(); }

QString MemberPickerDialog::countText() const { return countLabel_->isHidden() ? QString() : countLabel_->text(); }

QStringList MemberPickerDialog::listTexts() const {
  QStringList texts;
  for (int row = 0; row < candidateList_->count(); ++row) {
    texts.append(candidateList_->item(row)->data(Qt::AccessibleTextRole).toString());
  }
  return texts;
}

QStringList MemberPickerDialog::chosenTexts() const {
  QStringList texts;
  for (int row = 0; row < chosenList_->count(); ++row) {
    texts.append(chosenList_->item(row)->data(Qt::AccessibleTextRole).toString());
  }
  return texts;
}

QStringList MemberPickerDialog::shownNames() const {
  QStringList names;
  for (const PickerEntry& entry : shown_) names.append(entry.displayName);
  return names;
}

void MemberPickerDialog::applySearch(const QString& text) {
  shown_ = filterPickerEntries(candidates_, text);
  rebuildList();
}

void MemberPickerDialog::rebuildList() {
  if (shown_.isEmpty() && searchEdit_->text().trimmed().isEmpty()) shown_ = candidates_;
  QList<PickerEntry> sorted = shown_;
  std::stable_sort(sorted.begin(), sorted.end(), pickerEntryLess);
  candidateList_->clear();
  rowChecks_.clear();

  QChar previous;
  for (const PickerEntry& entry : sorted) {
    const QChar letter = pickerSectionLetter(entry);
    if (previous.isNull() || letter != previous) {
      auto* header = new QListWidgetItem(candidateList_);
      header->setFlags(Qt::NoItemFlags);
      header->setData(Qt::AccessibleTextRole, QString(letter));
      header->setSizeHint(QSize(0, kHeaderHeight));
      auto* label = plainLabel(QString(letter), QStringLiteral("pickerLetter"), nullptr);
      label->setContentsMargins(33, 0, 0, 0);
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      candidateList_->setItemWidget(header, label);
      previous = letter;
    }
    const bool fixed = existing_.contains(entry.userId);
    auto* item = new QListWidgetItem(candidateList_);
    item->setData(kUserIdRole, entry.userId);
    item->setData(Qt::AccessibleTextRole, entry.displayName);
    item->setSizeHint(QSize(0, kCandidateHeight));
    item->setFlags(fixed ? Qt::ItemIsEnabled : (Qt::ItemIsSelectable | Qt::ItemIsEnabled));

    auto* row = new QWidget;
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(9, 0, 8, 0);
    rowLayout->setSpacing(10);
    auto* check = new RoundCheck(row, 0, 40);
    check->setObjectName(QStringLiteral("pickerCheck"));
    check->setFocusPolicy(Qt::NoFocus);
    check->setChecked(fixed || picked_.contains(entry.userId));
    check->setEnabled(!fixed);
    check->setAttribute(Qt::WA_TransparentForMouseEvents);
    rowChecks_.insert(entry.userId, check);
    auto* avatar = new QLabel(row);
    avatar->setObjectName(QStringLiteral("convAvatar"));
    avatar->setFixedSize(40, 40);
    avatar->setAlignment(Qt::AlignCenter);
    bindAvatar(avatar, entry.userId, entry.displayName, kAvatarRadius);
    const QString text = fixed ? entry.displayName + QStringLiteral("  \u00B7 ") +
                                     i18n_->tr(QStringLiteral("group.already_member"))
                               : entry.displayName;
    auto* name = plainLabel(text, fixed ? QStringLiteral("contactSub") : QStringLiteral("convTitle"), row);
    rowLayout->addWidget(check);
    rowLayout->addWidget(avatar);
    rowLayout->addWidget(name, 1);
    candidateList_->setItemWidget(item, row);
  }
  candidateList_->setVisible(!shown_.isEmpty());
  emptyLabel_->setVisible(shown_.isEmpty());
  refreshPicked();
}

void MemberPickerDialog::onCandidateClicked(QListWidgetItem* item) {
  if (item == nullptr) return;
  const QString id = item->data(kUserIdRole).toString();
  if (id.isEmpty() || existing_.contains(id)) return;
  setPickState(id, !picked_.contains(id));
}

void MemberPickerDialog::onChosenClicked(QListWidgetItem* item) {
  if (item == nullptr) return;
  const QString id = item->data(kUserIdRole).toString();
  if (id.isEmpty() || existing_.contains(id)) return;
  setPickState(id, false);
}

void MemberPickerDialog::setPickState(const QString& id, bool pick) {
  if (maxPicks_ > 0 && !picked_.contains(id) && picked_.size() >= maxPicks_) {
    errorLabel_->setVisible(pick);
  } else {
    errorLabel_->hide();
    if (pick) {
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

void MemberPickerDialog::syncChecks() {
  for (auto it = rowChecks_.constBegin(); it != rowChecks_.constEnd(); ++it) {
    if (it.value()) it.value()->setChecked(existing_.contains(it.key()) || picked_.contains(it.key()));
  }
}

QString MemberPickerDialog::nameOf(const QString& id) const {
  for (const PickerEntry& entry : candidates_) {
    if (entry.userId == id) return entry.displayName;
  }
  return {};
}

void MemberPickerDialog::refreshPicked() {
  const auto count = picked_.size();
  finishButton_->setEnabled(count >= minPicked_);
  chosenList_->clear();
  for (const QString& id : pickOrder_) {
    const QString name = nameOf(id);
    auto* item = new QListWidgetItem(chosenList_);
    item->setData(kUserIdRole, id);
    item->setData(Qt::AccessibleTextRole, name);
    item->setSizeHint(QSize(0, kChosenHeight));
    auto* row = new QWidget;
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(10);
    auto* avatar = new QLabel(row);
    avatar->setObjectName(QStringLiteral("convAvatar"));
    avatar->setFixedSize(32, 32);
    avatar->setAlignment(Qt::AlignCenter);
    bindAvatar(avatar, id, name, kAvatarRadius);
    rowLayout->addWidget(avatar);
    rowLayout->addWidget(plainLabel(name, QStringLiteral("convTitle"), row), 1);
    chosenList_->setItemWidget(item, row);
  }
  countLabel_->setText(
      i18n_->tr(QStringLiteral("group.picked_count"), {{QStringLiteral("count"), QString::number(count)}}));
  countLabel_->setVisible(count > 0);
}

}  // namespace pellumo::desktop
