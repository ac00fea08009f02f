#pragma once

// The update download host: installers and their detached signatures under "/updates/", with
// range requests (206 from the asked offset, 416 past the end), and faults for tests. Signing
// uses Ed25519; the development host signs with the key made at configure time
// (servers/make_update_key.sh).

#include "servers/peer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace velmorin::peers {

class BackendPeer;

/// An Ed25519 key pair: the private key as PEM, the public key as its 32 bytes.
struct UpdateSigningKey {
  QByteArray privatePem;
  QByteArray publicKey;
  static UpdateSigningKey generate();
  /// The development key of the build, or of the build folder whose key folder
  /// VELMORIN_DEV_UPDATE_KEY_DIR names (a client built elsewhere: the Windows build's); throws when
  /// it cannot be read.
  static UpdateSigningKey development();
  /// The detached signature file's text: Base64 of the 64-byte signature of `data` followed by
  /// "\nversion-code: <versionCode>\n", then the line "version-code: <versionCode>".
  QByteArray sign(const QByteArray& data, qint64 versionCode) const;
};

class UpdateHostPeer final : public Peer {
 public:
  /// Serves `bytes` at "/updates/<name>".
  void putFile(const QString& name, const QByteArray& bytes);
  /// Serves `bytes` at "/updates/<name>" and its signature for the release `versionCode` at
  /// "/updates/<name>.sig".
  void putSignedFile(const QString& name, const QByteArray& bytes, const UpdateSigningKey& key,
                     qint64 versionCode);

  /// Faults: answer range requests with the whole file (200); answer them with a range that
  /// starts `shift` bytes off the asked offset; answer the next requests with these statuses.
  bool ignoreRange = false;
  qint64 rangeShift = 0;
  QList<int> nextStatuses;

  std::optional<PeerReply> handle(const PeerRequest& request) override;

 private:
  QMap<QString, QByteArray> files_;
};

/// The development host: the sample installer (servers/sample/update-installer.sh) signed with the
/// development key, served as the release of VELMORIN_DEV_RELEASE ("NAME:CODE", e.g. "1.1.0:2";
/// unset: the release the client already runs, "1.0.0:1"). With VELMORIN_DEV_WINDOWS_SETUP (a
/// setup program of scripts/windows/build.sh --installer) also that one, as
/// "velmorinvpn-setup-<NAME>.exe". With VELMORIN_DEV_TAMPERED_INSTALLER=1 each is served with one
/// byte changed after signing.
std::unique_ptr<UpdateHostPeer> makeDevelopmentUpdateHost();
/// Puts the version document of that release ("app_versions"/"linux", and "windows" with
/// VELMORIN_DEV_WINDOWS_SETUP) into `backend`; the installer is fetched from `plainBase`
/// ("http://127.0.0.1:18080").
void putSampleRelease(BackendPeer& backend, const QString& plainBase);

}  // namespace velmorin::peers
