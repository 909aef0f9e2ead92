// The signed-in user's own profile and privacy settings, loaded from the server and changed one
// field at a time. Callback codes: 0 success, -1 network failure, 1001 refused locally (nothing
// sent), 1003 the reply lacked what was needed, anything else the server's code.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

#include "desktop/directory/own_profile.h"

class QJsonValue;

namespace pellumo::desktop {

class ApiClient;

class MyProfile : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void(int code)>;

  // Time-out of the animated-avatar change; every other request takes the client's default.
  static constexpr int kAvatarVideoTimeoutMs = 30000;

  MyProfile(ApiClient& api, QObject* parent);

  [[nodiscard]] const OwnProfile& profile() const { return profile_; }
  [[nodiscard]] const QJsonObject& privacy() const { return privacy_; }

  void load();
  void patchProfile(const QJsonObject& fields, Done done, int timeoutMs);
  void setNickname(const QString& nickname, Done done);
  void setBio(const QString& bio, Done done);
  void setRegion(const QString& region, Done done);
  void setGender(int gender, Done done);
  void setPatSuffix(const QString& suffix, Done done);
  void setMomentCover(const QString& fileId, Done done);
  void setAvatarFileId(const QString& fileId, Done done);
  void setAvatarVideoFileId(const QString& fileId, Done done);
  void setAvatarPreset(const QString& presetId, Done done);
  void setUsername(const QString& name, Done done);
  void loadQrText(std::function<void(int code, const QString& text)> done);
  void setPrivacy(const QString& key, const QJsonValue& value, Done done);

  // Where verification codes go: the phone first on test servers, otherwise the e-mail.
  [[nodiscard]] QString codeTarget() const;
  [[nodiscard]] bool needsEmailBinding() const;

  void reset();

  // The profile as kept for a start without the server.
  [[nodiscard]] QByteArray snapshot() const;
  // Takes a kept profile while none has been loaded, when it is that user's; a load replaces it.
  void restoreSnapshot(const QByteArray& bytes, const QString& userId);

 signals:
  void changed();

 private:
  void loadPrivacy(quint64 generation, quint64 serial);
  void patchField(const char* key, const QJsonValue& value, Done done, int timeoutMs = 0);

  ApiClient& api_;
  OwnProfile profile_;
  QJsonObject privacy_;
  quint64 requestSerial_ = 0;
  quint64 profileSerial_ = 0;
  quint64 privacySerial_ = 0;
  quint64 generation_ = 0;
};

}  // namespace pellumo::desktop
