/*
 * Mirrors the device lock and the trusted devices held by the server. Replies to load and
 * setEnabled are parsed into a DeviceLockState, and applyState replaces the whole state with it;
 * remove takes a single row out instead. Each request remembers generation_, and its reply is
 * ignored if reset has raised the number since, so an answer asked for before a reset cannot fill
 * the state after it. The own device id is used only while a state is applied, so it has to be set
 * before the load that should mark its row.
 */
#include "desktop/security/device_lock.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <utility>

#include "desktop/host/api_client.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {

namespace {

constexpr int kUnusableState = 1001;
constexpr int kAlreadyGone = 1005;
const QString kDeviceLockPath = QStringLiteral("/v1/users/me/device-lock");

}  // namespace

// Data that is not a JSON object gives an empty object, which has no "enabled" and so fails the
// check below.
DeviceLockState parseDeviceLockState(const QByteArray& data, bool* ok) {
  return parseDeviceLockState(QJsonDocument::fromJson(data).object(), ok);
}

// Only "enabled" decides whether the state is usable. A missing device list reads as an empty one,
// and a field of the wrong type falls back to 0, false or an empty text.
DeviceLockState parseDeviceLockState(const QJsonObject& object, bool* ok) {
  DeviceLockState state;
  const QJsonValue enabled = object.value(QStringLiteral("enabled"));
  if (!enabled.isBool()) {
    if (ok) *ok = false;
    return state;
  }
  state.enabled = enabled.toBool();
  const QJsonArray rows = object.value(QStringLiteral("devices")).toArray();
  for (const QJsonValue& value : rows) {
    const QJsonObject row = value.toObject();
    TrustedDevice device;
    device.deviceId = row.value(QStringLiteral("device_id")).toString();
    if (device.deviceId.isEmpty()) continue;
    const QJsonValue platform = row.value(QStringLiteral("platform"));
    device.platform = platform.isDouble() ? platform.toInt() : 0;
    device.model = row.value(QStringLiteral("model")).toString();
    const QJsonValue added = row.value(QStringLiteral("added_ms"));
    // Read as a double because toInt answers 0 for a number beyond the int range, such as
    // 1700000000000.
    device.addedMs = added.isDouble() ? static_cast<qint64>(added.toDouble()) : 0;
    device.current = row.value(QStringLiteral("current")).toBool(false);
    state.devices.append(device);
  }
  if (ok) *ok = true;
  return state;
}

DeviceLock::DeviceLock(ApiClient& api, QObject* parent) : QObject(parent), api_(api) {}

bool DeviceLock::applyReply(const QByteArray& data) {
  bool ok = false;
  DeviceLockState state = parseDeviceLockState(data, &ok);
  return applyState(std::move(state), ok);
}

bool DeviceLock::applyState(DeviceLockState state, bool ok) {
  // An unusable state changes nothing and emits nothing, so the last good one stays in place.
  if (!ok) return false;
  enabled_ = state.enabled;
  devices_ = std::move(state.devices);
  if (!ownDeviceId_.isEmpty()) {
    // The own id can only add the mark; a row the server calls current keeps it even when its id
    // differs.
    for (TrustedDevice& device : devices_) device.current = device.current || device.deviceId == ownDeviceId_;
  }
  loaded_ = true;
  emit changed();
  return true;
}

void DeviceLock::load(std::function<void(int)> done) {
  // A list of any length is read where the answer is decoded, off the GUI thread when it is large.
  using Read = std::pair<DeviceLockState, bool>;
  api_.requestRead<Read>(
      "GET", kDeviceLockPath, QByteArray(), {},
      [](const ApiResult& reply) {
        bool ok = false;
        DeviceLockState state = parseDeviceLockState(reply.dataObject(), &ok);
        return Read{std::move(state), ok};
      },
      [self = QPointer<DeviceLock>(this), generation = generation_, done = std::move(done)](const ApiResult& reply,
                                                                                          Read read) {
        if (!self || self->generation_ != generation) return;
        const int code = reply.resultCode();
        if (code != 0) {
          if (done) done(code);
          return;
        }
        const int result = self->applyState(std::move(read.first), read.second) ? 0 : kUnusableState;
        if (done) done(result);
      });
}

void DeviceLock::setEnabled(bool on, std::function<void(int)> done) {
  // Before the first load enabled_ is just a default, so switching off is then sent although it
  // already reads false.
  if ((loaded_ && on == enabled_) || busy_) {
    if (done) done(0);
    return;
  }
  busy_ = true;
  const QJsonObject body{{QStringLiteral("enabled"), on}};
  api_.request("PUT", kDeviceLockPath, QJsonDocument(body).toJson(QJsonDocument::Compact),
               [self = QPointer<DeviceLock>(this), generation = generation_, done = std::move(done)](const ApiResult& reply) {
                 // Comes before busy_ is touched: after a reset a newer switch may be in flight,
                 // and an old reply must not end it.
                 if (!self || self->generation_ != generation) return;
                 // Cleared before changed and done run, so either of them may start the next
                 // switch at once.
                 self->busy_ = false;
                 int code = reply.resultCode();
                 if (code == 0 && !self->applyReply(reply.data)) {
                   code = kUnusableState;
                   // The server may have applied the switch all the same: show what it holds now.
                   self->load({});
                 }
                 if (done) done(code);
               });
}

void DeviceLock::remove(const QString& deviceId, std::function<void(int)> done) {
  const auto row = std::find_if(devices_.cbegin(), devices_.cend(),
                                [&deviceId](const TrustedDevice& d) { return d.deviceId == deviceId; });
  // The current device is kept out here as well, whatever the caller offers for removal.
  if (row == devices_.cend() || row->current || removing_.contains(deviceId)) {
    if (done) done(0);
    return;
  }
  removing_.insert(deviceId);
  api_.request("DELETE", QStringLiteral("/v1/users/me/trusted-devices/") + restPathSegment(deviceId), QByteArray(),
               [self = QPointer<DeviceLock>(this), generation = generation_, deviceId,
                done = std::move(done)](const ApiResult& reply) {
                 if (!self || self->generation_ != generation) return;
                 self->removing_.remove(deviceId);
                 int code = reply.resultCode();
                 if (code == 0 || code == kAlreadyGone) {
                   code = 0;
                   // Searches by id again, since a load may have replaced the list while the
                   // request ran; if the row has already gone, nothing is removed.
                   self->devices_.removeIf([&deviceId](const TrustedDevice& d) { return d.deviceId == deviceId; });
                   emit self->changed();
                 }
                 if (done) done(code);
               });
}

// Running requests are not cancelled, but the raised generation makes their replies return early
// without calling done. Those replies will therefore not clear busy_ or removing_, so both must be
// cleared here or later switches and removals would be answered without a request. The own device
// id stays, since it belongs to the installation.
void DeviceLock::reset() {
  ++generation_;
  enabled_ = false;
  loaded_ = false;
  busy_ = false;
  devices_.clear();
  removing_.clear();
  emit changed();
}

}  // namespace pellumo::desktop
