// The chat composer's emoji popup: recently used emoji, the panel's 113 emoji, a keyword search over
// a built-in multilingual table and, when the composer allows stickers, a way to the sticker panel.
// It paints its own soft shadow around a rounded card where a compositor can blend it (else it is
// the card alone, opaque and square), closes after every pick and is then deleted.
#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;

namespace pellumo::desktop {

class I18n;

class EmojiPanel : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kPanelSize = 514;
  static constexpr int kShadowMargin = 24;
  static constexpr int kAnchorOverlap = 16;
  static constexpr int kRecentLimit = 16;

  EmojiPanel(const I18n& i18n, QWidget* parent, bool withStickers);
  ~EmojiPanel() override;

  // Places the panel above the anchor (below when there is no room), clamped to its screen.
  void popup(QWidget* anchor);
  // Every emoji button's action: remembers the emoji, announces it and closes the panel.
  void pick(const QString& emoji);

  // The panel position for an anchor rectangle on a screen's available area (empty: no screen);
  // `size` gets the panel's size there.
  [[nodiscard]] static QPoint placement(const QRect& anchor, const QRect& available, QSize* size);

  // Inspection.
  [[nodiscard]] QLineEdit* searchField() const { return search_; }
  [[nodiscard]] QToolButton* searchButton() const { return searchButton_; }
  [[nodiscard]] QToolButton* categoryButton() const { return currentButton_; }
  [[nodiscard]] QToolButton* stickersButton() const { return stickersButton_; }
  [[nodiscard]] QWidget* mainGrid() const { return mainBody_; }
  [[nodiscard]] QScrollArea* resultsArea() const { return results_; }
  // The texts of the current results (emoji, or the no-result text).
  [[nodiscard]] QStringList resultTexts() const;
  // Whether the panel draws its soft shadow around the card: only where a compositor blends it with
  // what lies under the panel. Without, the panel is the opaque card alone.
  [[nodiscard]] bool hasShadow() const { return shadow_; }

 signals:
  void picked(const QString& emoji);
  void stickersRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void setSearchMode(bool on);
  void rebuildResults(const QString& text);

  const I18n& i18n_;
  QStringList recent_;
  QPointer<QWidget> anchor_;
  QPointer<QWidget> focusBefore_;
  QWidget* mainBody_ = nullptr;
  QScrollArea* mainArea_ = nullptr;
  QLineEdit* search_ = nullptr;
  QScrollArea* results_ = nullptr;
  QGridLayout* resultsGrid_ = nullptr;
  QList<QToolButton*> resultButtons_;  // one per panel emoji, in panel order
  QLabel* noResult_ = nullptr;
  QToolButton* searchButton_ = nullptr;
  QToolButton* currentButton_ = nullptr;
  QToolButton* stickersButton_ = nullptr;
  bool shadow_ = true;
};

// The panel's 113 emoji in display order, built once per process.
[[nodiscard]] const QStringList& panelEmojis();
// The panel emoji that match the query in the language's keywords ("zh-CN" for a language without
// its own); an empty query gives all of them.
[[nodiscard]] QStringList searchEmoji(const QString& query, const QString& language);
// The stored recent list ("chat/recent_emoji"), at most 16 entries.
[[nodiscard]] QStringList loadRecentEmojis();
// Moves the emoji to the front of the stored recent list.
void saveRecentEmoji(const QString& emoji);
// One button per emoji, ten to a row from `firstRow`; returns the rows used.
int addEmojiButtons(EmojiPanel* panel, QGridLayout* grid, const QStringList& emojis, int firstRow);

}  // namespace pellumo::desktop
