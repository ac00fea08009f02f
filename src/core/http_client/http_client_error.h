#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace velmorin {

/// What went wrong with an HTTP request, independent of the network library underneath.
enum class HttpErrorKind {
  connectionTimeout,
  sendTimeout,
  receiveTimeout,
  badCertificate,
  badResponse,  // the server answered with an error status
  cancel,
  connectionError,
  unknown,
};

/// The error every HTTP request of the client fails with.
class HttpClientError : public std::exception {
 public:
  HttpClientError(HttpErrorKind kind, QString message = {}, std::optional<int> statusCode = {})
      : kind_(kind),
        message_(std::move(message)),
        statusCode_(statusCode),
        what_(message_.toStdString()) {}

  HttpErrorKind kind() const { return kind_; }
  const QString& message() const { return message_; }
  /// The HTTP status of the answer, when there was one.
  std::optional<int> statusCode() const { return statusCode_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  HttpErrorKind kind_;
  QString message_;
  std::optional<int> statusCode_;
  std::string what_;
};

}  // namespace velmorin
