/*
 * Builds one popup card and refills it for each user. setUser stores the data and decides which
 * lines and which button text appear; popupAt then measures and places the card, so it comes
 * second. A click on the button hides the card and emits one of two signals, chosen from the
 * stored data.
 */
#include "desktop/contacts/user_profile_card.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "desktop/contacts/contact_detail.h"
#include "desktop/directory/avatar_binding.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

QLabel* lineLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("contactSub"));
  // Qt's automatic format would render a name that looks like markup as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// A hidden label takes no room in the layout, so an empty line leaves no gap.
void setLine(QLabel* label, const QString& text) {
  label->setText(text);
  label->setVisible(!text.isEmpty());
}

}  // namespace

// The popup flag makes the card a top-level window that closes on a click outside it. The I18n
// object is held by reference and must outlive the card.
UserProfileCard::UserProfileCard(const I18n& i18n, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), i18n_(i18n) {
  setObjectName(QStringLiteral("userProfileCard"));
  setAttribute(Qt::WA_StyledBackground);
  setFixedWidth(328);

  name_ = new QLabel(this);
  name_->setObjectName(QStringLiteral("profileCardName"));
  name_->setTextFormat(Qt::PlainText);
  name_->setWordWrap(true);
  gender_ = new QLabel(this);
  gender_->setObjectName(QStringLiteral("genderMark"));
  gender_->setAlignment(Qt::AlignVCenter);
  gender_->hide();
  nickname_ = lineLabel(this);
  username_ = lineLabel(this);
  region_ = lineLabel(this);
  avatar_ = new QLabel(this);
  avatar_->setObjectName(QStringLiteral("contactAvatar"));
  // The size has to be fixed before setUser binds the avatar, which is rendered at the label's
  // current width.
  avatar_->setFixedSize(64, 64);
  avatar_->setAlignment(Qt::AlignCenter);
  action_ = new QPushButton(this);
  action_->setObjectName(QStringLiteral("primaryButton"));
  action_->setCursor(Qt::PointingHandCursor);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(12);
  auto* top = new QHBoxLayout;
  top->setSpacing(16);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  auto* nameRow = new QHBoxLayout;
  nameRow->setSpacing(4);
  nameRow->addWidget(name_);
  nameRow->addWidget(gender_, 0, Qt::AlignVCenter);
  nameRow->addStretch(1);
  column->addLayout(nameRow);
  column->addWidget(nickname_);
  column->addWidget(username_);
  column->addWidget(region_);
  column->addStretch(1);
  // The text column takes what is left: 328 less 48 for margins, 16 for spacing and 64 for the
  // avatar is 200 pixels.
  top->addLayout(column, 1);
  top->addWidget(avatar_, 0, Qt::AlignTop);
  layout->addLayout(top);
  layout->addSpacing(8);
  layout->addWidget(action_, 0, Qt::AlignHCenter);

  // Reads info_ at click time, so one connection serves whichever user is set. Hiding first closes
  // the popup before a receiver runs.
  connect(action_, &QPushButton::clicked, this, [this] {
    hide();
    if (info_.isFriend) {
      emit messageRequested(info_.userId);
    } else {
      emit addRequested(info_.userId);
    }
  });
}

void UserProfileCard::setUser(const UserCardInfo& info) {
  info_ = info;
  const QString remark = info.remark.trimmed();
  const QString nickname = info.nickname.trimmed();
  QString title = !remark.isEmpty() ? remark : nickname;
  if (title.isEmpty()) title = i18n_.tr(QStringLiteral("conv.title.user"));
  name_->setText(title);
  bindAvatar(avatar_, info.userId, title, 6);
  // The nickname gets its own line only when a different remark took the title: remark "Bo" with
  // nickname "Rob" shows both, no remark puts "Rob" in the title alone.
  const bool showNickname = !remark.isEmpty() && !nickname.isEmpty() && remark != nickname;
  setLine(nickname_, showNickname ? i18n_.tr(QStringLiteral("contacts.nickname"), {{QStringLiteral("name"), nickname}})
                                  : QString());
  const QString username = info.username.trimmed();
  setLine(username_, username.isEmpty()
                         ? QString()
                         : i18n_.tr(QStringLiteral("contacts.username"), {{QStringLiteral("id"), username}}));
  gender_->setText(genderMark(info.gender));
  gender_->setProperty("gender", info.gender);
  // A style sheet rule that selects on the property is not re-evaluated when it changes;
  // repolishing applies it.
  gender_->style()->unpolish(gender_);
  gender_->style()->polish(gender_);
  gender_->setVisible(!gender_->text().isEmpty());
  const QString region = info.region.trimmed();
  setLine(region_, region.isEmpty()
                       ? QString()
                       : i18n_.tr(QStringLiteral("me.card_region"), {{QStringLiteral("region"), region}}));
  action_->setText(i18n_.tr(info.isFriend ? QStringLiteral("contacts.send_message") : QStringLiteral("contacts.add")));
  action_->setVisible(info.isFriend || info.canAdd);
}

void UserProfileCard::popupAt(const QPoint& globalPos) {
  adjustSize();
  QPoint target = globalPos + QPoint(8, 8);
  if (QScreen* screen = QGuiApplication::screenAt(globalPos)) {
    const QRect area = screen->availableGeometry();
    const int right = area.left() + area.width() - 1;
    const int bottom = area.top() + area.height() - 1;
    // The outer max wins, so a card larger than the area keeps its top left corner in view. On an
    // area from 0 to 1919, a pointer at 1800 asks for 1808 and gets 1919 - 328 = 1591.
    target.setX(std::max(area.left(), std::min(target.x(), right - width())));
    target.setY(std::max(area.top(), std::min(target.y(), bottom - height())));
  }
  move(target);
  show();
  raise();
}

QStringList UserProfileCard::visibleTexts() const {
  QStringList texts;
  for (QLabel* label : {name_, gender_, nickname_, username_, region_}) {
    // isHidden reads the label's own flag; isVisible would be false for each line while the card
    // is off screen.
    if (!label->isHidden()) texts.append(label->text());
  }
  if (!action_->isHidden()) texts.append(action_->text());
  return texts;
}

QString UserProfileCard::avatarText() const { return avatar_->text(); }

void UserProfileCard::clickAction() { action_->click(); }

}  // namespace pellumo::desktop
