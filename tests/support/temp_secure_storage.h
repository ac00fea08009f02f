// A secure store of a test's own, so that nothing a test stores reaches another test.
#pragma once

#include "build_settings.h"
#include "core/storage/secure_storage.h"

#include <QTemporaryDir>

#include <memory>

namespace velmorin::test {

/// The secure store (and its key file) inside `dir`.
inline std::shared_ptr<SecureStorage> secureStorageIn(const QTemporaryDir& dir) {
  return std::make_shared<SecureStorage>(
      dir.filePath(QStringLiteral("secure/store.bin")),
      DataProtector(dir.filePath(QStringLiteral("keys/k.key")), settings::kDpapiEntropy));
}

}  // namespace velmorin::test
