#include "desktop/chat/composer/composer_toolbar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"

namespace pellumo::desktop {
namespace {

const QString kSidePadding = QStringLiteral("padding-left: 3px; padding-right: 1px;");

struct HiddenTool {
  QPushButton* button;
  int icon;
};

}  // namespace

ComposerToolbar::ComposerToolbar(const I18n& i18n, QWidget* card) : QObject(card), i18n_(&i18n) {
  auto tr = [&i18n](const char* key) { return i18n.tr(QString::fromLatin1(key)); };
  emoji = makeButton(card, 13, 20, tr("chat.send_emoji"), true);
  emoji->show();
  favorite = makeButton(card, 68, 20, tr("chat.send_favorite"), true);
  favorite->setStyleSheet(kSidePadding);
  file = makeButton(card, 10, 20, tr("chat.send_file"), true);
  file->setStyleSheet(kSidePadding);
  file->show();
  capture = makeButton(card, 15, 20, tr("chat.capture"), true);
  capture->setContextMenuPolicy(Qt::CustomContextMenu);
  captureDropdown = makeButton(card, 50, 11, tr("chat.capture_hidden_window"), true);
  captureDropdown->setProperty("narrow", true);
  voiceInput = makeButton(card, 17, 20, tr("chat.voice_input_tip"), false);
  voiceInput->setAccessibleName(tr("chat.voice_input"));
  voiceInput->setCheckable(true);

  holder_ = new QWidget(card);
  holder_->hide();
  redPacket = makeButton(holder_, 18, 20, tr("coin.red_packet_title"), false);
  transfer = makeButton(holder_, 19, 20, tr("coin.transfer_title"), false);
  sticker = makeButton(holder_, 14, 20, tr("sticker.title"), false);
  history = makeButton(holder_, 20, 20, tr("chat.history"), false);

  voiceCall = makeButton(card, 55, 20, tr("call.voice"), false);
  videoCall = makeButton(card, 56, 20, tr("call.video"), false);
  more = makeButton(card, 64, 20, tr("chat.more"), false);
  voiceMessage = makeButton(card, 47, 20, tr("chat.voice_record"), true);

  layout_ = new QHBoxLayout;
  layout_->setObjectName(QStringLiteral("composerToolbar"));
  layout_->setContentsMargins(2, 0, 0, 0);
  layout_->setSpacing(8);
  layout_->addWidget(emoji);
  layout_->addWidget(favorite);
  layout_->addWidget(file);
  layout_->addWidget(capture);
  layout_->addSpacing(-8);
  layout_->addWidget(captureDropdown);
  layout_->addWidget(voiceInput);
  layout_->addWidget(more);
  layout_->addStretch(1);
  layout_->addWidget(voiceCall);
  layout_->addWidget(videoCall);
  layout_->addWidget(voiceMessage);
}

QPushButton* ComposerToolbar::makeButton(QWidget* parent, int icon, int size, const QString& text, bool asName) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QStringLiteral("attachButton"));
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  setButtonLineIcon(button, icon, size);
  button->setToolTip(text);
  if (asName) button->setAccessibleName(text);
  button->setProperty("lineIcon", icon);
  button->hide();
  return button;
}

void ComposerToolbar::update(const ComposerToolInputs& inputs) {
  const ComposerToolVisibility v = composerToolVisibility(inputs);
  redPacket->setVisible(v.redPacket);
  transfer->setVisible(v.transfer);
  sticker->setVisible(v.sticker);
  voiceCall->setVisible(v.voiceCall);
  videoCall->setVisible(v.videoCall);
  updateMoreButton();
}

void ComposerToolbar::updateMoreButton() {
  const bool any = !sticker->isHidden() || !redPacket->isHidden() || !transfer->isHidden() || !history->isHidden();
  more->setVisible(any);
}

QMenu* ComposerToolbar::buildMoreMenu(QWidget* menuParent) const {
  auto* menu = new QMenu(menuParent);
  menu->setObjectName(QStringLiteral("chatMoreMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const QColor color = menuParent->palette().color(QPalette::WindowText);
  const qreal dpr = menuParent->devicePixelRatioF();
  for (const HiddenTool& tool : {HiddenTool{sticker, 14}, HiddenTool{redPacket, 18}, HiddenTool{transfer, 19},
                                 HiddenTool{history, 20}}) {
    if (tool.button->isHidden()) continue;
    QAction* action = menu->addAction(QIcon(renderLineIcon(tool.icon, 20, color, dpr, false)), tool.button->toolTip());
    QPushButton* target = tool.button;
    connect(action, &QAction::triggered, target, &QPushButton::click);
  }
  return menu;
}

void ComposerToolbar::setCaptureShortcutText(const QString& text) {
  capture->setToolTip(text);
  capture->setAccessibleName(text);
}

}  // namespace pellumo::desktop
