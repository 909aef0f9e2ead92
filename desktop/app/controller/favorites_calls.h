// What the controller reaches of the account's favourites service. Each call stays empty until the
// service is plugged in; an empty call means there is no favourites service.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

#include "desktop/chat/binder/forward_hooks.h"

namespace pellumo::desktop {

struct FavoritesCalls {
  // The answer of a save: 0 or the error code (-1 no connection); `added` false when the message
  // was saved before.
  using Done = std::function<void(int code, bool added)>;

  std::function<void(const QString& convId, quint64 seq, Done done)> add;
  std::function<void(const QString& convId, const QList<quint64>& seqs, const QString& title,
                     const QJsonObject& senderNames, Done done)>
      addMerged;
  // The favourites offered in chats and the dialog that picks one.
  FavoritePicker picker;
  // A favourite's source message from the server.
  FavoriteBodyFetcher fetchMessagePb;
  // Makes a note of a favourite on the server; answers the code and the new note's server id.
  // `clientId` makes a repeated request create one note.
  std::function<void(const QString& favoriteId, const QString& clientId,
                     std::function<void(int code, const QString& noteServerId)> done)>
      toNote;
};

}  // namespace pellumo::desktop
