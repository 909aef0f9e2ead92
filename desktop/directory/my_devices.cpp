/*
 * Keeps the account's device list in step with the server. A load replaces the whole list and a
 * successful removal drops one entry; both then emit changed(). Each request remembers the
 * generation it started in, so answers that arrive after reset() are ignored.
 */
#include "desktop/directory/my_devices.h"

#include <QPointer>

#include <algorithm>
#include <optional>

#include "desktop/host/api_client.h"
#include "desktop/host/rest_path.h"

namespace pellumo::desktop {

MyDevices::MyDevices(ApiClient& api, QObject* parent) : QObject(parent), api_(api) {}

void MyDevices::load() {
  const QPointer<MyDevices> self(this);
  const quint64 generation = generation_;
  const quint64 serial = ++loadSerial_;
  // A list of any length is read where the answer is decoded, off the GUI thread when it is large.
  api_.requestRead<std::optional<QList<AccountDevice>>>(
      "GET", QStringLiteral("/v1/users/me/devices"), QByteArray(), {},
      [own = ownDeviceId_](const ApiResult& reply) -> std::optional<QList<AccountDevice>> {
        // The own id was copied into this closure, so parsing touches no member of the object and
        // can run on another thread.
        bool ok = false;
        QList<AccountDevice> devices = parseDevices(reply.dataObject(), &ok);
        if (!ok) return std::nullopt;
        markOwnDevice(devices, own);
        return devices;
      },
      [self, generation, serial](const ApiResult& reply, std::optional<QList<AccountDevice>> devices) {
        if (self.isNull() || self->generation_ != generation) return;
        if (reply.networkError || reply.code != 0 || !devices) return;
        // If loads 4 and 5 overlap and 5 answers first, appliedSerial_ is 5 and the late answer to
        // 4 is dropped. A failed load never gets here and leaves the list as it was.
        if (serial < self->appliedSerial_) return;
        self->appliedSerial_ = serial;
        self->devices_ = std::move(*devices);
        emit self->changed();
      });
}

void MyDevices::remove(const QString& deviceId, std::function<void(int)> done) {
  const auto answer = [&done](int code) {
    if (done) done(code);
  };
  const auto match = std::find_if(devices_.cbegin(), devices_.cend(),
                                  [&deviceId](const AccountDevice& d) { return d.deviceId == deviceId; });
  // Nothing to sign out: an unknown id, this program's own device, or a request already on its way.
  if (match == devices_.cend() || match->current || removing_.contains(deviceId)) return answer(0);

  removing_.insert(deviceId);
  const QPointer<MyDevices> self(this);
  const quint64 generation = generation_;
  api_.request("DELETE", QStringLiteral("/v1/users/me/devices/") + restPathSegment(deviceId), QByteArray(),
               [self, generation, deviceId, done = std::move(done)](const ApiResult& reply) {
                 // After a reset the done callback is not called at all, so a caller must not wait
                 // for it.
                 if (self.isNull() || self->generation_ != generation) return;
                 // Cleared on failure too, so that the same device can be tried again.
                 self->removing_.remove(deviceId);
                 const int code = reply.networkError ? -1 : reply.code;
                 if (code == 0) {
                   self->devices_.removeIf([&deviceId](const AccountDevice& d) { return d.deviceId == deviceId; });
                   emit self->changed();
                 }
                 if (done) done(code);
               });
}

void MyDevices::reset() {
  // The load serials keep counting: the next load still gets a number above appliedSerial_ and is
  // accepted.
  ++generation_;
  devices_.clear();
  removing_.clear();
  emit changed();
}

}  // namespace pellumo::desktop
