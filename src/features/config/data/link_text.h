#pragma once

// Text rules shared by the share-link readers: percent decoding, tolerant Base64 and outbound tags.

#include "utils/whole_number.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>
#include <stdexcept>

namespace velmorin {

/// Raised when text taken from a share link cannot be decoded: percent escapes whose bytes are not
/// UTF-8, or (in strict mode) a stray "%" or a character outside ASCII. Its message never holds
/// the link itself, which may carry credentials.
class LinkDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Raised for a link larger than a server's link can be: longer than kMaxLinkLength, or with more
/// than kMaxLinkParameters query parameters. Read whole, such a link would hold the connect.
class LinkTooLargeError : public LinkDecodeError {
 public:
  using LinkDecodeError::LinkDecodeError;
};

/// The longest link read, in UTF-16 code units. The longest real links (VLESS with post-quantum
/// keys) hold a few thousand.
inline constexpr qsizetype kMaxLinkLength = 32 * 1024;
/// The most query parameters a link may carry; real ones carry at most a few dozen.
inline constexpr qsizetype kMaxLinkParameters = 256;

enum class PlusSign { Literal, Space };
enum class EscapeRule {
  /// A "%" without two hexadecimal digits stays as it is, and characters outside ASCII pass
  /// through (the link's own text after it was split as a URI).
  Lenient,
  /// Both are errors (raw text cut out of a link that is not a URI).
  Strict,
};

/// Whether percentDecode would change `text` or refuse it (otherwise it returns it as it is).
bool needsDecoding(QStringView text, PlusSign plus, EscapeRule rule);

/// Percent-decodes `text`; throws LinkDecodeError as described for `EscapeRule`.
QString percentDecode(QStringView text, PlusSign plus, EscapeRule rule = EscapeRule::Lenient);

/// Decodes bytes as strict UTF-8 (no replacement characters); nothing when they are not UTF-8.
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);

/// Tolerant Base64: pads with "=" to a multiple of four, accepts the URL-safe and the standard
/// alphabet and decodes the bytes as strict UTF-8. Nothing for an empty text or on any failure.
std::optional<QString> tryDecodeBase64(QStringView text);

/// Outbound tag for a display name: one "_" for every UTF-16 code unit outside A-Z, a-z, 0-9.
/// Tags are not made unique.
QString outboundTag(QStringView displayName);

}  // namespace velmorin
