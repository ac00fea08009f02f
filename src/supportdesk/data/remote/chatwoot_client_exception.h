#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace velmorin::supportdesk {

enum class ChatwootClientExceptionType {
  CREATE_CLIENT_FAILED,
  SEND_MESSAGE_FAILED,
  CREATE_CONTACT_FAILED,
  CREATE_CONVERSATION_FAILED,
  GET_MESSAGES_FAILED,
  GET_CONTACT_FAILED,
  GET_CONVERSATION_FAILED,
};

/// "ChatwootClientExceptionType." and the value's name.
QString toString(ChatwootClientExceptionType type);

/// The help-desk client's one error type. A failure caused by an answer of the server carries
/// its HTTP status, both as `statusCode` and in `cause` ("HTTP 404 Not Found").
class ChatwootClientException : public std::exception {
 public:
  ChatwootClientException(QString cause, ChatwootClientExceptionType type,
                          std::optional<int> statusCode = {}, std::optional<QString> data = {})
      : cause_(std::move(cause)),
        type_(type),
        statusCode_(statusCode),
        data_(std::move(data)),
        what_(toString(type_).toStdString() + ": " + cause_.toStdString()) {}

  const QString& cause() const { return cause_; }
  ChatwootClientExceptionType type() const { return type_; }
  std::optional<int> statusCode() const { return statusCode_; }
  /// The echo id of a failed send.
  const std::optional<QString>& data() const { return data_; }
  void setData(std::optional<QString> data) { data_ = std::move(data); }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString cause_;
  ChatwootClientExceptionType type_;
  std::optional<int> statusCode_;
  std::optional<QString> data_;
  std::string what_;
};

}  // namespace velmorin::supportdesk
