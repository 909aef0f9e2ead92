#include "desktop/contacts/my_profile_card.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include "desktop/ui/eliding_label.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/reading_direction.h"

namespace pellumo::desktop {

MyProfileCard::MyProfileCard(const I18n& i18n, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), i18n_(i18n) {
  setObjectName(QStringLiteral("myProfileCard"));
  setAttribute(Qt::WA_StyledBackground);
  setFixedWidth(328);

  // The card's width is fixed: a long name ends in "…".
  name_ = new ElidingLabel(this);
  name_->setObjectName(QStringLiteral("profileCardName"));
  username_ = new QLabel(this);
  username_->setObjectName(QStringLiteral("contactSub"));
  username_->setTextFormat(Qt::PlainText);
  username_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A long translation of "ID" with a long ID wraps at its space rather than widen the card.
  username_->setWordWrap(true);
  region_ = new QLabel(this);
  region_->setObjectName(QStringLiteral("contactSub"));
  region_->setTextFormat(Qt::PlainText);
  region_->setWordWrap(true);
  // A Latin name in a right-to-left card starts at the card's edge like the lines under it.
  for (QLabel* label : {static_cast<QLabel*>(name_), username_, region_}) alignToLeadingEdge(label);
  avatar_ = new QLabel(this);
  avatar_->setFixedSize(64, 64);
  moments_ = new QPushButton(i18n_.tr(QStringLiteral("discover.moments")), this);
  moments_->setObjectName(QStringLiteral("profileCardRow"));
  moments_->setCursor(Qt::PointingHandCursor);
  profile_ = new QPushButton(i18n_.tr(QStringLiteral("me.profile")), this);
  profile_->setObjectName(QStringLiteral("primaryButton"));
  profile_->setCursor(Qt::PointingHandCursor);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(12);
  auto* top = new QHBoxLayout;
  top->setSpacing(16);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  column->addWidget(name_);
  column->addWidget(username_);
  column->addWidget(region_);
  column->addStretch(1);
  top->addLayout(column, 1);
  top->addWidget(avatar_, 0, Qt::AlignTop);
  layout->addLayout(top);
  layout->addWidget(moments_);
  layout->addSpacing(8);
  layout->addWidget(profile_, 0, Qt::AlignHCenter);

  connect(moments_, &QPushButton::clicked, this, [this] {
    hide();
    emit momentsRequested();
  });
  connect(profile_, &QPushButton::clicked, this, [this] {
    hide();
    emit profileRequested();
  });
}

void MyProfileCard::setProfile(const QPixmap& avatar, const QString& name, const QString& username,
                               const QString& region) {
  avatar_->setPixmap(avatar);
  name_->setFullText(name);
  if (username.isEmpty()) {
    username_->clear();
    username_->hide();
  } else {
    username_->setText(i18n_.tr(QStringLiteral("contacts.username"), {{QStringLiteral("id"), username}}));
    username_->show();
  }
  const QString place = region.trimmed();
  if (place.isEmpty()) {
    region_->clear();
    region_->hide();
  } else {
    region_->setText(i18n_.tr(QStringLiteral("me.card_region"), {{QStringLiteral("region"), place}}));
    region_->show();
  }
}

void MyProfileCard::popupNextTo(QWidget* anchor) {
  // Measured in the fonts the style sheet gives its labels (a larger name), not those before it.
  ensurePolished();
  // Its height for its fixed width: the size it would ask for is as wide as the whole name, and its
  // wrapped lines would take fewer rows there than they do on the card.
  const int wanted = hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height();
  resize(width(), std::max(wanted, minimumSizeHint().height()));
  if (anchor != nullptr) {
    const bool mirrored = anchor->layoutDirection() == Qt::RightToLeft;
    move(anchor->mapToGlobal(QPoint(mirrored ? -8 - width() : anchor->width() + 8, 0)));
  }
  show();
  raise();
}

QString MyProfileCard::nameText() const { return name_->fullText(); }

QString MyProfileCard::usernameText() const { return username_->isHidden() ? QString() : username_->text(); }

QString MyProfileCard::regionText() const { return region_->isHidden() ? QString() : region_->text(); }

void MyProfileCard::clickMoments() { moments_->click(); }

void MyProfileCard::clickProfile() { profile_->click(); }

}  // namespace pellumo::desktop
