// Arbitrary text as the JSON of the call services: ICE server lists, one-to-one call records and
// group call records. Reading never crashes, and what is accepted keeps the records' rules.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "desktop/calls/call_records.h"
#include "desktop/calls/group_call_info.h"
#include "desktop/calls/media/ice_server.h"

using namespace pellumo::desktop;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const IceServer& server : parseIceServers(bytes)) {
        if (server.urls.isEmpty() || server.urls.contains(QString()))
            std::abort();
    }
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    (void)iceServersFromJson(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()));
    const QJsonObject object = doc.object();
    if (const auto call = parseCallInfo(object)) {
        if (call->callId.isEmpty())
            std::abort();
        (void)callActionPath(call->callId, QStringLiteral("accept"));
    }
    if (const auto call = GroupCallInfo::fromJson(object)) {
        if (call->callId.isEmpty() || call->groupId.isEmpty())
            std::abort();
        for (const GroupCallParticipant& p : call->participants) {
            if (p.userId.isEmpty())
                std::abort();
        }
    }
    (void)LiveKitAccess::fromJson(object);
    return 0;
}
