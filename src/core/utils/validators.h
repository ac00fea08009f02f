#pragma once

#include <QString>

namespace velmorin {

/// A decimal port number from 1 to 65535: digits only, no leading zero, sign or blank.
bool isPort(const QString& text);

/// An http, https or ftp URL: optional user information, a dotted IPv4 address or a host name
/// with a top-level label of at least two letters, then anything on the same line. The text is
/// trimmed and lower-cased first. Runs in time linear in the text's length.
bool isUrl(const QString& text);

}  // namespace velmorin
