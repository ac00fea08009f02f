#pragma once

// Running a downloaded installer on this system. The installer is an executable that installs
// the client for the user, without questions and starting the installed client afterwards when
// given kArguments: on Linux the self-contained package ("--silent", "--start"), on Windows the
// signed setup program ("/SILENT", "/START"). Nothing runs before its detached Ed25519 signature
// has been checked against the public key of the build settings; on Windows its code signature
// must be valid too and name a pinned publisher (update_installer_windows.cpp).

#include "core/state/provider.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace velmorin {

/// The installer's signature does not verify (or the file or key cannot be read).
class InstallerVerificationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// How an installer run ended.
struct InstallerRun {
  int exitCode = -1;
  QByteArray errorOutput;
};

/// Whether `signature` (64 bytes) is the Ed25519 signature of `data` under `publicKey` (32 bytes).
bool verifyEd25519(const QByteArray& publicKey, const QByteArray& signature, const uchar* data,
                   qint64 size);

class UpdateInstaller {
 public:
  /// The arguments that make the installer silent and start the new version afterwards.
  static const QStringList kArguments;

  virtual ~UpdateInstaller() = default;
  /// Checks the file's detached signature over its bytes and `versionCode` (signedVersionSuffix,
  /// off the UI thread); throws InstallerVerificationError.
  virtual QCoro::Task<> verify(QString path, QByteArray signature, qint64 versionCode) = 0;
  /// Makes the verified file executable for the user, runs it directly (no shell) with
  /// kArguments and waits for its end; throws when it cannot be started.
  virtual QCoro::Task<InstallerRun> run(QString path) = 0;
};

/// The installer of detached signatures. `systemCheck` runs after the signature check on the same
/// worker and throws InstallerVerificationError (none: no further check); `makeExecutable` marks
/// the file executable for the user before it runs.
std::shared_ptr<UpdateInstaller> makeSignedUpdateInstaller(
    QByteArray publicKey, std::function<void(const QString&)> systemCheck, bool makeExecutable);

/// This system's installer (update_installer_<system>.cpp). `publicKey`: Base64 of the 32-byte
/// key (the build setting by default).
std::shared_ptr<UpdateInstaller> makeUpdateInstaller(QByteArray publicKey);

inline const auto updateInstallerProvider = Provider<std::shared_ptr<UpdateInstaller>>(
    "updateInstallerProvider", [](Ref&) { return makeUpdateInstaller({}); });

}  // namespace velmorin
