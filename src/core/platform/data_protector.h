#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace velmorin {

/// How a key is kept in its file: sealed for the current user by the system, and opened again.
/// Either answers nothing when the system refuses (another user, another entropy, damage).
struct KeySeal {
  std::function<std::optional<QByteArray>(const QByteArray& key)> seal;
  std::function<std::optional<QByteArray>(const QByteArray& sealed)> open;
};

/// The platform's seal of key files under `entropy`: the system's data protection of the user on
/// Windows (WindowsDpapi, so that a copy of the profile opens nothing); nothing on Linux, where
/// the key file is the user's own by its modes.
std::optional<KeySeal> platformKeySeal(const QByteArray& entropy);

/// Protects bytes for the current user: AES-256-GCM under a random per-user key kept in a 0600
/// file inside a 0700 folder, with the entropy bound in as associated data. Other users, other
/// key files (another user's), another entropy and damaged bytes all unprotect to nothing.
///
/// With a seal the key file holds the sealed key. A file that holds the bare key (kept so by an
/// earlier version, or by a protector without a seal) still opens, and its key is sealed in its
/// place at that first use: what the key protected is not touched and opens as before.
///
/// Protected form: 1 format byte, 12-byte nonce, ciphertext, 16-byte tag.
class DataProtector {
 public:
  /// With the platform's seal (platformKeySeal).
  DataProtector(QString keyFile, QByteArray entropy);
  /// With `seal`, or the bare key in the file without one.
  DataProtector(QString keyFile, QByteArray entropy, std::optional<KeySeal> seal);

  /// The current user's key file and the build's entropy.
  static DataProtector forCurrentUser();
  /// "<per-user config folder>/keys/data-protection.key".
  static QString standardKeyFile();

  /// The protected bytes; the key is created on first use. Nothing when no key can be had.
  std::optional<QByteArray> protect(const QByteArray& bytes) const;
  /// The original bytes, or nothing (no key, another key or entropy, damaged bytes).
  std::optional<QByteArray> unprotect(const QByteArray& protectedBytes) const;

  /// True when the key file is there and readable but holds no key (cut short or empty, or a
  /// sealed key the seal refuses): what it protected can no longer be had.
  bool keyIsDamaged() const;

  const QString& keyFile() const { return keyFile_; }

 private:
  std::optional<QByteArray> readKey() const;
  std::optional<QByteArray> readOrCreateKey() const;

  QString keyFile_;
  QByteArray entropy_;
  std::optional<KeySeal> seal_;
};

/// Data protection of the current user with the build's entropy; the blob of "master.key".
/// Synchronous; a refusal gives nothing, never an exception. Windows: the system's data
/// protection bound to the user (no prompt); elsewhere: DataProtector of the current user.
class WindowsDpapi {
 public:
  static std::optional<QByteArray> protect(const QByteArray& bytes);
  static std::optional<QByteArray> unprotect(const QByteArray& protectedBytes);
  /// The same under another entropy: what one entropy protected unprotects only with it.
  static std::optional<QByteArray> protectWith(const QByteArray& bytes, const QByteArray& entropy);
  static std::optional<QByteArray> unprotectWith(const QByteArray& protectedBytes,
                                                 const QByteArray& entropy);
};

}  // namespace velmorin
