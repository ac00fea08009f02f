#pragma once

#include "core/http_client/http_client_error.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velmorin {

/// The one failure of every backend call: the backend's answer (message, type such as
/// "user_invalid_credentials", HTTP status), or a transport failure without an answer (status 0,
/// `transportError()` set): refused or dropped connection, TLS failure, time-out, or a client
/// that is not configured and sent nothing.
class AppwriteException : public std::runtime_error {
 public:
  AppwriteException(QString message, QString type, int code, QByteArray response = {},
                    std::optional<HttpErrorKind> transport = std::nullopt)
      : std::runtime_error(message.toStdString()),
        message_(std::move(message)),
        type_(std::move(type)),
        code_(code),
        response_(std::move(response)),
        transport_(transport) {}
  /// A backend answer with `code` and `message` only.
  AppwriteException(int code, const QString& message) : AppwriteException(message, {}, code) {}

  /// A failure without an answer.
  static AppwriteException transport(HttpErrorKind kind, const QString& message) {
    return AppwriteException(message, {}, 0, {}, kind);
  }

  const QString& message() const { return message_; }
  /// The backend's error type; empty when the answer had none or there was no answer.
  const QString& type() const { return type_; }
  /// The HTTP status (401: the session is no longer valid); 0 when there was no answer.
  int code() const { return code_; }
  /// The answer's body as received.
  const QByteArray& response() const { return response_; }
  /// What failed on the way when there was no answer.
  std::optional<HttpErrorKind> transportError() const { return transport_; }
  bool isTransportError() const { return transport_.has_value(); }

 private:
  QString message_;
  QString type_;
  int code_;
  QByteArray response_;
  std::optional<HttpErrorKind> transport_;
};

}  // namespace velmorin
