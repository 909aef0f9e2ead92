/*
 * Asks the Secret Service through libsecret's blocking calls, so that tests can compare what is
 * stored with what they expect. The item lookup and the count share one search by the "target"
 * attribute, which hands them a list they own and must free. The lookup also unlocks items and
 * loads their secrets, while the count leaves them as they are. A failed search and one without a
 * match both end as a null list, so a test that must tell them apart asks first whether the
 * service answers.
 */
#include "tests/desktop/host/secret_probe.h"

#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace pellumo::desktop::test {

namespace {

// The caller owns the list and a reference to each item, and releases both with g_list_free_full.
GList* searchByTarget(const QString& targetName, bool unlockAndLoad) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) {
    g_clear_error(&error);
    return nullptr;
  }
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  const QByteArray target = targetName.toUtf8();
  // The table has no destroy functions and copies nothing: it borrows both pointers, so target has
  // to live until the search is done.
  g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(target.constData()));
  // Without SECRET_SEARCH_ALL the search stops at one match, and countSecretItems could not notice
  // duplicates.
  const int flags = SECRET_SEARCH_ALL | (unlockAndLoad ? SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS : 0);
  GList* items = secret_service_search_sync(service, nullptr, attributes, static_cast<SecretSearchFlags>(flags),
                                            nullptr, &error);
  g_clear_error(&error);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  return items;
}

}  // namespace

bool secretServiceAnswers() {
  // An unset or empty bus address answers false before libsecret tries to connect.
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return false;
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  g_clear_error(&error);
  if (service == nullptr) return false;
  g_object_unref(service);
  return true;
}

std::optional<SecretEntry> findSecretItem(const QString& targetName) {
  GList* items = searchByTarget(targetName, true);
  if (items == nullptr) return std::nullopt;
  auto* item = SECRET_ITEM(items->data);
  SecretEntry out;
  gchar* label = secret_item_get_label(item);
  out.label = QString::fromUtf8(label);
  g_free(label);
  // This table is a reference of our own; its strings are copied into QStrings before it is
  // released.
  GHashTable* attributes = secret_item_get_attributes(item);
  GHashTableIter iter;
  gpointer key = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&iter, attributes);
  while (g_hash_table_iter_next(&iter, &key, &value))
    out.attributes.insert(QString::fromUtf8(static_cast<const char*>(key)),
                          QString::fromUtf8(static_cast<const char*>(value)));
  g_hash_table_unref(attributes);
  // Null when no secret was loaded, for example because the item stayed locked; out.secret is then
  // empty.
  if (SecretValue* secret = secret_item_get_secret(item)) {
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret, &length);
    // The explicit length keeps zero bytes inside the secret, and the copy outlives the unref
    // below.
    out.secret = QByteArray(bytes, qsizetype(length));
    secret_value_unref(secret);
  }
  g_list_free_full(items, g_object_unref);
  return out;
}

int countSecretItems(const QString& targetName) {
  GList* items = searchByTarget(targetName, false);
  // A null list has length 0, and freeing it does nothing.
  const int n = int(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  return n;
}

}  // namespace pellumo::desktop::test
