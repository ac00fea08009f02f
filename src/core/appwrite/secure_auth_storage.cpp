#include "core/appwrite/secure_auth_storage.h"

#include "core/logger/logger.h"

namespace velmorin {

QCoro::Task<> SecureAuthStorage::install() {
  Logger::bootstrap().info(
      QStringLiteral("[SecureAuth] Encrypted auth storage not in this build, keeping SDK defaults"));
  co_return;
}

}  // namespace velmorin
