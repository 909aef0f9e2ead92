// The small tool buttons beside the send button, with the rules that decide which of them a
// conversation offers. Sticker, red packet, transfer and history live in a hidden holder: they are
// reached through the "more" menu, which lists those that are not hidden.
#pragma once

#include <QObject>

#include "desktop/chat/composer/composer_tool_rules.h"

class QHBoxLayout;
class QMenu;
class QPushButton;
class QWidget;

namespace pellumo::desktop {

class I18n;

class ComposerToolbar : public QObject {
  Q_OBJECT

 public:
  // Buttons are created as children of `card`; `layout` is the "composerToolbar" row to add.
  ComposerToolbar(const I18n& i18n, QWidget* card);

  [[nodiscard]] QHBoxLayout* layout() const { return layout_; }

  // Applies the rules for the given inputs, then the "more" button's rule.
  void update(const ComposerToolInputs& inputs);
  // Shown exactly when one of sticker, red packet, transfer and history is not hidden.
  void updateMoreButton();
  // The "more" menu of the hidden tools, built now; triggering an item clicks the tool. Not shown.
  [[nodiscard]] QMenu* buildMoreMenu(QWidget* menuParent) const;
  void setCaptureShortcutText(const QString& text);

  QPushButton* emoji = nullptr;
  QPushButton* favorite = nullptr;
  QPushButton* file = nullptr;
  QPushButton* capture = nullptr;
  QPushButton* captureDropdown = nullptr;
  QPushButton* voiceInput = nullptr;
  QPushButton* redPacket = nullptr;
  QPushButton* transfer = nullptr;
  QPushButton* sticker = nullptr;
  QPushButton* history = nullptr;
  QPushButton* voiceCall = nullptr;
  QPushButton* videoCall = nullptr;
  QPushButton* more = nullptr;
  QPushButton* voiceMessage = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The tools' spacing: the full one when the card is wide enough for it, a tighter one otherwise.
  void fitSpacing();
  void setToolSpacing(int spacing);
  QPushButton* makeButton(QWidget* parent, int icon, int size, const QString& text, bool asName);

  const I18n* i18n_;
  QWidget* card_ = nullptr;
  QWidget* holder_ = nullptr;
  QHBoxLayout* layout_ = nullptr;
};

}  // namespace pellumo::desktop
