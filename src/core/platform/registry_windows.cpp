#include "core/platform/registry_windows.h"

#include "core/platform/system_error_windows.h"

#include <memory>
#include <string>
#include <vector>

namespace velmorin::registry {
namespace {

std::wstring wide(const QString& text) { return text.toStdWString(); }

[[noreturn]] void fail(const char* what, const QString& path, const QString& name, LSTATUS code) {
  throw RegistryError(
      QStringLiteral("%1 %2\\%3 failed: %4")
          .arg(QLatin1String(what), path, name, systemErrorText(static_cast<DWORD>(code))));
}

struct KeyCloser {
  void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using OpenKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

/// The key opened for reading; nothing when it is missing.
std::optional<OpenKey> openForReading(HKEY root, const QString& path, const QString& name) {
  HKEY key = nullptr;
  const LSTATUS status = ::RegOpenKeyExW(root, wide(path).c_str(), 0, KEY_QUERY_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (status != ERROR_SUCCESS) fail("opening", path, name, status);
  return OpenKey(key);
}

OpenKey openForWriting(HKEY root, const QString& path, const QString& name) {
  HKEY key = nullptr;
  const LSTATUS status = ::RegCreateKeyExW(root, wide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) fail("opening", path, name, status);
  return OpenKey(key);
}

void set(HKEY root, const QString& path, const QString& name, DWORD type, const void* data,
         DWORD size) {
  const OpenKey key = openForWriting(root, path, name);
  const LSTATUS status = ::RegSetValueExW(key.get(), wide(name).c_str(), 0, type,
                                          static_cast<const BYTE*>(data), size);
  if (status != ERROR_SUCCESS) fail("writing", path, name, status);
}

}  // namespace

std::optional<Value> read(HKEY root, const QString& path, const QString& name) {
  const auto key = openForReading(root, path, name);
  if (!key) return std::nullopt;
  const std::wstring valueName = wide(name);
  Value value;
  DWORD size = 0;
  LSTATUS status =
      ::RegQueryValueExW(key->get(), valueName.c_str(), nullptr, &value.type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (status != ERROR_SUCCESS) fail("reading", path, name, status);
  // The value may grow between the two calls: ask again with the size then given.
  std::vector<BYTE> data;
  do {
    data.resize(size + sizeof(wchar_t));
    size = DWORD(data.size());
    status =
        ::RegQueryValueExW(key->get(), valueName.c_str(), nullptr, &value.type, data.data(), &size);
  } while (status == ERROR_MORE_DATA);
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (status != ERROR_SUCCESS) fail("reading", path, name, status);
  if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
    // Stored texts need not end with a terminator, nor have an even length.
    qsizetype units = qsizetype(size / sizeof(wchar_t));
    const auto* chars = reinterpret_cast<const char16_t*>(data.data());
    while (units > 0 && chars[units - 1] == u'\0') --units;
    value.text = QString::fromUtf16(chars, units);
  } else if (value.type == REG_DWORD && size == sizeof(DWORD)) {
    value.number = *reinterpret_cast<const DWORD*>(data.data());
  }
  return value;
}

std::optional<QString> readText(HKEY root, const QString& path, const QString& name) {
  const auto value = read(root, path, name);
  if (!value || value->type != REG_SZ) return std::nullopt;
  return value->text;
}

void writeText(HKEY root, const QString& path, const QString& name, const QString& text) {
  const std::wstring data = wide(text);
  set(root, path, name, REG_SZ, data.c_str(), DWORD((data.size() + 1) * sizeof(wchar_t)));
}

void writeNumber(HKEY root, const QString& path, const QString& name, DWORD number) {
  set(root, path, name, REG_DWORD, &number, sizeof(number));
}

void remove(HKEY root, const QString& path, const QString& name) {
  HKEY opened = nullptr;
  LSTATUS status = ::RegOpenKeyExW(root, wide(path).c_str(), 0, KEY_SET_VALUE, &opened);
  if (status == ERROR_FILE_NOT_FOUND) return;
  if (status != ERROR_SUCCESS) fail("opening", path, name, status);
  const OpenKey key(opened);
  status = ::RegDeleteValueW(key.get(), wide(name).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    fail("removing", path, name, status);
}

void removeTree(HKEY root, const QString& path) {
  const LSTATUS status = ::RegDeleteTreeW(root, wide(path).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    fail("removing", path, QString(), status);
}

}  // namespace velmorin::registry

namespace velmorin::registry {

KeyWatch::KeyWatch(HKEY root, QString path) : root_(root), path_(std::move(path)) {
  event_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!event_) fail("watching", path_, QString(), LSTATUS(::GetLastError()));
  open();
}

KeyWatch::~KeyWatch() {
  if (key_) ::RegCloseKey(key_);  // ends the pending notification
  ::CloseHandle(event_);
}

void KeyWatch::open() {
  if (key_) ::RegCloseKey(key_);
  key_ = nullptr;
  QString path = path_;
  for (;;) {
    const LSTATUS status =
        ::RegOpenKeyExW(root_, wide(path).c_str(), 0, KEY_NOTIFY | KEY_QUERY_VALUE, &key_);
    if (status == ERROR_SUCCESS) break;
    key_ = nullptr;
    if (status != ERROR_FILE_NOT_FOUND || path.isEmpty()) fail("watching", path, QString(), status);
    const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
    path = cut < 0 ? QString() : path.left(cut);
  }
  exact_ = path == path_;
}

void KeyWatch::arm() {
  ::ResetEvent(event_);
  if (!exact_) open();
  constexpr DWORD kChanges = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
  LSTATUS status = ::RegNotifyChangeKeyValue(key_, !exact_, kChanges, event_, TRUE);
  if (status == ERROR_KEY_DELETED) {
    open();
    status = ::RegNotifyChangeKeyValue(key_, !exact_, kChanges, event_, TRUE);
  }
  if (status != ERROR_SUCCESS) fail("watching", path_, QString(), status);
}

}  // namespace velmorin::registry
