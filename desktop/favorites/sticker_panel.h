// The popup from which the user sends a sticker: the saved stickers of the account and the official
// stickers of the active sticker pack, in tabs. A saved sticker's menu moves it to the front or
// removes it. Picking emits a signal and closes the panel; the receiver sends. Lists of any length:
// the grid makes buttons for the rows in view, the tab strip for the tabs in view, and the panel
// fits the window it opens over.
#pragma once

#include <QFrame>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

#include "desktop/favorites/sticker.h"
#include "desktop/remote/hot_resources.h"

class QGridLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace pellumo::desktop {

class I18n;
class Stickers;

class StickerPanel : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kColumns = 6;
  static constexpr int kButtonSize = 72;
  static constexpr int kThumbSize = 64;
  static constexpr int kRowHeight = 76;
  static constexpr int kGridWidth = 464;
  static constexpr int kMaxGridHeight = 304;

  using LocalPath = std::function<QString(const QString& fileId)>;

  StickerPanel(Stickers* stickers, LocalPath localStickerPath, const I18n& i18n, QWidget* parent);
  ~StickerPanel() override;

  // The official stickers for every later panel.
  static void setOfficialCatalog(const ActiveStickerPack& pack);

  void popupAbove(QWidget* anchor);
  // -1 or an index outside the groups: the saved stickers.
  void selectTab(int index);
  void pickSaved(int index);
  void pickOfficial(int index);
  void refresh();
  void showMenu(const Sticker& sticker, const QPoint& globalPos);

  [[nodiscard]] QString titleText() const;
  // The empty hint's text while it shows, else empty.
  [[nodiscard]] QString emptyText() const;
  [[nodiscard]] int currentTab() const { return tab_; }
  [[nodiscard]] int shownCount() const { return shown_; }
  [[nodiscard]] QScrollArea* scrollArea() const { return scroll_; }
  // The tab strip; null without official stickers.
  [[nodiscard]] QScrollArea* tabStrip() const { return tabStrip_; }
  // The tab buttons made (those in view of the strip and a few more), in tab order.
  [[nodiscard]] QList<QToolButton*> tabButtons() const;
  // The sticker buttons made (those of the rows in view and a few more), in grid order.
  [[nodiscard]] QList<QToolButton*> stickerButtons() const;
  // Runs instead of the modal menu when set (tests): gets the menu's actions.
  std::function<void(const QList<QAction*>& actions)> menuRunner;

 signals:
  void picked(const pellumo::desktop::Sticker& sticker);
  void officialPicked(const QString& path, const QString& mime, int width, int height);
  void failed(int code);

 private:
  // The buttons of the rows in view (and one row on either side); the others go.
  void fillVisible();
  [[nodiscard]] QToolButton* makeCell(int index, QWidget* body);
  // The tab buttons in view of the strip (and one on either side).
  void fillTabs();
  [[nodiscard]] QToolButton* makeGroupTab(int index, QWidget* body);
  void clearCells();
  // The grid's height for the shown count, no higher than the room the window gives.
  [[nodiscard]] int gridHeight() const;

  Stickers* stickers_;
  LocalPath localStickerPath_;
  const I18n& i18n_;
  QLabel* title_ = nullptr;
  QLabel* emptyHint_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QScrollArea* tabStrip_ = nullptr;
  QToolButton* savedTab_ = nullptr;
  QMap<int, QToolButton*> groupTabs_;
  QMap<int, QToolButton*> cells_;
  // What the grid shows: the saved stickers as listed at the last refresh.
  QList<Sticker> saved_;
  int tab_ = -1;
  int shown_ = 0;
  // The grid's height when the window has less room than kMaxGridHeight; 0 without a limit.
  int roomForGrid_ = 0;
};

// A 72-pixel sticker button: the picture scaled into 64 pixels, else the fallback text.
[[nodiscard]] QToolButton* makeStickerButton(QWidget* parent, const QString& path, const QString& fallback);

}  // namespace pellumo::desktop
