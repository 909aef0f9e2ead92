/*
 * Shows the favourites newest first, narrows them as the user types and hands the chosen one back
 * through selectedItem() after the dialog is accepted. The dialog works on its own sorted copy of
 * the list, and each row stores an index into that copy rather than the record. Every change of
 * the search text rebuilds all rows, and the send button follows the current row.
 */
#include "desktop/favorites/favorite_picker_dialog.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "desktop/favorites/favorites.h"
#include "desktop/favorites/message_preview.h"
#include "desktop/host/server_time.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

FavoritePickerDialog::FavoritePickerDialog(const QList<FavoriteItem>& favorites, const I18n& i18n, QWidget* parent)
    : QDialog(parent), items_(favorites), i18n_(i18n) {
  setObjectName(QStringLiteral("favoritePicker"));
  setWindowTitle(i18n.tr(QStringLiteral("chat.send_favorite")));
  resize(420, 520);
  // Done once, before any row exists: rows store indexes into items_, so a later reordering would
  // make them point at other favourites. Equal times keep the order given by the caller.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const FavoriteItem& a, const FavoriteItem& b) { return a.createdMs > b.createdMs; });

  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("contactSearch"));
  search_->setPlaceholderText(i18n.tr(QStringLiteral("fav.search_short")));
  search_->setClearButtonEnabled(true);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("conversationList"));
  list_->setProperty("chatList", true);

  auto* buttons = new QDialogButtonBox(this);
  sendButton_ = buttons->addButton(i18n.tr(QStringLiteral("chat.send")), QDialogButtonBox::AcceptRole);
  sendButton_->setObjectName(QStringLiteral("primaryButton"));
  sendButton_->setEnabled(false);
  buttons->addButton(i18n.tr(QStringLiteral("common.cancel")), QDialogButtonBox::RejectRole);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);
  layout->addWidget(search_, 0);
  layout->addWidget(list_, 1);
  layout->addWidget(buttons, 0);

  connect(search_, &QLineEdit::textChanged, this, &FavoritePickerDialog::rebuild);
  // The row is -1 when there is no current row, which disables sending.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { sendButton_->setEnabled(row >= 0); });
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Must come last, since it reads the search field and fills the list and button made above.
  rebuild();
}

FavoritePickerDialog::~FavoritePickerDialog() = default;

FavoriteItem FavoritePickerDialog::selectedItem() const {
  const QListWidgetItem* item = list_->currentItem();
  if (!item) return {};
  const int index = item->data(Qt::UserRole).toInt();
  // Guards the -1 that rebuild() stores when it cannot find a match in items_.
  if (index < 0 || index >= items_.size()) return {};
  return items_.at(index);
}

void FavoritePickerDialog::rebuild() {
  const QList<FavoriteItem> matches = Favorites::search(items_, search_->text().trimmed(), QString());
  const qint64 now = serverNowMs();
  // Read before the list is cleared, because the selection lives in the rows that clear() deletes.
  const QString keep = selectedItem().id;
  int restore = -1;
  list_->clear();
  for (const FavoriteItem& favorite : matches) {
    // The row number can't serve as the index once a search narrows the list: with items a, b, c
    // and only c matching, row 0 must store 2.
    const auto found = std::find_if(items_.cbegin(), items_.cend(),
                                    [&favorite](const FavoriteItem& item) { return item.id == favorite.id; });
    const int index = found == items_.cend() ? -1 : int(found - items_.cbegin());
    // The count before this row is added is the number the row will get. If the kept favourite no
    // longer matches, restore stays -1 and no row is selected again.
    if (!keep.isEmpty() && keep == favorite.id) restore = list_->count();
    const QString preview = favoritePreviewText(favorite, i18n_);
    auto* row = new QListWidgetItem(preview + u'\n' + favoriteTimeLabel(favorite.createdMs, now, i18n_), list_);
    row->setData(Qt::UserRole, index);
    // The visible text also holds the time on a second line; this role keeps the preview alone,
    // and rowTitles() reads it back.
    row->setData(Qt::AccessibleTextRole, preview);
    row->setData(Qt::SizeHintRole, QSize(0, kRowHeight));
  }
  if (restore >= 0) list_->setCurrentRow(restore);
  // Set from the list's final state, so the button is right whatever signals the refill sent.
  sendButton_->setEnabled(list_->currentRow() >= 0);
}

// A changed text triggers rebuild() through textChanged; setting the same text again does nothing.
void FavoritePickerDialog::setSearchText(const QString& text) { search_->setText(text); }

void FavoritePickerDialog::setCurrentRow(int row) { list_->setCurrentRow(row); }

QStringList FavoritePickerDialog::rowTitles() const {
  QStringList out;
  for (int i = 0; i < list_->count(); ++i) out.append(list_->item(i)->data(Qt::AccessibleTextRole).toString());
  return out;
}

}  // namespace pellumo::desktop
