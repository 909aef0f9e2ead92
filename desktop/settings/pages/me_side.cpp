#include "desktop/settings/pages/me_side.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTextLayout>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/directory/avatar_binding.h"
#include "desktop/directory/my_profile.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/overlay_scroll_bar.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/rounded_menu_delegate.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

constexpr int kWideWidth = 220;
constexpr int kWideAvatar = 56;
constexpr int kNarrowAvatar = 48;
constexpr int kQrIcon = 48;
constexpr int kDotIcon = 30;

struct MenuRow {
  const char* key;
  int section;
};

// Groups of rows; a separator row stands between neighbouring groups.
const std::initializer_list<std::initializer_list<MenuRow>> kMenu = {
    {{"me.profile", 0}},
    {{"me.favorites", 7}, {"me.moments", -4}, {"remind.notify_title", -3}, {"wallet.title", 5}, {"vip.title", 8}},
    {{"me.security", 6}, {"me.privacy", 1}, {"me.devices", 2}, {"me.general", 3}, {"me.about", 9}},
    {{"me.switch_account", -2}},
    {{"settings.logout", -1}},
};

// Whether the text shows whole in `lines` lines of this width, broken between words.
// Whether the label, wrapping as a label does (at spaces and after hyphens), shows the whole text in
// at most `lines` lines of `width`, no line wider than that.
bool fitsInLines(const QString& text, const QFont& font, int width, int lines) {
  if (width <= 0) return false;
  QTextLayout layout(previewLine(text), font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  bool fits = true;
  int count = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (++count > lines || line.naturalTextWidth() > width) {
      fits = false;
      break;
    }
  }
  layout.endLayout();
  return fits;
}

QLabel* sideLabel(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

}  // namespace

MeSide::MeSide(MyProfile* profile, const I18n& i18n, QWidget* parent) : QWidget(parent), profile_(profile), i18n_(i18n) {
  setObjectName(QStringLiteral("contactList"));
  setAttribute(Qt::WA_StyledBackground);

  avatar_ = sideLabel("contactAvatar", this);
  avatar_->setFixedSize(kWideAvatar, kWideAvatar);
  avatar_->setAlignment(Qt::AlignCenter);
  nameLabel_ = sideLabel("contactName", this);
  nameLabel_->setWordWrap(true);
  vipBadge_ = sideLabel("vipBadge", this);
  vipBadge_->setText(i18n_.tr(QStringLiteral("vip.badge")));
  vipBadge_->hide();
  subLabel_ = sideLabel("contactSub", this);
  // The ID shows whole: it wraps where the column is narrow rather than end in "…", inside an ID
  // too long for the column as well (a word wider than its label breaks anywhere).
  subLabel_->setWordWrap(true);
  for (QLabel* label : {nameLabel_, subLabel_}) {
    label->setMinimumWidth(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->installEventFilter(this);
    alignToLeadingEdge(label);
  }

  qrButton_ = new QToolButton(this);
  qrButton_->setObjectName(QStringLiteral("meQrButton"));
  qrButton_->setAutoRaise(true);
  qrButton_->setCursor(Qt::PointingHandCursor);
  qrButton_->setToolTip(i18n_.tr(QStringLiteral("me.qrcode")));
  qrButton_->setAccessibleName(i18n_.tr(QStringLiteral("me.qrcode")));
  setButtonLineIcon(qrButton_, kQrIcon, 18, QColor());
  // The code shows on the profile page: in a window narrow enough for one pane, that page comes up.
  qrButton_->setProperty("opensMainPage", true);
  connect(qrButton_, &QToolButton::clicked, this, &MeSide::qrCodeRequested);
  chevron_ = sideLabel("contactSub", this);
  // Points the way the page reads.
  setChevronText(chevron_, Chevron::Forward);

  // The badge under the ID, so that the name has the column's whole width.
  auto* textColumn = new QVBoxLayout;
  textColumn->addWidget(nameLabel_);
  textColumn->addWidget(subLabel_);
  textColumn->addWidget(vipBadge_, 0, Qt::AlignLeading);

  cardLayout_ = new QHBoxLayout;
  // Tight: the name, the badge and the id share what the avatar and the QR button leave of a narrow column.
  setLeadingMargins(cardLayout_, this, 16, 16, 6, 16);
  cardLayout_->setSpacing(12);
  cardLayout_->addWidget(avatar_, 0);
  cardLayout_->addLayout(textColumn, 1);
  cardLayout_->addWidget(qrButton_);
  cardLayout_->addWidget(chevron_);

  menu_ = new QListWidget(this);
  menu_->setObjectName(QStringLiteral("conversationList"));
  menu_->setProperty("groupedMenu", true);
  if (OverlayScrollBar* bar = installOverlayScrollBar(menu_, 64)) {
    bar->setObjectName(QStringLiteral("meMenuOverlayScrollBar"));
    bar->setAutoHide(true);
  }
  new RoundedMenuDelegate(menu_);
  buildMenu();
  menu_->viewport()->installEventFilter(this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(cardLayout_, 0);
  column->addWidget(menu_, 1);

  applyLogoutColour();
  connect(menu_, &QListWidget::currentRowChanged, this, &MeSide::onRowChanged);
  if (profile_) connect(profile_, &MyProfile::changed, this, &MeSide::refreshCard);
  refreshCard();
}

void MeSide::buildMenu() {
  bool first = true;
  for (const auto& group : kMenu) {
    if (!first) {
      auto* separator = new QListWidgetItem(menu_);
      separator->setFlags(Qt::NoItemFlags);
      separator->setSizeHint(QSize(0, 10));
      separator->setData(kSectionRole, kSeparatorSection);
    }
    first = false;
    for (const MenuRow& row : group) {
      auto* item = new QListWidgetItem(i18n_.tr(QLatin1String(row.key)), menu_);
      item->setData(kSectionRole, row.section);
    }
  }
}

void MeSide::onRowChanged(int row) {
  QListWidgetItem* item = menu_->item(row);
  if (item == nullptr) return;
  const int section = item->data(kSectionRole).toInt();
  if (section == -1) {
    emit logoutRequested();
    return;
  }
  if (section == -2 || section == -3 || section == -4) {
    if (section == -2) emit switchAccountRequested();
    if (section == -3) emit remindersRequested();
    if (section == -4) emit momentsRequested();
    menu_->setCurrentRow(-1);
    return;
  }
  if (section >= 0) emit sectionSelected(section);
}

int MeSide::rowOfSection(int section) const {
  for (int row = 0; row < menu_->count(); ++row) {
    QListWidgetItem* item = menu_->item(row);
    if (item->flags() == Qt::NoItemFlags) continue;
    if (item->data(kSectionRole).toInt() == section) return row;
  }
  return -1;
}

void MeSide::selectSection(int section) {
  if (section < 0) return;
  const int row = rowOfSection(section);
  if (row < 0) return;
  menu_->setCurrentRow(row);
}

void MeSide::setAboutDot(bool on) {
  const int row = rowOfSection(9);
  if (row < 0) return;
  QPixmap dot;
  if (on) dot = renderLineIcon(kDotIcon, 10, themeColor(false).danger, devicePixelRatioF(), false);
  setTrailingIcon(menu_, menu_->item(row), dot);
}

bool MeSide::hasAboutDot() const {
  const int row = rowOfSection(9);
  if (row < 0) return false;
  return !trailingIconPixmap(menu_, menu_->item(row)).isNull();
}

bool MeSide::isVipBadgeShown() const { return !vipBadge_->isHidden(); }

void MeSide::refreshCard() {
  const OwnProfile empty;
  const OwnProfile& own = profile_ ? profile_->profile() : empty;
  const QString name = own.nickname.isEmpty() ? i18n_.tr(QStringLiteral("contacts.unnamed")) : own.nickname;
  const QString user = own.username.isEmpty() ? i18n_.tr(QStringLiteral("me.username_unset")) : own.username;
  bindAvatar(avatar_, own.id, name, 8);
  // The name as the server sent it: a bounded prefix on one line.
  fullName_ = previewLine(name);
  fullSub_ = i18n_.tr(QStringLiteral("contacts.username"), {{QStringLiteral("id"), user}});
  vipBadge_->setVisible(own.isVip);
  elideTexts();
}

void MeSide::elideTexts() {
  // Measured in the fonts the style sheet gives the labels, not the ones they had before it.
  nameLabel_->ensurePolished();
  subLabel_->ensurePolished();
  const QFontMetrics nameMetrics(nameLabel_->font());
  nameLabel_->setMaximumWidth(nameMetrics.horizontalAdvance(fullName_) + 1);
  // The name shows whole on up to three lines beside the avatar (a nickname of 20 letters in a
  // wide font); only a longer one, or a word wider than the column, ends in "…".
  const int room = nameLabel_->width();
  constexpr int kNameLines = 3;
  nameLabel_->setText(fitsInLines(fullName_, nameLabel_->font(), room, kNameLines) ? fullName_
                                                                            : nameMetrics.elidedText(fullName_, Qt::ElideRight, room));
  subLabel_->setText(fullSub_);
  nameLabel_->setToolTip(plainToRichText(fullName_));
}

void MeSide::fitMenuRows() {
  // The menu is short and fixed: every row shows whole. Where the card takes more of the column (a
  // name on three lines, a script with tall lines), the rows give up some of their padding first,
  // down to their text's height; only below that does the list scroll.
  int rows = 0;
  int separators = 0;
  int natural = 0;
  // The text's own height: a script drawn from a fallback font (Khmer, Thai) stands taller than the
  // list font's line.
  const QFontMetrics metrics = menu_->fontMetrics();
  int textHeight = metrics.height();
  for (int row = 0; row < menu_->count(); ++row) {
    QListWidgetItem* item = menu_->item(row);
    if (item->data(kSectionRole).toInt() == kSeparatorSection) {
      separators += item->sizeHint().height();
      continue;
    }
    ++rows;
    textHeight = std::max(textHeight, metrics.boundingRect(item->text()).height());
    // The row's height as the style gives it, without a height set here.
    const QVariant set = item->data(Qt::SizeHintRole);
    if (set.isValid()) item->setData(Qt::SizeHintRole, QVariant());
    natural = std::max(natural, menu_->sizeHintForRow(row));
    if (set.isValid()) item->setData(Qt::SizeHintRole, set);
  }
  if (rows == 0) return;
  const int room = menu_->viewport()->height() - separators;
  const int least = textHeight + 4;
  const int height = room >= natural * rows ? 0 : std::max(least, room / rows);
  for (int row = 0; row < menu_->count(); ++row) {
    QListWidgetItem* item = menu_->item(row);
    if (item->data(kSectionRole).toInt() == kSeparatorSection) continue;
    const QVariant wanted = height > 0 ? QVariant(QSize(0, height)) : QVariant();
    if (item->data(Qt::SizeHintRole) != wanted) item->setData(Qt::SizeHintRole, wanted);
  }
}

void MeSide::applyLogoutColour() {
  const int row = rowOfSection(-1);
  if (row < 0) return;
  const QPalette& pal = palette();
  const bool dark = pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
  menu_->item(row)->setForeground(QBrush(themeColor(dark).danger));
}

void MeSide::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyLogoutColour();
}

bool MeSide::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && (watched == nameLabel_ || watched == subLabel_)) elideTexts();
  if (event->type() == QEvent::Resize && watched == menu_->viewport()) fitMenuRows();
  return QWidget::eventFilter(watched, event);
}

void MeSide::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool wide = width() >= kWideWidth;
  const int side = wide ? kWideAvatar : kNarrowAvatar;
  if (avatar_->width() != side) {
    avatar_->setFixedSize(side, side);
    refreshCard();
  }
  qrButton_->setVisible(wide);
  chevron_->setVisible(wide);
  const auto direction = wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  if (cardLayout_->direction() == direction) return;
  cardLayout_->setDirection(direction);
  cardLayout_->setAlignment(avatar_, wide ? Qt::Alignment() : Qt::AlignLeft);
  cardLayout_->setSpacing(wide ? 12 : 8);
}

}  // namespace pellumo::desktop
