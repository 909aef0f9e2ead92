// Small secrets by key: in the system's credential store, or in owner-only files when the
// environment asks for the file back-end.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pellumo::desktop {

class CredentialStore {
 public:
  CredentialStore(QString serviceName, QString directory, bool fileBackend);

  // True when PELLUMO_CREDENTIAL_BACKEND is exactly "file".
  [[nodiscard]] static bool fileBackendRequested();

  [[nodiscard]] bool write(const QString& key, const QByteArray& value) const;
  // Nothing when the key is absent or cannot be read.
  [[nodiscard]] std::optional<QByteArray> read(const QString& key) const;
  // True when the key is gone afterwards, including when it never existed.
  [[nodiscard]] bool remove(const QString& key) const;

  // Service name, "/" and the key: the name of the key's system credential.
  [[nodiscard]] QString targetName(const QString& key) const;
  // The key's file of the file back-end.
  [[nodiscard]] QString secretFilePath(const QString& key) const;
  [[nodiscard]] bool usesFileBackend() const { return fileBackend_; }

 private:
  [[nodiscard]] bool writeFile(const QString& key, const QByteArray& value) const;
  [[nodiscard]] std::optional<QByteArray> readFile(const QString& key) const;
  [[nodiscard]] bool removeFile(const QString& key) const;
  [[nodiscard]] bool writeCredential(const QString& key, const QByteArray& value) const;

  QString serviceName_;
  QString directory_;
  bool fileBackend_;
};

}  // namespace pellumo::desktop
