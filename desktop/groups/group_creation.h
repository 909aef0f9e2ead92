// Creating a group: the request, the server-named variant with a local fallback name, and the
// default name composed from the members' names.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace pellumo::desktop {

class ApiClient;

// code 0 with the new conversation id; code 0 with an empty id when the server answered success but
// named no usable group (it may exist: reload the group list rather than retry). -1 network failure,
// otherwise the server's code.
using CreateGroupDone = std::function<void(int code, const QString& convId)>;

// POST "/v1/groups" with the trimmed name and the member ids in order. Nothing is called once the
// context is gone (a null context silences every answer).
void createGroup(ApiClient& api, const QString& name, const QStringList& memberIds, QObject* context,
                 CreateGroupDone done);
// Lets the server name the group (empty name); on 1001 tries once more with the given name.
void createGroupAutoName(ApiClient& api, const QString& name, const QStringList& memberIds, QObject* context,
                         CreateGroupDone done);

// The own name, then each member's name from the table (empty when unknown).
[[nodiscard]] QStringList groupNameParts(const QString& ownName, const QStringList& memberIds,
                                         const QHash<QString, QString>* names);
// The first three non-blank parts, trimmed, joined with "、", cut to 64 code points.
[[nodiscard]] QString autoGroupName(const QStringList& parts);

}  // namespace pellumo::desktop
