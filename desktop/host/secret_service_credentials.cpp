/*
 * Stores, looks up and clears credentials through libsecret's blocking calls, so each operation
 * holds its calling thread until the service answers. Each one connects anew, builds an attribute
 * table, makes one call and turns a GError into a warning and a failed result. No state is kept
 * between calls; the small owner structs release the service and the table on every return path.
 */
#include "desktop/host/secret_service_credentials.h"

#include <QtGlobal>

// GLib's headers use "signals" as a member name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace pellumo::desktop {

namespace {

constexpr char kTargetAttribute[] = "target";
constexpr char kUserAttribute[] = "user";
constexpr char kContentType[] = "application/octet-stream";

const SecretSchema* credentialSchema() {
  // Static, because libsecret gets a pointer to it. With SECRET_SCHEMA_NONE the schema name takes
  // part in matching, so entries stored under one name are not found under another. The null
  // attribute name ends the list.
  static const SecretSchema schema = {
      "com.pellumo.desktop.GenericCredential",
      SECRET_SCHEMA_NONE,
      {
          {kTargetAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
          {kUserAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
  };
  return &schema;
}

// Owns one reference of a GLib object or value for the length of a call.
struct ServiceRef {
  SecretService* service = nullptr;
  ~ServiceRef() {
    if (service != nullptr) g_object_unref(service);
  }
};

// The table owns its keys and values and frees them with g_free, which is why add() hands it
// g_strdup copies.
struct AttributesRef {
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  ~AttributesRef() { g_hash_table_unref(table); }
  void add(const char* name, const QString& value) {
    g_hash_table_insert(table, g_strdup(name), g_strdup(value.toUtf8().constData()));
  }
};

// Takes over the error and frees it, so a caller must not touch it afterwards; null is fine and
// logs nothing.
void logFailure(const char* operation, GError* error) {
  if (error == nullptr) return;
  qWarning("系统凭据库%s失败：%s", operation, error->message);
  g_error_free(error);
}

// The session's Secret Service, or null (with a warning) when none answers.
SecretService* connectService(const char* operation) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) logFailure(operation, error);
  return service;
}

}  // namespace

bool SecretServiceCredentials::write(const QString& targetName, const QString& userName,
                                     const QByteArray& value) {
  ServiceRef ref{connectService("写入")};
  if (ref.service == nullptr) return false;
  AttributesRef attributes;
  attributes.add(kTargetAttribute, targetName);
  attributes.add(kUserAttribute, userName);
  // secret_value_new copies the bytes with their given length, so zero bytes inside the value
  // survive.
  SecretValue* secret = secret_value_new(value.constData(), value.size(), kContentType);
  GError* error = nullptr;
  const gboolean stored =
      secret_service_store_sync(ref.service, credentialSchema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                targetName.toUtf8().constData(), secret, nullptr, &error);
  // The reference made above is ours to release, whether or not the store worked.
  secret_value_unref(secret);
  logFailure("写入", error);
  return stored != FALSE;
}

std::optional<QByteArray> SecretServiceCredentials::read(const QString& targetName) {
  ServiceRef ref{connectService("读取")};
  if (ref.service == nullptr) return std::nullopt;
  AttributesRef attributes;
  attributes.add(kTargetAttribute, targetName);
  GError* error = nullptr;
  SecretValue* secret = secret_service_lookup_sync(ref.service, credentialSchema(), attributes.table, nullptr, &error);
  logFailure("读取", error);
  // A missing entry comes back as null without an error, so it gives no warning; a failed lookup
  // has been logged by now.
  if (secret == nullptr) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(secret, &length);
  // The bytes belong to the secret value, so they are copied before the unref below frees them.
  QByteArray value(bytes, qsizetype(length));
  secret_value_unref(secret);
  return value;
}

bool SecretServiceCredentials::remove(const QString& targetName) {
  ServiceRef ref{connectService("删除")};
  if (ref.service == nullptr) return false;
  AttributesRef attributes;
  attributes.add(kTargetAttribute, targetName);
  GError* error = nullptr;
  // FALSE without an error means nothing matched: the entry is gone either way.
  secret_service_clear_sync(ref.service, credentialSchema(), attributes.table, nullptr, &error);
  if (error == nullptr) return true;
  logFailure("删除", error);
  return false;
}

}  // namespace pellumo::desktop
