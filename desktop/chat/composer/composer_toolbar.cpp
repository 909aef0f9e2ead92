/*
 * Builds the row of tool buttons on a card and keeps it fitting. update() turns the tool rules
 * into hidden flags on the buttons, and those flags alone drive the "more" button and its menu.
 * Separately, the card's resize and layout events lead through fitSpacing() to setToolSpacing(),
 * which picks full or tight spacing. The row must be added to a parent layout before any fitting
 * happens.
 */
#include "desktop/chat/composer/composer_toolbar.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include <algorithm>

#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"

namespace pellumo::desktop {
namespace {

const QString kSidePadding = QStringLiteral("padding-left: 3px; padding-right: 1px;");
constexpr int kSpacing = 8;
// A narrow chat keeps every tool and the send button by drawing the tools closer together.
constexpr int kTightSpacing = 2;

// Pairs a held button with the icon drawn for its menu entry.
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

  // These four stay out of the row. Their parent is never shown here, so isVisible() would be
  // false for them whatever the rules say; the code reads isHidden(), each button's own flag.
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
  layout_->setSpacing(kSpacing);
  layout_->addWidget(emoji);
  layout_->addWidget(favorite);
  layout_->addWidget(file);
  layout_->addWidget(capture);
  // The drop-down hugs the capture button.
  layout_->addSpacing(-kSpacing);
  layout_->addWidget(captureDropdown);
  layout_->addWidget(voiceInput);
  layout_->addWidget(more);
  layout_->addStretch(1);
  layout_->addWidget(voiceCall);
  layout_->addWidget(videoCall);
  layout_->addWidget(voiceMessage);
  card_ = card;
  // Installed last, when the layout and card_ that the filter uses are set.
  card->installEventFilter(this);
}

bool ComposerToolbar::eventFilter(QObject* watched, QEvent* event) {
  // A tool shown or hidden changes the width needed without resizing the card, so layout requests
  // count too. The event itself still goes on to the card.
  if (watched == card_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) fitSpacing();
  return QObject::eventFilter(watched, event);
}

void ComposerToolbar::setToolSpacing(int spacing) {
  // A new spacing causes another layout request, which comes back here; stopping when nothing
  // changes ends that loop.
  if (layout_->spacing() == spacing) return;
  layout_->setSpacing(spacing);
  // The spacer just before the drop-down must be the exact negative of the spacing, or the
  // drop-down would drift from the capture button or overlap it.
  if (QSpacerItem* hug = layout_->itemAt(layout_->indexOf(captureDropdown) - 1)->spacerItem())
    hug->changeSize(-spacing, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  // Changing a spacer's size does not tell the layout, so its cached sizes are dropped by hand.
  layout_->invalidate();
}

// The send row needs the tools at full spacing, the row's other items (the send button) and the
// margins around them; the card's width is the room. Worked out without trying the spacing, which
// would ask for another layout pass each time.
void ComposerToolbar::fitSpacing() {
  // Null until the toolbar row is nested in another layout; there is nothing to measure before
  // that.
  auto* row = qobject_cast<QLayout*>(layout_->parent());
  QLayout* cardLayout = card_->layout();
  if (row == nullptr || cardLayout == nullptr) return;
  int tools = 0;
  // Spacers and the stretch count as empty, as do hidden buttons, so this counts shown tools only.
  for (int i = 0; i < layout_->count(); ++i) tools += layout_->itemAt(i)->isEmpty() ? 0 : 1;
  // Spacing lies between shown tools; the hug before the drop-down takes one of it back.
  const int gaps = std::max(0, tools - 2);
  int need = row->contentsMargins().left() + row->contentsMargins().right();
  int shown = 0;
  for (int i = 0; i < row->count(); ++i) {
    QLayoutItem* item = row->itemAt(i);
    if (item->isEmpty()) continue;
    // The minimum width reflects the current spacing, so it is converted to full spacing. With six
    // tools shown there are 4 gaps: at spacing 2 the correction is (8 - 2) * 4 = 24 px, at 8 it is
    // 0. Both states thus give the same need, and the choice does not flip back and forth.
    need += item == layout_ ? layout_->minimumSize().width() + (kSpacing - layout_->spacing()) * gaps
                            : item->minimumSize().width();
    ++shown;
  }
  need += std::max(0, shown - 1) * row->spacing();
  const int room = card_->contentsRect().width() - cardLayout->contentsMargins().left() - cardLayout->contentsMargins().right();
  setToolSpacing(need > room ? kTightSpacing : kSpacing);
}

// With asName false the accessible name is left for the caller to set, as voiceInput does, or
// stays unset.
QPushButton* ComposerToolbar::makeButton(QWidget* parent, int icon, int size, const QString& text, bool asName) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QStringLiteral("attachButton"));
  button->setFlat(true);
  // Clicking a tool leaves the keyboard focus where it was.
  button->setFocusPolicy(Qt::NoFocus);
  setButtonLineIcon(button, icon, size);
  button->setToolTip(text);
  if (asName) button->setAccessibleName(text);
  button->setProperty("lineIcon", icon);
  // An explicit hide keeps the button hidden when its parent is shown; each tool appears only once
  // someone shows it.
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
  // Runs last because it reads the flags set above. History is not among them: its flag stays as
  // it was.
  updateMoreButton();
}

void ComposerToolbar::updateMoreButton() {
  const bool any = !sticker->isHidden() || !redPacket->isHidden() || !transfer->isHidden() || !history->isHidden();
  more->setVisible(any);
}

QMenu* ComposerToolbar::buildMoreMenu(QWidget* menuParent) const {
  auto* menu = new QMenu(menuParent);
  menu->setObjectName(QStringLiteral("chatMoreMenu"));
  // The menu deletes itself on closing, so a caller must not keep the pointer past that.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const QColor color = menuParent->palette().color(QPalette::WindowText);
  const qreal dpr = menuParent->devicePixelRatioF();
  for (const HiddenTool& tool : {HiddenTool{sticker, 14}, HiddenTool{redPacket, 18}, HiddenTool{transfer, 19},
                                 HiddenTool{history, 20}}) {
    if (tool.button->isHidden()) continue;
    QAction* action = menu->addAction(QIcon(renderLineIcon(tool.icon, 20, color, dpr, false)), tool.button->toolTip());
    QPushButton* target = tool.button;
    // click() works on a hidden button but does nothing on a disabled one. With the tool as
    // context, the connection ends when the tool is destroyed.
    connect(action, &QAction::triggered, target, &QPushButton::click);
  }
  return menu;
}

void ComposerToolbar::setCaptureShortcutText(const QString& text) {
  capture->setToolTip(text);
  capture->setAccessibleName(text);
}

}  // namespace pellumo::desktop
