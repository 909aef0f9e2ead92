/*
 * Shows avatars in two ways: bound to labels that keep themselves up to date, or as pixmaps for
 * painters. Both ask AvatarImages for a picture and fall back to text from the name when it has
 * none. A label carries its binding in dynamic properties, which refreshAvatarLabel reads each
 * time AvatarImages reports a change. Painters get no such update and must ask again when they
 * repaint.
 */
#include "desktop/directory/avatar_binding.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

#include "core/models/contact_text.h"
#include "desktop/directory/avatar_images.h"
#include "desktop/directory/directory_text.h"
#include "desktop/ui/line_icons.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

constexpr int kChannelIconId = 80;

const char* const kOwnerProperty = "avatarOwner";
const char* const kNameProperty = "avatarName";
const char* const kVerbatimProperty = "avatarVerbatim";
const char* const kRadiusProperty = "avatarRadius";
const char* const kImageProperty = "avatarImage";
const char* const kWatchingProperty = "avatarWatching";

QString firstCharacterOf(const QString& name) { return fromUtf8Text(firstCharacter(utf8Text(name))); }

// A third of the length, rounded up, but at least the floor.
int badgeSide(int length, int floor) { return std::max(floor, (length + 2) / 3); }

// The avatar of a name without a picture: its first character, white on the brand colour.
QPixmap letterAvatar(const QString& name, int size, double dpr, int radius, bool dark, int letterPixels) {
  // The pixmap has device pixels, but with its ratio set the painter works in logical units, so
  // the calls below use size unscaled.
  QPixmap pixmap(devicePixels(size, dpr), devicePixels(size, dpr));
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(themeColor(dark).brand);
  painter.drawRoundedRect(QRectF(0, 0, size, size), radius, radius);
  QFont font = painter.font();
  // A font's pixel size must be above zero, and half of a size of 1 is 0 in integer division.
  font.setPixelSize(std::max(1, letterPixels));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, firstCharacterOf(name));
  painter.end();
  return pixmap;
}

}  // namespace

void bindAvatar(QLabel* label, const QString& ownerId, const QString& name, int radius) {
  if (label == nullptr) return;
  bindAvatarLabel(label, ownerId, name, false, radius);
}

void bindAvatarVerbatim(QLabel* label, const QString& ownerId, const QString& text, int radius) {
  if (label == nullptr) return;
  bindAvatarLabel(label, ownerId, text, true, radius);
}

// Binding again overwrites the properties and renders at once, so a reused label can move to
// another owner.
void bindAvatarLabel(QLabel* label, const QString& ownerId, const QString& name, bool verbatim, int radius) {
  if (label == nullptr) return;
  label->setProperty(kVerbatimProperty, verbatim);
  label->setProperty(kOwnerProperty, ownerId);
  label->setProperty(kNameProperty, name);
  label->setProperty(kRadiusProperty, radius);
  refreshAvatarLabel(label);
  // Without this flag each new binding would add a connection, and one change would render the
  // label several times.
  if (label->property(kWatchingProperty).toBool()) return;
  label->setProperty(kWatchingProperty, true);
  // The label is the connection's context, so the connection ends with it and the captured pointer
  // is not used after its deletion.
  QObject::connect(AvatarImages::instance(), &AvatarImages::changed, label,
                   [label] { refreshAvatarLabel(label); });
}

void refreshAvatarLabel(QLabel* label) {
  if (label == nullptr) return;
  const QString owner = label->property(kOwnerProperty).toString();
  const QString name = label->property(kNameProperty).toString();
  const bool verbatim = label->property(kVerbatimProperty).toBool();
  const int radius = label->property(kRadiusProperty).toInt();
  // Rendered for the label's present width and pixel ratio; a later resize does not render it
  // again by itself. Null can also mean that the picture is still being decoded, in which case
  // changed() brings it later.
  const QPixmap pixmap = AvatarImages::instance()->avatar(owner, label->width(), label->devicePixelRatioF(), radius);
  if (pixmap.isNull()) {
    // setText drops a pixmap shown earlier and setPixmap drops the text, so the label holds one or
    // the other.
    label->setText(verbatim ? name : firstCharacterOf(name));
    label->setProperty(kImageProperty, false);
    return;
  }
  label->setPixmap(pixmap);
  label->setProperty(kImageProperty, true);
}

bool hasAvatarImage(const QLabel* label) { return label != nullptr && label->property(kImageProperty).toBool(); }

QPixmap channelBadgePixmap(int side, double dpr, bool ring) {
  QPixmap pixmap(devicePixels(side, dpr), devicePixels(side, dpr));
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  double inset = 0;
  if (ring) {
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(0, 0, side, side));
    inset = std::max(1.0, side / 10.0);
  }
  // The badge keeps the light brand colour in both themes.
  painter.setBrush(themeColor(false).brand);
  painter.drawEllipse(QRectF(inset, inset, side - 2 * inset, side - 2 * inset));
  const int iconSide = std::max(1, static_cast<int>(std::lround(side * 0.6)));
  const QPixmap icon = renderLineIcon(kChannelIconId, iconSide, Qt::white, dpr, true);
  const double offset = (side - iconSide) / 2.0;
  painter.drawPixmap(QPointF(offset, offset), icon);
  return pixmap;
}

void setChannelBadge(QWidget* widget, bool show) {
  if (widget == nullptr) return;
  // Looks at direct children only, so a badge on an avatar nested inside the widget is not taken
  // for this one. Reusing it keeps repeated calls from stacking badges.
  auto* badge = widget->findChild<QLabel*>(QString::fromLatin1(kChannelBadgeName), Qt::FindDirectChildrenOnly);
  if (!show) {
    delete badge;
    return;
  }
  if (badge == nullptr) {
    badge = new QLabel(widget);
    badge->setObjectName(QString::fromLatin1(kChannelBadgeName));
    // Clicks on the badge reach the avatar beneath it.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge->setStyleSheet(QStringLiteral("background: transparent;"));
  }
  // Taken from the current width, so call again after a resize. A width of 64 gives 22; one of 24
  // would give 8 and is raised to 10.
  const int side = badgeSide(widget->width(), 10);
  badge->setFixedSize(side, side);
  badge->setPixmap(channelBadgePixmap(side, widget->devicePixelRatioF(), true));
  const int x = widget->layoutDirection() == Qt::RightToLeft ? 0 : widget->width() - side;
  badge->move(x, widget->height() - side);
  badge->show();
  badge->raise();
}

QPixmap conversationAvatar(const QString& convId, const QString& name, int size, double dpr, int radius,
                           Qt::LayoutDirection direction) {
  if (size < 1) return {};
  QPixmap pixmap = AvatarImages::instance()->avatar(convId, size, dpr, radius);
  // The letter tile uses the light theme's brand colour whatever the theme, as the badge does.
  if (pixmap.isNull()) pixmap = letterAvatar(name, size, dpr, radius, false, size / 2);
  if (!convId.startsWith(QLatin1String("c_"))) return pixmap;

  // Paint on a copy: the picture may be the one held in the avatar cache.
  QPixmap badged = pixmap.copy();
  badged.setDevicePixelRatio(dpr);
  // A size of 40 gives a badge of 14, placed at x 26, or at 0 in a right-to-left layout.
  const int side = badgeSide(size, 8);
  const double x = direction == Qt::RightToLeft ? 0 : size - side;
  QPainter painter(&badged);
  painter.drawPixmap(QPointF(x, size - side), channelBadgePixmap(side, dpr, true));
  return badged;
}

// Unlike conversationAvatar, it takes theme and letter height from the caller and adds no badge.
QPixmap personAvatar(const QString& ownerId, const QString& name, int size, double dpr, int radius, bool dark,
                     int letterPixels) {
  if (size < 1) return {};
  QPixmap pixmap = AvatarImages::instance()->avatar(ownerId, size, dpr, radius);
  if (!pixmap.isNull()) return pixmap;
  return letterAvatar(name, size, dpr, radius, dark, letterPixels);
}

}  // namespace pellumo::desktop
