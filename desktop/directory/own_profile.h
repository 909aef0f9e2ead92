// The signed-in user's own profile record as the server reports it.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pellumo::desktop {

struct OwnProfile {
  QString id;
  QString nickname;
  QString username;
  QString phone;
  QString email;
  QString bio;
  QString region;
  int gender = 0;  // 0 not set, 1 male, 2 female
  QString patSuffix;
  QString momentCoverFileId;
  QString avatarFileId;
  QString avatarVideoFileId;
  QString avatarPreset;
  bool isVip = false;
  qint64 vipUntilMs = 0;
  std::optional<bool> twoFaEnabled;

  bool operator==(const OwnProfile&) const = default;
};

// Reads a profile reply's data; `ok` (may be null) tells whether the record has an id.
[[nodiscard]] OwnProfile parseProfile(const QByteArray& data, bool* ok);

// The record as JSON in the server's field names, which parseProfile reads back unchanged.
[[nodiscard]] QByteArray profileJson(const OwnProfile& profile);

// 5 to 32 characters after trimming and lower-casing: a letter first, then letters, digits, "_".
[[nodiscard]] bool isValidUsername(const QString& name);

}  // namespace pellumo::desktop
