#pragma once

// The backend client's account handle, as the router's session check uses it. The backend
// client itself is not part of this build yet: until it is, the handle answers that the client
// is not configured, and tests give a fake of their own.

#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <stdexcept>

namespace velmorin {

/// A signed-in backend account.
struct AppwriteUser {
  QString id;
  QString email;
  friend bool operator==(const AppwriteUser&, const AppwriteUser&) = default;
};

/// A failure answered by the backend; `code` is the HTTP status (401: the session is no longer
/// valid), 0 when there was no answer.
class AppwriteException : public std::runtime_error {
 public:
  AppwriteException(int code, const QString& message)
      : std::runtime_error(message.toStdString()), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

/// The account handle of the backend client.
class AppwriteAccount {
 public:
  virtual ~AppwriteAccount() = default;
  /// The signed-in account; fails with AppwriteException (or a network error).
  virtual QCoro::Task<AppwriteUser> get() = 0;
};

/// Account handle of a backend client that is not configured: every request fails.
class UnconfiguredAppwriteAccount final : public AppwriteAccount {
 public:
  QCoro::Task<AppwriteUser> get() override;
};

/// The backend client's account handle, kept for the run.
inline const auto appwriteAccountProvider = Provider<std::shared_ptr<AppwriteAccount>>(
    "appwriteAccountProvider",
    [](Ref&) -> std::shared_ptr<AppwriteAccount> { return std::make_shared<UnconfiguredAppwriteAccount>(); });

}  // namespace velmorin
