// The small modal dialog in which the user picks one saved favourite to send into the open chat:
// a searchable list of one-line previews with the time each was saved.
#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

#include "desktop/favorites/favorite_item.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace pellumo::desktop {

class I18n;

class FavoritePickerDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 52;

  FavoritePickerDialog(const QList<FavoriteItem>& favorites, const I18n& i18n, QWidget* parent);
  ~FavoritePickerDialog() override;

  // The favourite of the current row; an empty one without a current row.
  [[nodiscard]] FavoriteItem selectedItem() const;
  void rebuild();
  void setSearchText(const QString& text);
  void setCurrentRow(int row);
  // The preview texts of all rows, top to bottom.
  [[nodiscard]] QStringList rowTitles() const;
  [[nodiscard]] QListWidget* list() const { return list_; }
  [[nodiscard]] QPushButton* sendButton() const { return sendButton_; }

 private:
  QList<FavoriteItem> items_;
  const I18n& i18n_;
  QLineEdit* search_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* sendButton_ = nullptr;
};

}  // namespace pellumo::desktop
