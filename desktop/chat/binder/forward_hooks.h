// What the chat binder's forwarding and favourites delivery reach of services that live elsewhere:
// the favourites (their items, the picker dialog, the source messages on the server) and the
// groups' message settings. Every hook stays empty until its service is plugged in; empty means
// absent.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

#include "desktop/favorites/favorite_item.h"

class QWidget;

namespace pellumo::desktop {

// The favourites offered for sending and the dialog that picks one of them.
struct FavoritePicker {
  // The favourites, newest first.
  std::function<QList<FavoriteItem>()> items;
  // Runs the picker dialog over the items modally, parented to `parent`; the picked item, or one
  // with an empty id when the user cancelled.
  std::function<FavoriteItem(const QList<FavoriteItem>& items, QWidget* parent)> choose;

  [[nodiscard]] bool isSet() const { return items && choose; }
};

// Fetches a favourite's source message from the server; calls `done` exactly once with the message
// serialised as pellumo.v1.Message, or with empty bytes when it is not available.
using FavoriteBodyFetcher =
    std::function<void(const FavoriteItem& item, std::function<void(const QByteArray& body)> done)>;

// What the user chose in the forward dialog: the target conversation (empty when nothing was
// chosen) and the trimmed note.
struct ForwardChoice {
  QString target;
  QString note;
};

// A group's message settings as last received from the server.
struct GroupMessageRules {
  // The recorded "allow_recall"; false when none was received.
  std::function<bool(const QString& convId)> allowRecall;
  // False only when "allow_edit_msg" was received false.
  std::function<bool(const QString& convId)> allowEditMsg;
};

}  // namespace pellumo::desktop
