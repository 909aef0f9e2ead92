// The privacy half of MyProfile: loading the settings and changing one key.
#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>

#include "desktop/directory/my_profile.h"
#include "desktop/directory/privacy_settings.h"
#include "desktop/host/api_client.h"

namespace pellumo::desktop {
namespace {

const QString kPrivacyPath = QStringLiteral("/v1/users/me/privacy");

constexpr int kReplyIncomplete = 1003;

}  // namespace

// Takes the generation and serial that load() drew, and records success in privacySerial_ alone. A
// failed or unusable reply keeps the settings held so far.
void MyProfile::loadPrivacy(quint64 generation, quint64 serial) {
  const QPointer<MyProfile> self(this);
  api_.request("GET", kPrivacyPath, QByteArray(), [self, generation, serial](const ApiResult& reply) {
    if (self.isNull() || self->generation_ != generation) return;
    if (reply.networkError || reply.code != 0) return;
    bool ok = false;
    QJsonObject normalized = normalizePrivacy(reply.data, &ok);
    if (!ok || self->privacySerial_ >= serial) return;
    self->privacySerial_ = serial;
    self->privacy_ = std::move(normalized);
    emit self->changed();
  });
}

// Sends a single key and changes nothing locally until the server confirms it, so a refused change
// needs no rollback. After a reset done is not called.
void MyProfile::setPrivacy(const QString& key, const QJsonValue& value, Done done) {
  QJsonObject body;
  body.insert(key, value);
  const QPointer<MyProfile> self(this);
  const quint64 generation = generation_;
  api_.request("PUT", kPrivacyPath, QJsonDocument(body).toJson(QJsonDocument::Compact),
               [self, generation, key, value, done = std::move(done)](const ApiResult& reply) {
                 if (self.isNull() || self->generation_ != generation) return;
                 const auto answer = [&done](int code) {
                   if (done) done(code);
                 };
                 if (reply.networkError) return answer(-1);
                 if (reply.code != 0) return answer(reply.code);
                 bool ok = false;
                 const QJsonObject normalized = normalizePrivacy(reply.data, &ok);
                 // The reply must repeat the key with the very value sent. If false was sent and
                 // the reply says true, done gets 1003 and the stored settings stay as they were.
                 if (!ok || !normalized.contains(key) || normalized.value(key) != value) {
                   return answer(kReplyIncomplete);
                 }
                 // Loads sent before this change must no longer overwrite it.
                 self->privacySerial_ = ++self->requestSerial_;
                 // With nothing loaded yet the whole reply is taken, because a load on its way has
                 // just been shut out by the raised serial. Otherwise only this key is merged and
                 // the other keys keep their values, even where the reply differs. The profile
                 // half of that load is still accepted, as profileSerial_ is not touched.
                 if (self->privacy_.isEmpty()) {
                   self->privacy_ = normalized;
                 } else {
                   self->privacy_.insert(key, normalized.value(key));
                 }
                 emit self->changed();
                 answer(0);
               });
}

}  // namespace pellumo::desktop
