#include "core/appwrite/cookie_storage.h"

#include <QDir>

namespace velmorin {

std::optional<QString> MemoryCookieStorage::read(const QString& key) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void MemoryCookieStorage::write(const QString& key, const QString& value) { entries_[key] = value; }

void MemoryCookieStorage::remove(const QString& key) { entries_.erase(key); }

QStringList MemoryCookieStorage::list() {
  QStringList keys;
  for (const auto& [key, value] : entries_) keys << key;
  return keys;
}

namespace {

struct Settings {
  AppwriteCookieSettings::DirOverride dirOverride;
  AppwriteCookieSettings::StorageFactory factory;
};

Settings& cookieSettings() {
  static Settings instance;
  return instance;
}

}  // namespace

void AppwriteCookieSettings::setCookieDirOverride(DirOverride dirOverride) {
  cookieSettings().dirOverride = std::move(dirOverride);
}

void AppwriteCookieSettings::setCookieStorageFactory(StorageFactory factory) {
  cookieSettings().factory = std::move(factory);
}

void AppwriteCookieSettings::reset() { cookieSettings() = {}; }

std::shared_ptr<CookieStorage> AppwriteCookieSettings::storageForNewClient() {
  const Settings& s = cookieSettings();
  if (!s.dirOverride || !s.factory) return nullptr;
  const QString dir = s.dirOverride();
  if (dir.isEmpty() || !QDir().mkpath(dir)) return nullptr;
  return s.factory(dir);
}

}  // namespace velmorin
