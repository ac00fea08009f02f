#pragma once

#include <QByteArray>

#include <optional>

namespace velmorin {

/// What to do with the answer to an installer request that asked for the bytes from `offset` on
/// (0: the whole file, no range asked).
struct DownloadAnswer {
  enum class Action {
    writeFromStart,       // the body is the whole file: truncate the partial file first
    append,               // the body continues the partial file
    complete,             // the partial file already holds the whole file (416 of its own size)
    restartWithoutRange,  // the answer does not fit the partial file: delete it, ask for everything
    fail,                 // a bad response with `status`
  };
  Action action = Action::fail;
  int status = 0;
  /// The size of the whole file when the answer tells it.
  std::optional<qint64> total;
  /// A range was asked and the server sent the whole file (200).
  bool rangeIgnored = false;

  friend bool operator==(const DownloadAnswer&, const DownloadAnswer&) = default;
};

/// Judges an answer by its status and its "Content-Range" and "Content-Length" headers.
/// - 200: the whole file; with a range asked the server ignored it.
/// - 206: only a range "bytes <offset>-<end>/<size or *>" starting exactly at `offset` is used;
///   any other range restarts without a range when one was asked, else fails.
/// - 416: "bytes */<size>" equal to a non-zero `offset` means the file is complete; otherwise a
///   range request restarts without a range.
/// - anything else fails. The total is "Content-Length" + offset when that header is a number of
///   at least 1; else unknown.
DownloadAnswer judgeDownloadAnswer(int status, qint64 offset, const QByteArray& contentRange,
                                   const QByteArray& contentLength);

/// A non-negative decimal integer (surrounding spaces allowed), else nothing.
std::optional<qint64> parseHeaderInteger(const QByteArray& text);

/// The largest version code taken as real; a larger one is as unreadable as a negative one.
inline constexpr qint64 kMaxVersionCode = 2147483647;

/// What an installer's detached signature file says: the 64-byte Ed25519 signature and the
/// version code of the release it signs.
struct InstallerSignature {
  QByteArray signature;
  qint64 versionCode = 0;
};

/// Reads a detached signature file: the Base64 text of the signature on the first line, then
/// "version-code: <code>" (a decimal from 1 to kMaxVersionCode); surrounding white space is
/// allowed. Nothing when the text is anything else.
std::optional<InstallerSignature> decodeInstallerSignature(const QByteArray& text);

/// What follows the installer's bytes in the signed message: "\nversion-code: <code>\n". The
/// signature covers the release's version code, so an older signed installer cannot be passed
/// off as a newer release.
QByteArray signedVersionSuffix(qint64 versionCode);

}  // namespace velmorin
