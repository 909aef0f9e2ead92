// The signed-in user's favourites and local notes as one list of cards, with categories, a search
// box and a tag filter. It starts with a header of its own (inside the Me pane); once the main
// window asks for its side panel, the categories, search and tags move there for good. Requests
// that leave the page (open or send a note, open media, forward, convert) go out as signals.
#pragma once

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "desktop/favorites/favorite_row.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace pellumo::desktop {

class CardColumn;
class ElidingLabel;
class EmptyHint;
class Favorites;
class I18n;
struct NoteStore;

class FavoritesPage : public QWidget {
  Q_OBJECT

 public:
  FavoritesPage(Favorites* favorites, const I18n& i18n, QWidget* parent);
  ~FavoritesPage() override;

  void setNoteStore(NoteStore* store);
  // Clears the status line, asks for a new pull and rebuilds.
  void refresh();
  // Built on the first call with `parent`; the same panel afterwards.
  QWidget* sidePanel(QWidget* parent);
  [[nodiscard]] int sidePanelWidth() const;
  void setStatusText(const QString& text);
  void setCategory(int category);
  void setSearchText(const QString& text);
  void setTagFilter(const QString& tag);
  void rebuild();
  // One rebuild on the next turn of the event loop, however often asked before it.
  void scheduleRebuild();

  // Actions on a card (row index as in the card list).
  void openAt(int row);
  [[nodiscard]] QStringList menuActionsAt(int row) const;
  void showMenuAt(int row, const QPoint& globalPos);
  void triggerAction(int row, const QString& label);
  void copyAt(int row);
  void forwardAt(int row);
  void editTagsAt(int row);
  void removeAt(int row);

  // Inspection of what is shown.
  [[nodiscard]] QString noticeText() const;
  [[nodiscard]] QStringList cardTexts() const;
  [[nodiscard]] QStringList tagFilterValues() const;
  [[nodiscard]] QStringList sideCategoryTexts() const;
  [[nodiscard]] QStringList sideIconTexts() const;
  [[nodiscard]] QStringList tabTexts() const;
  // Every row, made on the first call after a rebuild: for inspection. The page itself reads rows
  // one at a time (rowAt).
  [[nodiscard]] const QList<FavoriteRow>& rowList() const;
  [[nodiscard]] int rowCount() const { return rows_.size(); }
  [[nodiscard]] FavoriteRow rowAt(int row) const { return rows_.at(row); }
  [[nodiscard]] CardColumn* cardList() const { return cardList_; }
  [[nodiscard]] QLineEdit* searchEdit() const { return searchEdit_; }
  [[nodiscard]] QLineEdit* sideSearchEdit() const { return sideSearch_; }
  [[nodiscard]] int category() const { return category_; }
  [[nodiscard]] QString tagFilter() const { return tagFilter_; }
  [[nodiscard]] int rebuildCount() const { return rebuildCount_; }
  [[nodiscard]] bool hasSidePanel() const { return sidePanel_ != nullptr; }
  // The shown text view of a favourite; null when none is open.
  [[nodiscard]] QWidget* textView() const { return textView_; }

  // The card's thumbnail at `side`; null when the card has none. Given a `context`, a large picture
  // shows its placeholder icon now and `later` gets the picture once a worker decoded it.
  [[nodiscard]] QPixmap cardThumbnail(const FavoriteRow& row, int side, QObject* context = nullptr,
                                      std::function<void(const QPixmap&)> later = {}) const;
  // A card of `row`, made as a child of `parent` (the card list's viewport when none).
  [[nodiscard]] QFrame* createCard(const FavoriteRow& row, QWidget* parent = nullptr);
  // The height a card of `row` takes at the current card width, measured without building it.
  [[nodiscard]] int measuredCardHeight(const FavoriteRow& row);

  std::function<QString(const QString& convId)> convTitleResolver;
  std::function<QString(const QString& convId, const QString& userId)> senderNameResolver;
  std::function<QString()> myNameResolver;
  std::function<QString(const QString& fileId)> mediaResolver;
  // A file's kind icon (name, ratio, size); the file-page icon set lives above this area.
  std::function<QPixmap(const QString& fileName, qreal dpr, QSize size)> fileIconProvider;
  // Answer the questions instead of the boxes when set (tests).
  std::function<bool(const QString& question)> confirmHook;
  std::function<std::optional<QString>(const QString& current)> tagsPromptHook;

 signals:
  void newNoteRequested();
  void noteOpenRequested(qlonglong localId);
  void noteSendRequested(qlonglong localId);
  void notesWritten();
  void toNoteRequested(const QString& favoriteId);
  void forwardRequested(const pellumo::desktop::FavoriteItem& item);
  void mediaOpenRequested(const QString& fileId, const QString& name);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // Asks a question without a nested loop; `answer` runs with the reply unless the page is gone.
  void confirm(const QString& question, std::function<void()> onYes);
  void askTags(const QString& current, std::function<void(const QString&)> onText);
  void drawSideIcons();
  void drawNewNoteIcon();
  struct CardParts {
    QFrame* card = nullptr;
    QLabel* title = nullptr;
    ElidingLabel* sub = nullptr;
    QLabel* icon = nullptr;
    ElidingLabel* meta = nullptr;
    QLabel* time = nullptr;
    QLabel* thumb = nullptr;
  };
  [[nodiscard]] CardParts buildCard(bool withThumb, QWidget* parent);
  void fillCard(const CardParts& parts, const FavoriteRow& row, bool withThumb);
  [[nodiscard]] bool hasCardThumbnail(const FavoriteRow& row, int side) const;
  void ensureMeasureCard();
  // What a row not yet in view is taken to be high: the mean of the first few rows.
  [[nodiscard]] int estimatedCardHeight();
  void showTextView(const FavoriteItem& item);
  [[nodiscard]] int cardWidth() const;
  [[nodiscard]] bool darkMode() const;
  [[nodiscard]] QString authorOf(const FavoriteRow& row) const;

  Favorites* favorites_;
  const I18n& i18n_;
  NoteStore* noteStore_ = nullptr;
  QMetaObject::Connection writeFailedConnection_;
  FavoriteRowOrder rows_;
  mutable std::optional<QList<FavoriteRow>> rowList_;
  QString searchText_;
  QString tagFilter_;
  int category_ = kFavCategoryRecent;
  bool rebuildQueued_ = false;
  int rebuildCount_ = 0;
  QLineEdit* searchEdit_ = nullptr;
  QComboBox* tagCombo_ = nullptr;
  QButtonGroup* categoryTabs_ = nullptr;
  QToolButton* newNoteButton_ = nullptr;
  QWidget* headerBox_ = nullptr;
  QWidget* sideTitleBox_ = nullptr;
  QFrame* sideTitleLine_ = nullptr;
  QLabel* sideTitle_ = nullptr;
  QPointer<QWidget> sidePanel_;
  QLineEdit* sideSearch_ = nullptr;
  QListWidget* sideList_ = nullptr;
  CardColumn* cardList_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  EmptyHint* emptyHint_ = nullptr;
  QPointer<QWidget> textView_;
  // One hidden card, refilled to measure a row without building its card; rebuilt with the page's look.
  CardParts measure_;
};

}  // namespace pellumo::desktop
