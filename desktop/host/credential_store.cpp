/*
 * Stores, reads and removes secrets by key, and fileBackend_ decides for each call whether it goes
 * to SecretServiceCredentials or to a file. Credentials are named by targetName(), files by
 * secretFilePath(), which escapes the key so that it stays a single file name. File writes go
 * through QSaveFile, so an earlier secret is replaced only once the new one is completely written.
 */
#include "desktop/host/credential_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <utility>

#include "desktop/host/secret_service_credentials.h"

namespace pellumo::desktop {

namespace {

constexpr auto kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Keeps every key one file name: control units and characters that paths or file systems treat
// specially become "%" and two upper-case hex digits.
QString escapeKey(const QString& key) {
  // "%" is escaped as well, so different keys keep different names: "a/b" becomes "a%2Fb", while a
  // key that already reads "a%2Fb" becomes "a%252Fb".
  static const QString special = QStringLiteral("<>:\"/\\|?*%");
  QString out;
  out.reserve(key.size());
  for (const QChar unit : key) {
    if (unit.unicode() < 0x20 || special.contains(unit)) {
      out += QLatin1Char('%') + QStringLiteral("%1").arg(unit.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    } else {
      out += unit;
    }
  }
  return out;
}

}  // namespace

CredentialStore::CredentialStore(QString serviceName, QString directory, bool fileBackend)
    : serviceName_(std::move(serviceName)), directory_(std::move(directory)), fileBackend_(fileBackend) {}

bool CredentialStore::fileBackendRequested() {
  return qEnvironmentVariable("PELLUMO_CREDENTIAL_BACKEND") == QLatin1String("file");
}

bool CredentialStore::write(const QString& key, const QByteArray& value) const {
  return fileBackend_ ? writeFile(key, value) : writeCredential(key, value);
}

std::optional<QByteArray> CredentialStore::read(const QString& key) const {
  if (fileBackend_) return readFile(key);
  return SecretServiceCredentials::read(targetName(key));
}

bool CredentialStore::remove(const QString& key) const {
  if (fileBackend_) return removeFile(key);
  return SecretServiceCredentials::remove(targetName(key));
}

QString CredentialStore::targetName(const QString& key) const { return serviceName_ + QLatin1Char('/') + key; }

QString CredentialStore::secretFilePath(const QString& key) const {
  return QDir(directory_).filePath(serviceName_ + QLatin1Char('/') + escapeKey(key) + QStringLiteral(".secret"));
}

bool CredentialStore::writeCredential(const QString& key, const QByteArray& value) const {
  return SecretServiceCredentials::write(targetName(key), key, value);
}

// False does not always mean the old value is still there: when only the last permission call
// fails, the new value is already in place.
bool CredentialStore::writeFile(const QString& key, const QByteArray& value) const {
  if (directory_.isEmpty()) return false;
  const QString path = secretFilePath(key);
  const QString folder = QFileInfo(path).absolutePath();
  QDir().mkpath(folder);  // a failure shows up when the file is opened
  QFile::setPermissions(folder, kOwnerFolder);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Set while the temporary file is still empty, so the secret's bytes are not written under wider
  // permissions.
  if (!file.setPermissions(kOwnerFile)) {
    file.cancelWriting();
    return false;
  }
  if (file.write(value) != value.size()) {
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) return false;
  return QFile::setPermissions(path, kOwnerFile);
}

// An existing but empty file gives an empty value, not nullopt; nullopt means no directory or a
// file that could not be opened.
std::optional<QByteArray> CredentialStore::readFile(const QString& key) const {
  if (directory_.isEmpty()) return std::nullopt;
  QFile file(secretFilePath(key));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

bool CredentialStore::removeFile(const QString& key) const {
  // Without a directory writeFile() stores nothing, so the key counts as gone.
  if (directory_.isEmpty()) return true;
  QFile file(secretFilePath(key));
  if (!file.exists()) return true;
  return file.remove();
}

}  // namespace pellumo::desktop
