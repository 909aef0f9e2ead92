/*
 * Keeps a local copy of the user's settings object together with the version the server gave it,
 * and lets one request run at a time. Loads and saves both set `busy_`, send, and end in
 * `finishRequest`, which starts a queued reload or reports the change. The setters check their
 * value and go through `saveField`; the getters read the held object and put a default in place of
 * absent or unknown values. Replies carry the generation they were sent under, so `reset` can cut
 * them off.
 */
#include "desktop/ui/general_settings.h"

#include <QJsonDocument>
#include <QPointer>

#include <cmath>

#include "desktop/host/api_client.h"

namespace pellumo::desktop {
namespace {

const QString kPath = QStringLiteral("/v1/users/me/settings");
constexpr int kLocalInvalid = 1001;
constexpr int kMalformed = 1003;
constexpr int kChangedElsewhere = 1006;

// Bytes that do not parse as a JSON object give an empty object, so `versionOf` then answers -1.
QJsonObject dataObject(const ApiResult& result) {
  return QJsonDocument::fromJson(result.data).object();
}

// "version" counts only as a non-negative whole JSON number.
std::int64_t versionOf(const QJsonObject& data) {
  const QJsonValue value = data.value(QStringLiteral("version"));
  if (!value.isDouble()) return -1;
  const double number = value.toDouble();
  // Up to this bound (2^53) a double holds every whole number exactly, so the cast is lossless: 7
  // gives 7, while 7.5 and -3 give -1.
  if (number < 0 || std::floor(number) != number || number > 9007199254740992.0) return -1;
  return static_cast<std::int64_t>(number);
}

void answer(const GeneralSettings::Done& done, int code) {
  if (done) done(code);
}

}  // namespace

GeneralSettings::GeneralSettings(ApiClient& api, QObject* parent) : QObject(parent), api_(api) {}

void GeneralSettings::load() {
  if (busy_) {
    // A flag, not a counter: several calls during one request lead to a single reload.
    reloadPending_ = true;
    return;
  }
  startLoad();
}

void GeneralSettings::startLoad() {
  busy_ = true;
  emit changed();
  QPointer<GeneralSettings> self(this);
  const std::int64_t generation = generation_;
  api_.request("GET", kPath, QByteArray(), [self, generation](const ApiResult& result) {
    // The guard comes first because the object may be gone, or reset, by the time the reply
    // arrives.
    if (!self || self->generation_ != generation) return;
    const QJsonObject data = dataObject(result);
    const std::int64_t version = versionOf(data);
    const QJsonValue settings = data.value(QStringLiteral("settings"));
    // A failed or malformed reply leaves the earlier settings and version in place; after a failed
    // first load the version stays -1.
    if (result.ok() && version >= 0 && settings.isObject()) {
      self->settings_ = settings.toObject();
      self->version_ = version;
    }
    self->finishRequest();
  });
}

void GeneralSettings::finishRequest() {
  busy_ = false;
  if (reloadPending_) {
    reloadPending_ = false;
    // `startLoad` emits `changed` itself with `busy_` set again, so listeners see no idle moment
    // between the two requests.
    startLoad();
    return;
  }
  emit changed();
}

void GeneralSettings::reset() {
  ++generation_;
  settings_ = QJsonObject();
  version_ = -1;
  busy_ = false;
  reloadPending_ = false;
  emit changed();
}

void GeneralSettings::saveField(const QString& key, const QJsonValue& value, bool unchanged, Done done) {
  if (busy_ || unchanged || version_ < 0) {
    answer(done, 0);
    return;
  }
  // The change goes into a copy, so the getters keep answering the old value until the server
  // accepts it.
  QJsonObject copy = settings_;
  copy.insert(key, value);
  QJsonObject body;
  body.insert(QStringLiteral("settings"), copy);
  body.insert(QStringLiteral("base_version"), static_cast<double>(version_));
  busy_ = true;
  emit changed();
  QPointer<GeneralSettings> self(this);
  const std::int64_t generation = generation_;
  api_.request("PUT", kPath, QJsonDocument(body).toJson(QJsonDocument::Compact),
               [self, generation, copy, done](const ApiResult& result) {
                 // A reply dropped here does not call `done` either.
                 if (!self || self->generation_ != generation) return;
                 const std::int64_t version = versionOf(dataObject(result));
                 int code = result.resultCode();
                 if (result.ok() && version >= 0) {
                   self->settings_ = copy;
                   self->version_ = version;
                 } else if (result.ok()) {
                   code = kMalformed;
                   // The save was accepted but its new version is unknown, and the next save needs
                   // one as its base, so the settings are fetched again.
                   self->reloadPending_ = true;
                 } else if (code == kChangedElsewhere) {
                   // The held version is out of date; the reload brings the current one, but the
                   // refused change is not sent again.
                   self->reloadPending_ = true;
                 }
                 // Runs before `done`, which therefore finds either an idle object or the reload
                 // already under way.
                 self->finishRequest();
                 answer(done, code);
               });
}

void GeneralSettings::setTheme(ThemePreference theme, Done done) {
  // An absent theme reads as System, so choosing System then counts as unchanged and sends
  // nothing.
  saveField(QStringLiteral("theme"), themePreferenceName(theme), theme == this->theme(), std::move(done));
}

void GeneralSettings::setEmojiAutoplay(bool on, Done done) {
  saveField(QStringLiteral("emoji_autoplay"), on, on == emojiAutoplay(), std::move(done));
}

void GeneralSettings::setConvListMode(const QString& mode, Done done) {
  if (mode != QLatin1String("standard") && mode != QLatin1String("compact")) {
    answer(done, kLocalInvalid);
    return;
  }
  saveField(QStringLiteral("conv_list_mode"), mode, mode == convListMode(), std::move(done));
}

void GeneralSettings::setChatFontSize(const QString& size, Done done) {
  if (!chatFontSizeNames().contains(size)) {
    answer(done, kLocalInvalid);
    return;
  }
  saveField(QStringLiteral("chat_font_size"), size, size == chatFontSize(), std::move(done));
}

void GeneralSettings::setTranslationTarget(const QString& language, Done done) {
  // An empty language is accepted and means that no target is chosen.
  if (!language.isEmpty() && !translationTargetLanguages().contains(language)) {
    answer(done, kLocalInvalid);
    return;
  }
  saveField(QStringLiteral("desktop_translation_target"), language, language == translationTarget(),
            std::move(done));
}

ThemePreference GeneralSettings::theme() const {
  return parseThemePreference(settings_.value(QStringLiteral("theme")).toString());
}

bool GeneralSettings::emojiAutoplay() const {
  const QJsonValue value = settings_.value(QStringLiteral("emoji_autoplay"));
  return value.isBool() ? value.toBool() : true;
}

QString GeneralSettings::convListMode() const {
  return settings_.value(QStringLiteral("conv_list_mode")).toString() == QLatin1String("compact")
             ? QStringLiteral("compact")
             : QStringLiteral("standard");
}

QString GeneralSettings::translationTarget() const {
  const QString value = settings_.value(QStringLiteral("desktop_translation_target")).toString();
  return translationTargetLanguages().contains(value) ? value : QString();
}

QString GeneralSettings::chatFontSize() const {
  const QString value = settings_.value(QStringLiteral("chat_font_size")).toString();
  return chatFontSizeNames().contains(value) ? value : QStringLiteral("standard");
}

}  // namespace pellumo::desktop
