/*
 * Shows a filterable list of chat files, fed by a plain or an asynchronous provider. Each read
 * stores the entries, builds one row text per entry, refills the two filter boxes and then
 * renders; typing or picking a filter only renders again from what is stored. Two pairs of
 * sequences must stay aligned by position: the entries with their row texts, and the shown entries
 * with the rows of the list widget, since row numbers are looked up there. Opening and locating a
 * file leave the page as signals.
 */
#include "desktop/favorites/files_page.h"

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "desktop/ui/empty_hint.h"
#include "desktop/ui/fold_row_layout.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/narrow_margins.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/theme_palette.h"
#include "desktop/ui/time_format.h"

namespace pellumo::desktop {

namespace {

// Below this width the page keeps less margin and more room for its fields.
constexpr int kNarrowWidth = 560;
constexpr int kNarrowMargin = 12;

constexpr int kRowIcon = 25;
constexpr int kRowIconSize = 28;
constexpr int kHintIcon = 9;
constexpr int kHintIconSize = 64;
const QString kDot = QStringLiteral(" \u00B7 ");

// Falls back to index 0, which both filter boxes fill with their "all" entry.
void selectByData(QComboBox* combo, const QString& value) {
  const int index = combo->findData(value);
  combo->setCurrentIndex(index >= 0 ? index : 0);
}

QStringList comboTexts(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out.append(combo->itemText(i));
  return out;
}

}  // namespace

namespace {

// The chat and sender filters must both match, while the query may match either the file name or
// the chat title. The query has to arrive trimmed: a lone space would otherwise be searched for
// literally instead of matching everything.
bool passes(const ChatFileEntry& e, const QString& trimmedQuery, const QString& chatFilter, const QString& senderFilter) {
  if (!chatFilter.isEmpty() && e.convId != chatFilter) return false;
  if (!senderFilter.isEmpty() && e.senderId != senderFilter) return false;
  if (trimmedQuery.isEmpty()) return true;
  return e.fileName.contains(trimmedQuery, Qt::CaseInsensitive) || e.convTitle.contains(trimmedQuery, Qt::CaseInsensitive);
}

// The positions of the entries that pass, newest first; equal times keep their order.
QList<qsizetype> passingOrder(const QList<ChatFileEntry>& entries, const QString& query, const QString& chatFilter,
                              const QString& senderFilter) {
  const QString q = query.trimmed();
  QList<qsizetype> order;
  order.reserve(entries.size());
  for (qsizetype i = 0; i < entries.size(); ++i) {
    if (passes(entries.at(i), q, chatFilter, senderFilter)) order.append(i);
  }
  // Positions are sorted rather than entries, so that a caller can use one position for several
  // parallel lists. Times 5, 9, 5 at positions 0, 1, 2 give 1, 0, 2: the stable sort leaves the
  // two equal times in input order.
  std::stable_sort(order.begin(), order.end(), [&entries](qsizetype a, qsizetype b) {
    return entries.at(a).sendTimeMs > entries.at(b).sendTimeMs;
  });
  return order;
}

}  // namespace

QList<ChatFileEntry> filterAndSortFiles(QList<ChatFileEntry> entries, const QString& query, const QString& chatFilter,
                                        const QString& senderFilter) {
  QList<ChatFileEntry> out;
  const QList<qsizetype> order = passingOrder(entries, query, chatFilter, senderFilter);
  out.reserve(order.size());
  for (qsizetype i : order) out.append(entries.at(i));
  return out;
}

// Below 1024 the exact byte count is printed. Above that the value is divided down to the largest
// unit that fits: 1536 becomes 1.5 and gives "1.5 KB", while 10752 is 10.5 and rounds to "11 KB".
QString fileSizeText(qint64 bytes) {
  double value = double(bytes);
  if (value < 1024) return QStringLiteral("%1 B").arg(bytes);
  static const char* const kUnits[] = {"KB", "MB", "GB"};
  int unit = 0;
  value /= 1024;
  // The unit stops at index 2, the last in the table, so larger sizes just grow in GB: 5 TB reads
  // "5120 GB".
  while (value >= 1024 && unit < 2) {
    value /= 1024;
    ++unit;
  }
  const QString number = value < 10 ? QString::number(value, 'f', 1) : QString::number(qint64(value + 0.5));
  return QStringLiteral("%1 %2").arg(number, QLatin1String(kUnits[unit]));
}

// Only builds the widgets and connections; no entries are read until the page is shown or
// reloaded. The translator is kept by reference and must outlive the page.
FilesPage::FilesPage(Provider provider, const I18n& i18n, QWidget* parent)
    : QWidget(parent), provider_(std::move(provider)), i18n_(i18n) {
  setObjectName(QStringLiteral("contactDetail"));
  // The page's own ground, as its neighbours in the pane have: the window's colour behind it is the
  // navigation bar's, on which its grey texts do not read.
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(8);

  auto* title = new QLabel(i18n.tr(QStringLiteral("files.title")), this);
  title->setObjectName(QStringLiteral("contactName"));
  layout->addWidget(title, 0);

  searchEdit_ = new QLineEdit(this);
  searchEdit_->setPlaceholderText(i18n.tr(QStringLiteral("files.search")));
  searchEdit_->setClearButtonEnabled(true);
  layout->addWidget(searchEdit_, 0);

  // Too narrow for both filters' entries side by side, the sender filter goes under the chat one.
  auto* filters = new FoldRowLayout(nullptr, 8, 8);
  chatCombo_ = new QComboBox(this);
  senderCombo_ = new QComboBox(this);
  // The entries arrive after the page first shows: the filters' widths follow them, not the first show.
  chatCombo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  senderCombo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  filters->addWidget(chatCombo_, 1);
  filters->addWidget(senderCombo_, 1);
  layout->addLayout(filters, 0);

  fileList_ = new QListWidget(this);
  fileList_->setObjectName(QStringLiteral("conversationList"));
  fileList_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Every row is two lines and the same icon: the view need not measure thousands of rows.
  fileList_->setUniformItemSizes(true);
  layout->addWidget(fileList_, 1);

  emptyHint_ = new EmptyHint(this);
  emptyHint_->setIcon(kHintIcon, kHintIconSize);
  emptyHint_->hide();
  // The hint has the same stretch as the list because it takes the list's place: each render shows
  // one of the two and hides the other.
  layout->addWidget(emptyHint_, 1);
  narrowMarginsBelow(this, kNarrowWidth, layout, kNarrowMargin, nullptr, 0);

  connect(searchEdit_, &QLineEdit::textChanged, this, &FilesPage::setQuery);
  // QComboBox emits activated only when the user picks an entry. Refilling the boxes or selecting
  // an entry from code therefore does not call the filter setters again.
  connect(chatCombo_, &QComboBox::activated, this,
          [this](int index) { setChatFilter(chatCombo_->itemData(index).toString()); });
  connect(senderCombo_, &QComboBox::activated, this,
          [this](int index) { setSenderFilter(senderCombo_->itemData(index).toString()); });
  connect(fileList_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { openRow(fileList_->row(item)); });
  connect(fileList_, &QListWidget::customContextMenuRequested, this, &FilesPage::showRowMenu);
}

FilesPage::~FilesPage() = default;

void FilesPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  readEntries();
  // Marks the rest of this event loop turn as freshly read. The zero timer clears the mark once
  // control is back in the loop, and having the page as its context means it cannot fire after the
  // page is destroyed.
  shownThisTurn_ = true;
  QTimer::singleShot(0, this, [this] { shownThisTurn_ = false; });
}

void FilesPage::reload() {
  // Taking the mark also clears it, so one show skips at most one reload; a second call in the
  // same turn does read.
  if (std::exchange(shownThisTurn_, false)) return;
  readEntries();
}

void FilesPage::readEntries() {
  if (!asyncProvider_) {
    takeEntries(provider_ ? provider_() : QList<ChatFileEntry>());
    return;
  }
  // Each asynchronous read gets a higher ticket, and only the newest may deliver. If read 2 starts
  // while read 1 is pending, the delivery of 1 finds 1 != 2 and is dropped, and the page still
  // counts as reading until 2 arrives. The flag is set before the provider is called because the
  // delivery may come during that call.
  const quint64 ticket = ++readTicket_;
  reading_ = true;
  QPointer<FilesPage> self(this);
  asyncProvider_([self, ticket](const QList<ChatFileEntry>& entries) {
    if (!self || ticket != self->readTicket_) return;
    self->reading_ = false;
    self->takeEntries(entries);
  });
}

void FilesPage::takeEntries(const QList<ChatFileEntry>& entries) {
  entries_ = entries;
  // A keystroke renders again; the row texts stay the same until the next read.
  entryTexts_.clear();
  entryTexts_.reserve(entries_.size());
  const QString downloaded = i18n_.tr(QStringLiteral("files.downloaded"));
  // Exactly one text is appended per entry, in entry order; rendering takes the text by the
  // entry's position, so skipping an entry here would shift the texts of all later ones.
  for (const ChatFileEntry& entry : std::as_const(entries_)) {
    QString first = entry.fileName + kDot + fileSizeText(entry.fileSize);
    if (!entry.localPath.isEmpty()) first += kDot + downloaded;
    const QString second = senderText(entry) + kDot + formatListTime(entry.sendTimeMs, i18n_);
    entryTexts_.append(first + u'\n' + second);
  }
  // The filters go first because rebuilding them may clear a choice that the new entries no longer
  // offer, and the list must be rendered with the result.
  rebuildFilters();
  renderList();
}

// Who sent the file, as the sender choice names them: a file sent into a chat is not from that chat.
QString FilesPage::senderText(const ChatFileEntry& entry) const {
  if (entry.isMine) return i18n_.tr(QStringLiteral("files.from_me"));
  // Without a sender name, the chat's title stands in for it.
  const QString name = entry.senderName.isEmpty() ? entry.convTitle : entry.senderName;
  return i18n_.tr(QStringLiteral("files.from"), {{QStringLiteral("name"), name}});
}

void FilesPage::setQuery(const QString& text) {
  query_ = text;
  // Setting the text emits textChanged, which calls this method again. The nested call finds the
  // box already equal to its text, and the recursion ends there; typing takes the same path and
  // leaves the box untouched.
  if (searchEdit_->text() != text) searchEdit_->setText(text);
  renderList();
}

void FilesPage::setChatFilter(const QString& convId) {
  chatFilter_ = convId;
  selectByData(chatCombo_, convId);
  renderList();
}

void FilesPage::setSenderFilter(const QString& senderId) {
  senderFilter_ = senderId;
  selectByData(senderCombo_, senderId);
  renderList();
}

void FilesPage::rebuildFilters() {
  chatCombo_->clear();
  senderCombo_->clear();
  chatCombo_->addItem(i18n_.tr(QStringLiteral("files.all_chats")), QString());
  senderCombo_->addItem(i18n_.tr(QStringLiteral("files.all_senders")), QString());
  // Walking the entries newest first orders the choices by latest file, and the lookup keeps one
  // choice per id. Files from chats A, B, A at times 9, 7, 5 list A before B, with A's title taken
  // from the file at 9. Entries without a sender id add no sender choice.
  for (const ChatFileEntry& entry : filterAndSortFiles(entries_, QString(), QString(), QString())) {
    if (chatCombo_->findData(entry.convId) < 0) chatCombo_->addItem(entry.convTitle, entry.convId);
    if (!entry.senderId.isEmpty() && senderCombo_->findData(entry.senderId) < 0)
      senderCombo_->addItem(entry.isMine ? i18n_.tr(QStringLiteral("files.me")) : entry.senderName, entry.senderId);
  }
  // A filter whose id is gone from the entries is dropped. Keeping it would leave the list empty
  // while the box showed "all".
  if (chatCombo_->findData(chatFilter_) < 0) chatFilter_.clear();
  if (senderCombo_->findData(senderFilter_) < 0) senderFilter_.clear();
  selectByData(chatCombo_, chatFilter_);
  selectByData(senderCombo_, senderFilter_);
}

void FilesPage::renderList() {
  const QList<qsizetype> order = passingOrder(entries_, query_, chatFilter_, senderFilter_);
  // Filled in the same order as the rows below, so that a row number finds its entry.
  shown_.clear();
  shown_.reserve(order.size());
  // Painting is held back while the list is emptied and refilled; it must be switched on again
  // before either way out below.
  fileList_->setUpdatesEnabled(false);
  fileList_->clear();
  // Drawn once per render for the current pixel ratio and shared by all rows.
  const QIcon icon(renderLineIcon(kRowIcon, kRowIconSize, themeColor(false).brand, devicePixelRatioF(), false));
  fileList_->setIconSize(QSize(kRowIconSize, kRowIconSize));
  QStringList texts;
  texts.reserve(order.size());
  for (qsizetype i : order) {
    shown_.append(entries_.at(i));
    texts.append(entryTexts_.at(i));
  }
  // One insertion for all rows: item by item, the view lays out again after each.
  fileList_->addItems(texts);
  for (int row = 0; row < fileList_->count(); ++row) fileList_->item(row)->setIcon(icon);
  fileList_->setUpdatesEnabled(true);
  if (!shown_.isEmpty()) {
    emptyHint_->setText(QString());
    emptyHint_->hide();
    fileList_->show();
    return;
  }
  // Tells having no files at all apart from having none that match the query and filters.
  emptyHint_->setText(i18n_.tr(entries_.isEmpty() ? QStringLiteral("files.empty") : QStringLiteral("files.not_found")));
  emptyHint_->show();
  fileList_->hide();
}

void FilesPage::openRow(int row) {
  // Rows index the shown entries, not all entries. Numbers out of range, such as the -1 Qt returns
  // for an item not in the list, are ignored.
  if (row < 0 || row >= shown_.size()) return;
  emit openRequested(shown_.at(row));
}

void FilesPage::locateRow(int row) {
  if (row < 0 || row >= shown_.size()) return;
  emit locateRequested(shown_.at(row).convId, shown_.at(row).seq);
}

void FilesPage::showRowMenu(const QPoint& pos) {
  QListWidgetItem* item = fileList_->itemAt(pos);
  if (!item) return;
  const int row = fileList_->row(item);
  auto* menu = new QMenu(this);
  // The menu runs its own event loop, during which the page can be destroyed, taking its child
  // menu along. Both are watched by guarded pointers, and no member may be touched afterwards
  // until the page is known to be alive.
  QPointer<FilesPage> self(this);
  connect(menu->addAction(i18n_.tr(QStringLiteral("files.open"))), &QAction::triggered, this,
          [self, row] { if (self) self->openRow(row); });
  connect(menu->addAction(i18n_.tr(QStringLiteral("files.locate"))), &QAction::triggered, this,
          [self, row] { if (self) self->locateRow(row); });
  QPointer<QMenu> guard(menu);
  if (menuRunner) {
    menuRunner(menu->actions());
  } else {
    // The view reports the position in viewport coordinates, so it is mapped from the viewport and
    // not from the list widget.
    menu->exec(fileList_->viewport()->mapToGlobal(pos));
  }
  if (!self) return;
  delete guard.data();
}

QStringList FilesPage::rowTexts() const {
  QStringList out;
  for (int i = 0; i < fileList_->count(); ++i) out.append(fileList_->item(i)->text());
  return out;
}

QStringList FilesPage::chatFilterTexts() const { return comboTexts(chatCombo_); }

QStringList FilesPage::senderFilterTexts() const { return comboTexts(senderCombo_); }

bool FilesPage::rowHasIcon(int row) const {
  // The list returns null for a row it does not have, which counts as having no icon.
  const QListWidgetItem* item = fileList_->item(row);
  return item && !item->icon().isNull();
}

// isHidden looks only at the hint's own state, so the text is reported even while the page itself
// is not on screen.
QString FilesPage::emptyHintText() const { return emptyHint_->isHidden() ? QString() : emptyHint_->text(); }

}  // namespace pellumo::desktop
