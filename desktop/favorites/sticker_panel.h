// The popup from which the user sends a sticker: the saved stickers of the account and the official
// stickers of the active sticker pack, in tabs. A saved sticker's menu moves it to the front or
// removes it. Picking emits a signal and closes the panel; the receiver sends.
#pragma once

#include <QFrame>
#include <QList>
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
  [[nodiscard]] QList<QToolButton*> tabButtons() const;
  // The sticker buttons in grid order.
  [[nodiscard]] QList<QToolButton*> stickerButtons() const;
  // Runs instead of the modal menu when set (tests): gets the menu's actions.
  std::function<void(const QList<QAction*>& actions)> menuRunner;

 signals:
  void picked(const pellumo::desktop::Sticker& sticker);
  void officialPicked(const QString& path, const QString& mime, int width, int height);
  void failed(int code);

 private:
  void fillSaved();
  void fillOfficial(const StickerGroup& group, const QString& folder);

  Stickers* stickers_;
  LocalPath localStickerPath_;
  const I18n& i18n_;
  QGridLayout* grid_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* emptyHint_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QToolButton* savedTab_ = nullptr;
  QList<QToolButton*> groupTabs_;
  int tab_ = -1;
  int shown_ = 0;
};

// A 72-pixel sticker button: the picture scaled into 64 pixels, else the fallback text.
[[nodiscard]] QToolButton* makeStickerButton(QWidget* parent, const QString& path, const QString& fallback);

}  // namespace pellumo::desktop
