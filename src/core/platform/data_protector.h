#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmorin {

/// Protects bytes for the current user: AES-256-GCM under a random per-user key kept in a 0600
/// file inside a 0700 folder, with the entropy bound in as associated data. Other users, other
/// key files (another user's), another entropy and damaged bytes all unprotect to nothing.
///
/// Protected form: 1 format byte, 12-byte nonce, ciphertext, 16-byte tag.
class DataProtector {
 public:
  DataProtector(QString keyFile, QByteArray entropy);

  /// The current user's key file and the build's entropy.
  static DataProtector forCurrentUser();
  /// "<per-user config folder>/keys/data-protection.key".
  static QString standardKeyFile();

  /// The protected bytes; the key is created on first use. Nothing when no key can be had.
  std::optional<QByteArray> protect(const QByteArray& bytes) const;
  /// The original bytes, or nothing (no key, another key or entropy, damaged bytes).
  std::optional<QByteArray> unprotect(const QByteArray& protectedBytes) const;

  /// True when the key file is there and readable but holds no key (cut short or empty): what
  /// it protected can no longer be had.
  bool keyIsDamaged() const;

  const QString& keyFile() const { return keyFile_; }

 private:
  std::optional<QByteArray> readKey() const;
  std::optional<QByteArray> readOrCreateKey() const;

  QString keyFile_;
  QByteArray entropy_;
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
