#pragma once

#include <QString>

#include <exception>

namespace velmorin {

class AnyError;
class Translations;

/// The text that start-up shows for an error, first match wins: the message of an
/// AppwriteConnectionException; the time-out text for a TimeoutError; the servers-unavailable
/// text when the error's text names a network failure (socket exception, failed host lookup,
/// time-out, refused connection, unreachable network or host); otherwise the error's own text.
QString readableError(const std::exception_ptr& error, const Translations& t);
/// The same in the boot language.
QString readableError(const std::exception_ptr& error);

}  // namespace velmorin
