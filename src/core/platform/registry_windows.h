#pragma once

// The current user's and the machine's registry, in Qt's texts. Windows builds only.

#include <QString>

#include <windows.h>

#include <optional>
#include <stdexcept>

namespace velmorin::registry {

/// A registry call failed; the message names the key, the value and the system's error code.
class RegistryError : public std::runtime_error {
 public:
  explicit RegistryError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

/// A stored value: its type (REG_SZ, REG_DWORD, ...) and, for the types read here, its data.
struct Value {
  DWORD type = REG_NONE;
  QString text;      // REG_SZ and REG_EXPAND_SZ (unexpanded), without the terminator
  DWORD number = 0;  // REG_DWORD
};

/// The value `name` (empty: the key's default value) of `root`\`path`; nothing when the key or
/// the value is missing. Throws RegistryError on any other failure.
std::optional<Value> read(HKEY root, const QString& path, const QString& name);
/// The text of a REG_SZ value; nothing when it is missing or of another type.
std::optional<QString> readText(HKEY root, const QString& path, const QString& name);

/// Creates the key with its parents as needed and sets the value. Throws RegistryError.
void writeText(HKEY root, const QString& path, const QString& name, const QString& text);
void writeNumber(HKEY root, const QString& path, const QString& name, DWORD number);
/// Removes the value; a missing key or value is no failure. Throws RegistryError.
void remove(HKEY root, const QString& path, const QString& name);
/// Removes the key with everything below it; a missing key is no failure. Throws RegistryError.
void removeTree(HKEY root, const QString& path);

}  // namespace velmorin::registry

namespace velmorin::registry {

/// Tells of changes to a key: its event is signalled after each arm() once a value of the key is
/// set or removed, or a key below it made or removed. While the key is missing the nearest key
/// above it that exists is watched with everything below it, and arm() watches the key itself
/// again once it is there.
class KeyWatch {
 public:
  /// Throws RegistryError when neither the key nor a key above it can be opened.
  KeyWatch(HKEY root, QString path);
  ~KeyWatch();
  KeyWatch(const KeyWatch&) = delete;
  KeyWatch& operator=(const KeyWatch&) = delete;

  /// An auto-reset event: a wait on it that ends takes the signal.
  HANDLE event() const { return event_; }
  /// Asks for the next change. Throws RegistryError.
  void arm();

 private:
  void open();

  HKEY root_;
  QString path_;
  HKEY key_ = nullptr;
  bool exact_ = false;  // key_ is the key itself, not one above it
  HANDLE event_ = nullptr;
};

}  // namespace velmorin::registry
