// The signed-in user's general settings, kept on the server and changed one field at a time.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

#include "desktop/ui/general_settings_values.h"

namespace pellumo::desktop {

class ApiClient;

class GeneralSettings : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void(int code)>;

  explicit GeneralSettings(ApiClient& api, QObject* parent = nullptr);

  // Fetches the settings; while a request is in flight, one more load is remembered.
  void load();
  // Forgets everything; replies of earlier requests are then ignored.
  void reset();
  // Sends the whole object with `key` replaced, based on the loaded version. Answers 0 at once
  // (sending nothing) while busy, before the first load, or when `unchanged`.
  void saveField(const QString& key, const QJsonValue& value, bool unchanged, Done done);

  void setTheme(ThemePreference theme, Done done);
  void setEmojiAutoplay(bool on, Done done);
  void setConvListMode(const QString& mode, Done done);
  void setChatFontSize(const QString& size, Done done);
  void setTranslationTarget(const QString& language, Done done);

  [[nodiscard]] ThemePreference theme() const;
  [[nodiscard]] bool emojiAutoplay() const;
  [[nodiscard]] QString convListMode() const;
  [[nodiscard]] QString translationTarget() const;
  [[nodiscard]] QString chatFontSize() const;

  [[nodiscard]] std::int64_t version() const { return version_; }
  [[nodiscard]] bool isBusy() const { return busy_; }
  [[nodiscard]] bool isLoaded() const { return version_ >= 0; }
  [[nodiscard]] bool isIdle() const { return isLoaded() && !busy_; }
  [[nodiscard]] const QJsonObject& settings() const { return settings_; }

 signals:
  void changed();

 private:
  void startLoad();
  void finishRequest();

  ApiClient& api_;
  QJsonObject settings_;
  std::int64_t version_ = -1;
  bool busy_ = false;
  bool reloadPending_ = false;
  std::int64_t generation_ = 0;
};

}  // namespace pellumo::desktop
