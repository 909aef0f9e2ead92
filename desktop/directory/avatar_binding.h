// Binding avatar labels to owners, the channel badge, and conversation avatars for painters.
#pragma once

#include <QPixmap>
#include <QString>
#include <Qt>

class QLabel;
class QWidget;

namespace pellumo::desktop {

// Object name of the badge child that setChannelBadge keeps on an avatar label.
inline constexpr const char* kChannelBadgeName = "channelBadge";

// Shows the owner's picture, else the first character of the name; renders again on every
// AvatarImages::changed(). Null labels are ignored.
void bindAvatar(QLabel* label, const QString& ownerId, const QString& name, int radius);
// The same, with the text shown whole when there is no picture.
void bindAvatarVerbatim(QLabel* label, const QString& ownerId, const QString& text, int radius);
void bindAvatarLabel(QLabel* label, const QString& ownerId, const QString& name, bool verbatim, int radius);
void refreshAvatarLabel(QLabel* label);
[[nodiscard]] bool hasAvatarImage(const QLabel* label);

// The round channel badge: the brand disc of the light theme with the channel icon, in a white ring.
[[nodiscard]] QPixmap channelBadgePixmap(int side, double dpr, bool ring);
// Shows the badge in the avatar's bottom trailing corner at a third of its width, or removes it.
void setChannelBadge(QWidget* widget, bool show);

// A conversation's avatar for painting: the picture or grid, else a brand tile with the name's first
// character; channels carry the badge. Null only for a size below 1.
[[nodiscard]] QPixmap conversationAvatar(const QString& convId, const QString& name, int size, double dpr,
                                         int radius, Qt::LayoutDirection direction);

// A person's avatar for painting in a list row as a bound avatar label shows it: the picture, else
// the name's first character in white, `letterPixels` high, on the brand colour of the light or
// dark theme. Null only for a size below 1.
[[nodiscard]] QPixmap personAvatar(const QString& ownerId, const QString& name, int size, double dpr, int radius,
                                   bool dark, int letterPixels);

}  // namespace pellumo::desktop
