#pragma once

#include "core/state/provider.h"
#include "core/storage/secure_storage.h"

#include <memory>

namespace velmorin {

/// The current user's secure store; one handle, built once and kept for the run (what an
/// interrupted write left beside its files is removed then). Tests override it with a store over
/// a temporary folder.
inline const auto secureStorageProvider =
    Provider<std::shared_ptr<SecureStorage>>("secureStorageProvider", [](Ref&) {
      auto storage = std::make_shared<SecureStorage>(SecureStorage::forCurrentUser());
      storage->removeStaleTemporaries();
      return storage;
    });

}  // namespace velmorin
