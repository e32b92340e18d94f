// The data-protection key as one item of the desktop's keyring: a Secret Service found on the session bus by
// its name's owner (never started for us), libsecret's synchronous calls, each cancelled at the deadline.
// No call ever unlocks: a locked keyring would ask for its password in a prompt, and the program has none to
// show; the user unlocks it in the desktop's own way and checks again.
#include "crypt/protect_keyring.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace layer {
namespace {

constexpr auto kDeadline = std::chrono::seconds(2);
constexpr char kServiceName[] = "org.freedesktop.secrets";
constexpr char kLabel[] = "Tindrell: the key of its saved passwords";

const SecretSchema* KeySchema() {
  static const SecretSchema schema = {"org.tindrell.ProtectionKey",
                                      SECRET_SCHEMA_NONE,
                                      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

GHashTable* KeyAttributes() {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("application"), const_cast<char*>("tindrell"));
  g_hash_table_insert(attributes, const_cast<char*>("purpose"), const_cast<char*>("password protection key"));
  return attributes;
}

// Whether the Secret Service's name has an owner now; asking this starts no service. The process never has
// a bus address that would make GDBus launch a bus of its own (process/application.cpp).
bool ServiceRunning(GCancellable* cancellable, bool* late) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error);
  if (!bus) {
    *late = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    return false;
  }
  // The bus going away ends a conversation, never the program.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", kServiceName), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable, &error);
  g_object_unref(bus);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  *late = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_clear_error(&error);
  return owned;
}

}  // namespace

struct Keyring::Parts {
  GCancellable* cancellable = g_cancellable_new();
  SecretService* service = nullptr;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  // Cancels whatever call is waiting when the deadline passes.
  std::thread deadline{[this] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!finished.wait_for(lock, kDeadline, [this] { return done; })) g_cancellable_cancel(cancellable);
  }};
};

Keyring::Keyring() : parts_(new Parts) {
  bool late = false;
  if (!ServiceRunning(parts_->cancellable, &late)) {
    state_ = late ? KeyringState::kLocked : KeyringState::kAbsent;
    return;
  }
  // From here on the service answers its name: whatever goes wrong is "not now", never "no key".
  state_ = KeyringState::kLocked;
  GError* error = nullptr;
  parts_->service =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, parts_->cancellable, &error);
  if (!parts_->service) {
    g_clear_error(&error);
    return;
  }
  SecretCollection* keyring = secret_collection_for_alias_sync(parts_->service, SECRET_COLLECTION_DEFAULT,
                                                               SECRET_COLLECTION_NONE, parts_->cancellable, &error);
  if (error) {
    g_clear_error(&error);
    return;
  }
  // A service that keeps no default keyring has nowhere to put the key without asking to make one.
  if (!keyring) {
    state_ = KeyringState::kAbsent;
    return;
  }
  state_ = secret_collection_get_locked(keyring) ? KeyringState::kLocked : KeyringState::kOpen;
  g_object_unref(keyring);
}

Keyring::~Keyring() {
  {
    std::lock_guard<std::mutex> lock(parts_->mutex);
    parts_->done = true;
  }
  parts_->finished.notify_one();
  parts_->deadline.join();
  if (parts_->service) g_object_unref(parts_->service);
  g_object_unref(parts_->cancellable);
  delete parts_;
}

Keyring::Found Keyring::Find(uint8_t key[kProtectKeyBytes]) {
  if (state_ != KeyringState::kOpen) return Found::kLocked;
  GError* error = nullptr;
  GHashTable* attributes = KeyAttributes();
  GList* items = secret_service_search_sync(parts_->service, KeySchema(), attributes, SECRET_SEARCH_LOAD_SECRETS,
                                            parts_->cancellable, &error);
  g_hash_table_unref(attributes);
  if (error) {
    g_clear_error(&error);
    return Found::kLocked;
  }
  Found found = Found::kNone;
  if (items) {
    auto* item = static_cast<SecretItem*>(items->data);
    SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
    gsize size = 0;
    const gchar* bytes = value ? secret_value_get(value, &size) : nullptr;
    // An item of another size is damaged: like a damaged key file, it is replaced when a value is sealed.
    if (!value)
      found = Found::kLocked;
    else if (size == kProtectKeyBytes) {
      std::memcpy(key, bytes, kProtectKeyBytes);
      found = Found::kKey;
    }
    if (value) secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  return found;
}

bool Keyring::Store(const uint8_t key[kProtectKeyBytes]) {
  if (state_ != KeyringState::kOpen) return false;
  GError* error = nullptr;
  GHashTable* attributes = KeyAttributes();
  SecretValue* value =
      secret_value_new(reinterpret_cast<const gchar*>(key), kProtectKeyBytes, "application/octet-stream");
  const bool stored = secret_service_store_sync(parts_->service, KeySchema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                kLabel, value, parts_->cancellable, &error);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  g_clear_error(&error);
  return stored;
}

}  // namespace layer
