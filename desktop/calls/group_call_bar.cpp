/*
 * Shows a strip with an icon, the number of people in a running group call and a join button. It
 * starts hidden, showCall fills, shows or hides it, and a click on the button goes out as
 * joinRequested, leaving the joining to the receiver.
 */
#include "desktop/calls/group_call_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "desktop/ui/i18n.h"
#include "desktop/ui/line_icons.h"

namespace pellumo::desktop {

GroupCallBar::GroupCallBar(const I18n& i18n, QWidget* parent) : QWidget(parent), i18n_(i18n) {
  setObjectName(QStringLiteral("groupCallBar"));
  setAttribute(Qt::WA_StyledBackground);
  icon_ = new QLabel(this);
  icon_->setObjectName(QStringLiteral("groupCallBarIcon"));
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("groupCallBarText"));
  text_->setTextFormat(Qt::PlainText);
  join_ = new QPushButton(i18n_.tr(QStringLiteral("call.group_join")), this);
  join_->setObjectName(QStringLiteral("groupCallBarJoin"));
  join_->setCursor(Qt::PointingHandCursor);
  // Keeps a click on the button from taking the keyboard focus away from where the user is typing.
  join_->setFocusPolicy(Qt::NoFocus);
  connect(join_, &QPushButton::clicked, this, &GroupCallBar::joinRequested);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 8, 16, 8);
  layout->setSpacing(8);
  layout->addWidget(icon_, 0);
  layout->addWidget(text_, 1);
  layout->addWidget(join_, 0);
  hide();
}

// A count below 1 means no call and hides the bar, leaving the old text in place.
void GroupCallBar::showCall(int participants, bool showJoin) {
  if (participants < 1) {
    hide();
    return;
  }
  // Colour and pixel ratio are read on each showing, so the icon picks up a changed palette or
  // screen at the next call.
  const QColor color = text_->palette().color(QPalette::WindowText);
  icon_->setPixmap(renderLineIcon(55, 16, color, devicePixelRatioF(), false));
  text_->setText(
      i18n_.trCount(QStringLiteral("call.group_ongoing"), participants, {{QStringLiteral("count"), QString::number(participants)}}));
  join_->setVisible(showJoin);
  show();
}

QString GroupCallBar::text() const { return text_->text(); }
bool GroupCallBar::joinVisible() const { return !join_->isHidden(); }

}  // namespace pellumo::desktop
