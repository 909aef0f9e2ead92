/*
 * Shows the card as a widget and can paint it again as a separate picture for saving. The setters
 * store the profile, QR text or style and end in refresh, which redraws the avatar, the code and
 * the menu icon at the current device pixel ratio. Show, screen change and paint events also lead
 * there, so the pictures follow the ratio. The chosen style is kept in QSettings and read back on
 * construction. The translations are held by reference and must outlive the card.
 */
#include "desktop/capture/my_qr_card.h"

#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "desktop/capture/capture_save.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/languages.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/reading_direction.h"

namespace pellumo::desktop {

namespace {

const QString kStyleKey = QStringLiteral("qr/style");
const QString kLabelSheet = QStringLiteral("color: %1; background: transparent;");
constexpr int kAvatarSide = 48;
// Narrow enough for the profile page's card in the main window's smallest size.
constexpr int kShownCardWidth = 288;
constexpr int kShownCardMargin = 24;
// 288 less two margins of 24 leaves 240 logical pixels for the code, the same width the hint is
// measured for.
constexpr int kCodeSide = kShownCardWidth - 2 * kShownCardMargin;
const QColor kInk(0x1a, 0x1a, 0x1a);

}  // namespace

MyQrCard::MyQrCard(const I18n& i18n, QWidget* parent)
    : QWidget(parent), i18n_(i18n), style_(qrCardStyle(QSettings().value(kStyleKey).toString())) {
  setObjectName(QStringLiteral("myQrCard"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#myQrCard { background: white; border-radius: %1px; }").arg(12));
  setFixedWidth(kShownCardWidth);
  setLayoutDirection(isRtlLanguage(i18n) ? Qt::RightToLeft : Qt::LeftToRight);

  avatarLabel_ = new QLabel(this);
  avatarLabel_->setFixedSize(kAvatarSide, kAvatarSide);
  // The card's width is fixed: a long name ends in "…".
  nameLabel_ = new ElidingLabel(this);
  nameLabel_->setObjectName(QStringLiteral("myQrName"));
  QFont nameFont = nameLabel_->font();
  nameFont.setPixelSize(17);
  nameFont.setWeight(QFont::Bold);
  nameLabel_->setFont(nameFont);
  nameLabel_->setStyleSheet(kLabelSheet.arg(QStringLiteral("#1a1a1a")));
  alignToLeadingEdge(nameLabel_);
  regionLabel_ = new QLabel(this);
  regionLabel_->setObjectName(QStringLiteral("myQrRegion"));
  regionLabel_->setTextFormat(Qt::PlainText);
  regionLabel_->setStyleSheet(kLabelSheet.arg(QStringLiteral("#646973")));
  // Hidden until setProfile brings a region that is not blank.
  regionLabel_->hide();

  more_ = new QToolButton(this);
  more_->setObjectName(QStringLiteral("myQrMore"));
  more_->setAutoRaise(true);
  more_->setIcon(QIcon(renderLineIcon(49, 20, kInk, devicePixelRatioF(), false)));
  more_->setToolTip(i18n.tr(QStringLiteral("chat.more")));
  // A click opens the menu at once; the style sheet below removes the arrow Qt would add beside
  // the icon.
  more_->setPopupMode(QToolButton::InstantPopup);
  more_->setStyleSheet(QStringLiteral(
      "QToolButton { border: none; background: transparent; }QToolButton::menu-indicator { image: none; width: 0px; }"));
  // QToolButton::setMenu does not take ownership, so the button is made the menu's parent.
  menu_ = new QMenu(more_);
  styleMenu_ = menu_->addMenu(i18n.tr(QStringLiteral("qr.change_style")));
  auto* group = new QActionGroup(styleMenu_);
  group->setExclusive(true);
  for (const QrCardStyle& style : qrCardStyles()) {
    QAction* action = styleMenu_->addAction(i18n.tr(style.nameKey));
    action->setCheckable(true);
    action->setData(style.key);
    action->setChecked(style.key == style_.key);
    group->addAction(action);
    // The lambda holds its own copy of the key, as it runs long after this loop has ended.
    const QString key = style.key;
    connect(action, &QAction::triggered, this, [this, key] { setStyle(key); });
  }
  connect(menu_->addAction(i18n.tr(QStringLiteral("qr.save_image"))), &QAction::triggered, this,
          [this] { saveImage(); });
  more_->setMenu(menu_);

  codeLabel_ = new QLabel(this);
  codeLabel_->setObjectName(QStringLiteral("myQrCode"));
  codeLabel_->setFixedSize(kCodeSide, kCodeSide);
  auto* hint = new QLabel(i18n.tr(QStringLiteral("qr.card_hint")), this);
  hint->setTextFormat(Qt::PlainText);
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);
  hint->setStyleSheet(kLabelSheet.arg(QStringLiteral("#646973")));
  // The style sheet must be applied before measuring, or the height would be worked out from an
  // unpolished label. The minimum height then keeps room for all wrapped lines.
  hint->ensurePolished();
  hint->setMinimumHeight(hint->heightForWidth(kCodeSide));

  auto* names = new QVBoxLayout;
  names->setSpacing(4);
  names->addWidget(nameLabel_);
  names->addWidget(regionLabel_);
  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  header->addWidget(avatarLabel_);
  header->addLayout(names, 1);
  header->setAlignment(names, Qt::AlignVCenter);
  header->addWidget(more_, 0, Qt::AlignTop);
  auto* card = new QVBoxLayout(this);
  card->setContentsMargins(kShownCardMargin, kShownCardMargin, kShownCardMargin, kShownCardMargin);
  card->setSpacing(16);
  card->addLayout(header);
  card->addWidget(codeLabel_, 0, Qt::AlignHCenter);
  card->addWidget(hint);
  // Draws the first pictures from an empty name and QR text, so the labels are filled before any
  // setter runs.
  refresh();
}

void MyQrCard::setProfile(const QString& name, const QImage& avatar, const QString& region) {
  name_ = name;
  nameLabel_->setFullText(name);
  // A region of spaces alone becomes empty and hides its label.
  region_ = region.trimmed();
  regionLabel_->setText(region_);
  regionLabel_->setVisible(!region_.isEmpty());
  avatar_ = avatar;
  refresh();
}

void MyQrCard::setQrText(const QString& text) {
  qrText_ = text;
  refresh();
}

void MyQrCard::setStyle(const QString& key) {
  // What is stored and compared below is the key of the style found, not the argument, so the
  // setting and the check mark agree with what is drawn.
  style_ = qrCardStyle(key);
  QSettings().setValue(kStyleKey, style_.key);
  // setChecked does not emit triggered, so ticking the actions here does not call setStyle again.
  for (QAction* action : styleMenu_->actions()) action->setChecked(action->data().toString() == style_.key);
  refresh();
}

// The letter picture takes a colour from the style, so a change of style can alter the avatar too.
// An empty name is replaced by a fixed word, so there is a letter to draw.
QImage MyQrCard::avatarOrLetter() const {
  if (!avatar_.isNull()) return avatar_;
  return renderLetterAvatar(name_.isEmpty() ? QStringLiteral("Pellumo") : name_,
                            style_.from, 120);
}

void MyQrCard::refresh() {
  const qreal dpr = devicePixelRatioF();
  // Recorded so that paintEvent can tell when the pictures no longer match the screen.
  drawnRatio_ = dpr;
  const QImage face = avatarOrLetter();
  // Device pixels for a 48-pixel side: 60 at ratio 1.25, 72 at 1.5.
  const int side = static_cast<int>(std::lround(kAvatarSide * dpr));
  QPixmap avatar(side, side);
  // With the ratio set, the painter below works in logical units, hence kAvatarSide and not
  // `side`.
  avatar.setDevicePixelRatio(dpr);
  avatar.fill(Qt::transparent);
  {
    // The painter lives in its own scope so that it has finished before the label takes the
    // pixmap.
    QPainter painter(&avatar);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, kAvatarSide, kAvatarSide), 6, 6);
    painter.setClipPath(clip);
    painter.drawImage(QRectF(0, 0, kAvatarSide, kAvatarSide), face);
  }
  avatarLabel_->setPixmap(avatar);
  const QrMatrix matrix = cardQrMatrix(qrText_);
  // Rounded down so that the code does not outgrow its label: 300 device pixels at ratio 1.25.
  // Without a matrix there is no code to put the face on, so a null image is passed.
  QPixmap code = QPixmap::fromImage(renderStyledQr(matrix, static_cast<int>(std::floor(kCodeSide * dpr)), style_,
                                                   matrix.size == 0 ? QImage() : face));
  code.setDevicePixelRatio(dpr);
  codeLabel_->setPixmap(code);
  more_->setIcon(QIcon(renderLineIcon(49, 20, kInk, dpr, false)));
}

// Builds the picture from the stored values instead of grabbing the widget, so the menu button
// stays out of it and the screen's ratio is not passed on.
QImage MyQrCard::renderCardImage() const {
  QrCardContent content;
  content.name = name_;
  content.region = region_;
  content.hint = i18n_.tr(QStringLiteral("qr.card_hint"));
  content.brand = i18n_.tr(QStringLiteral("qr.brand"));
  content.avatar = avatarOrLetter();
  content.matrix = cardQrMatrix(qrText_);
  content.style = style_;
  content.rtl = isRtlLanguage(i18n_);
  return paintCardImage(content);
}

// False means no QR text, a cancelled dialog, a card destroyed meanwhile or a failed write. The
// signal is sent just for the last of these and for success.
bool MyQrCard::saveImage() {
  if (qrText_.isEmpty()) return false;
  const QString suggested = existingStandardFolder(QStandardPaths::PicturesLocation) + QStringLiteral("/Tessavo_qr_") +
                            style_.key + QStringLiteral(".png");
  // The dialog may run an event loop in which the card is deleted; `self` is tested before any
  // member is used again.
  QPointer<MyQrCard> self(this);
  const QString path =
      askSavePath(this, i18n_.tr(QStringLiteral("qr.save_image")), suggested, QStringLiteral("PNG (*.png)"));
  if (!self || path.isEmpty()) return false;
  const bool ok = writePngReplacing(renderCardImage(), path);
  emit saved(ok);
  return ok;
}

void MyQrCard::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Qt 6.4 sends no ratio event; a screen change is the nearest sign.
  if (event->type() == QEvent::ScreenChangeInternal) refresh();
}

bool MyQrCard::event(QEvent* event) {
  // The ratio may have changed while the card was hidden.
  if (event->type() == QEvent::Show) refresh();
  return QWidget::event(event);
}

void MyQrCard::paintEvent(QPaintEvent* event) {
  // Catches a ratio change that came with no event. refresh stores the new ratio, so the next
  // paint finds them equal and does not redraw again.
  if (!qFuzzyCompare(devicePixelRatioF(), drawnRatio_)) refresh();
  QWidget::paintEvent(event);
}

}  // namespace pellumo::desktop
