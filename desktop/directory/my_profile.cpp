/*
 * Holds the signed-in user's profile and changes it through the server. Setters check their input
 * locally, then send one field through patchField() and patchProfile(); the user name has a
 * request of its own. The stored profile changes only once a reply arrives, and changed() follows.
 * Two counters guard against late replies: the generation, raised by reset(), drops answers from
 * before it, and the request serials keep an older load from overwriting newer data.
 */
#include "desktop/directory/my_profile.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>

#include "desktop/host/api_client.h"
#include "desktop/host/text_utilities.h"

namespace pellumo::desktop {
namespace {

const QString kProfilePath = QStringLiteral("/v1/users/me");

constexpr int kLocalCheckFailed = 1001;
constexpr int kReplyIncomplete = 1003;

int resultCode(const ApiResult& reply) { return reply.networkError ? -1 : reply.code; }

// Counts code points, not UTF-16 units: an emoji outside the basic plane has size() 2 but counts
// as 1 here.
qsizetype codePoints(const QString& text) { return text.toUcs4().size(); }

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

void call(const MyProfile::Done& done, int code) {
  if (done) done(code);
}

}  // namespace

MyProfile::MyProfile(ApiClient& api, QObject* parent) : QObject(parent), api_(api) {}

// One serial serves both the profile and the privacy request. Each half compares it with its own
// applied serial, so the two replies may come in either order and one may fail without holding up
// the other.
void MyProfile::load() {
  const QPointer<MyProfile> self(this);
  const quint64 generation = generation_;
  const quint64 serial = ++requestSerial_;
  api_.request("GET", kProfilePath, QByteArray(), [self, generation, serial](const ApiResult& reply) {
    if (self.isNull() || self->generation_ != generation) return;
    if (reply.networkError || reply.code != 0) return;
    bool usable = false;
    OwnProfile parsed = parseProfile(reply.data, &usable);
    // Serials must rise strictly: once load 7 has been applied, a late reply to load 6 is dropped.
    if (!usable || self->profileSerial_ >= serial) return;
    self->profileSerial_ = serial;
    self->profile_ = std::move(parsed);
    emit self->changed();
  });
  loadPrivacy(generation, serial);
}

// Sends the given fields as they are, without local checks. On failure the stored profile stays
// untouched and done gets the code; after a reset done is not called.
void MyProfile::patchProfile(const QJsonObject& fields, Done done, int timeoutMs) {
  RequestOptions options;
  options.timeoutMs = timeoutMs;
  const QPointer<MyProfile> self(this);
  const quint64 generation = generation_;
  api_.requestWithOptions("PATCH", kProfilePath, compact(fields), options,
                          [self, generation, done = std::move(done)](const ApiResult& reply) {
                            if (self.isNull() || self->generation_ != generation) return;
                            const int code = resultCode(reply);
                            if (code != 0) {
                              call(done, code);
                              return;
                            }
                            // Any load sent before this change must no longer overwrite it.
                            self->profileSerial_ = ++self->requestSerial_;
                            // A reply without a usable profile still means the change succeeded,
                            // so the profile is fetched anew. With requestSerial_ at 5, both
                            // serials become 6 above: a load sent as 5 is now refused, while this
                            // new one takes 7 and is accepted.
                            bool usable = false;
                            OwnProfile parsed = parseProfile(reply.data, &usable);
                            if (usable) {
                              self->profile_ = std::move(parsed);
                              emit self->changed();
                            } else {
                              self->load();
                            }
                            // Comes after changed(), so a caller already sees the new profile when
                            // the reply carried it; after a fallback load() the old one is still
                            // in place.
                            call(done, 0);
                          });
}

void MyProfile::patchField(const char* key, const QJsonValue& value, Done done, int timeoutMs) {
  QJsonObject fields;
  fields.insert(QLatin1String(key), value);
  patchProfile(fields, std::move(done), timeoutMs);
}

void MyProfile::setNickname(const QString& nickname, Done done) {
  const QString text = nickname.trimmed();
  const qsizetype length = codePoints(text);
  // Measured after trimming, so a nickname of blanks has length 0 and is refused without a
  // request.
  if (length < 1 || length > 32) return call(done, kLocalCheckFailed);
  patchField("nickname", text, std::move(done));
}

void MyProfile::setBio(const QString& bio, Done done) {
  const QString text = bio.trimmed();
  // Only the upper bound is checked: an empty text is sent too.
  if (codePoints(text) > 200) return call(done, kLocalCheckFailed);
  patchField("bio", text, std::move(done));
}

void MyProfile::setRegion(const QString& region, Done done) {
  const QString text = region.trimmed();
  if (codePoints(text) > 64) return call(done, kLocalCheckFailed);
  patchField("region", text, std::move(done));
}

void MyProfile::setGender(int gender, Done done) {
  if (gender < 0 || gender > 2) return call(done, kLocalCheckFailed);
  patchField("gender", gender, std::move(done));
}

void MyProfile::setPatSuffix(const QString& suffix, Done done) {
  const QString text = suffix.trimmed();
  // Line breaks at the ends are already trimmed away; this refuses those inside the text.
  if (codePoints(text) > 20 || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
    return call(done, kLocalCheckFailed);
  }
  patchField("pat_suffix", text, std::move(done));
}

void MyProfile::setMomentCover(const QString& fileId, Done done) {
  patchField("moment_cover_file_id", fileId, std::move(done));
}

void MyProfile::setAvatarFileId(const QString& fileId, Done done) {
  patchField("avatar_file_id", fileId, std::move(done));
}

void MyProfile::setAvatarVideoFileId(const QString& fileId, Done done) {
  patchField("avatar_video_file_id", fileId, std::move(done), kAvatarVideoTimeoutMs);
}

void MyProfile::setAvatarPreset(const QString& presetId, Done done) {
  patchField("avatar_preset", presetId, std::move(done));
}

// Trims and lowers the name before the check, so " Alice_7 " is sent as "alice_7".
void MyProfile::setUsername(const QString& name, Done done) {
  const QString username = name.trimmed().toLower();
  if (!isValidUsername(username)) return call(done, kLocalCheckFailed);
  QJsonObject body;
  body.insert(QStringLiteral("username"), username);
  const QPointer<MyProfile> self(this);
  const quint64 generation = generation_;
  api_.request("PUT", QStringLiteral("/v1/users/me/username"), compact(body),
               [self, generation, done = std::move(done)](const ApiResult& reply) {
                 if (self.isNull() || self->generation_ != generation) return;
                 const int code = resultCode(reply);
                 if (code != 0) {
                   call(done, code);
                   return;
                 }
                 // Raised before load() takes its own serial: loads already on their way are shut
                 // out, the one started next is not. The new name shows up in the profile only
                 // when that load answers, which may be after done(0).
                 self->profileSerial_ = ++self->requestSerial_;
                 self->load();
                 call(done, 0);
               });
}

void MyProfile::loadQrText(std::function<void(int, const QString&)> done) {
  const QPointer<MyProfile> self(this);
  const quint64 generation = generation_;
  api_.request("GET", QStringLiteral("/v1/users/me/qrcode"), QByteArray(),
               [self, generation, done = std::move(done)](const ApiResult& reply) {
                 if (self.isNull() || self->generation_ != generation || !done) return;
                 const int code = resultCode(reply);
                 if (code != 0) {
                   done(code, QString());
                   return;
                 }
                 const QString text =
                     QJsonDocument::fromJson(reply.data).object().value(QStringLiteral("qr_text")).toString();
                 // A missing, non-string or empty "qr_text" and a body that is not JSON all give
                 // an empty text, reported as 1003.
                 done(text.isEmpty() ? kReplyIncomplete : 0, text);
               });
}

QString MyProfile::codeTarget() const {
  // On a test server an account without a phone falls back to its e-mail. Elsewhere the phone is
  // never used, so the result is empty while no e-mail is set.
  if (isTestServerUrl(api_.baseUrl())) return profile_.phone.isEmpty() ? profile_.email : profile_.phone;
  return profile_.email;
}

bool MyProfile::needsEmailBinding() const {
  if (isTestServerUrl(api_.baseUrl())) return false;
  // An empty profile, as before the first load, has no phone either and therefore asks for
  // nothing.
  return profile_.email.isEmpty() && !profile_.phone.isEmpty();
}

QByteArray MyProfile::snapshot() const { return profileJson(profile_); }

void MyProfile::restoreSnapshot(const QByteArray& bytes, const QString& userId) {
  // A profile with an id is never overwritten by a kept one. The applied serial is left alone
  // here, so a load already on its way can still replace the restored profile.
  if (!profile_.id.isEmpty() || userId.isEmpty()) return;
  bool usable = false;
  OwnProfile kept = parseProfile(bytes, &usable);
  if (!usable || kept.id != userId) return;
  profile_ = std::move(kept);
  emit changed();
}

void MyProfile::reset() {
  // Only the generation moves; the serials run on. Setting requestSerial_ back to 0 while
  // profileSerial_ stood at 9, say, would make the next nine loads look outdated.
  ++generation_;
  profile_ = OwnProfile();
  privacy_ = QJsonObject();
  emit changed();
}

}  // namespace pellumo::desktop
