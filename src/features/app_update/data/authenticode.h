#pragma once

// The Windows code signature (Authenticode) embedded in a program file: the PKCS#7 signed data in
// the certificate table of its PE image. Read and checked here, on any system, so that the
// installer's publisher can be pinned whatever the system's own trust check says.

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace velmorin {

/// The file carries no valid code signature, or not one this reader accepts.
class AuthenticodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Who signed a program file.
struct AuthenticodeSigner {
  /// SHA-256 of the signing certificate (DER), 32 bytes.
  QByteArray certificateSha256;
  /// The signing certificate's subject, one line.
  QString subject;
};

/// The largest program file read.
inline constexpr qint64 kAuthenticodeFileLimit = 1LL << 30;

/// Reads the signer of the PE image `image`: its certificate table must hold exactly one
/// PKCS#7 signed data with one signer, whose signature verifies with the signer's certificate and
/// whose signed SHA-256 image digest equals the image's own (every byte but the checksum, the
/// certificate table's directory entry and the table). The certificate's chain is not judged
/// here. Throws AuthenticodeError.
AuthenticodeSigner readAuthenticodeSigner(const QByteArray& image);

/// The same for the file at `path` (at most kAuthenticodeFileLimit bytes).
AuthenticodeSigner readAuthenticodeSignerOfFile(const QString& path);

/// Whether `sha256` (32 bytes) is one of `pinned`: hex fingerprints joined with "," (case and
/// blanks ignored).
bool isPinnedPublisher(const QByteArray& sha256, const QString& pinned);

/// Checks that the program file at `path` carries a code signature (readAuthenticodeSignerOfFile)
/// of one of the `pinned` publishers (isPinnedPublisher); throws AuthenticodeError naming what is
/// wrong.
void verifyPinnedPublisher(const QString& path, const QString& pinned);

}  // namespace velmorin
