#pragma once

#include "core/directories/app_directories.h"
#include "core/state/async_provider.h"

namespace velmorin {

/// Loads the client's directories (creating missing folders) from the standard locations, or
/// from the locations given (tests:
/// `appDirectoriesProvider.overrideWith([=] { return std::make_shared<AppDirectories>(l); })`).
class AppDirectories : public AsyncNotifier<Directories> {
 public:
  explicit AppDirectories(DirectoryLocations locations = DirectoryLocations::standard())
      : locations_(std::move(locations)) {}
  QCoro::Task<Directories> build() override { co_return loadDirectories(locations_); }

 private:
  DirectoryLocations locations_;
};

/// The client's directories; loaded once and kept for the run. A folder that cannot be created
/// fails the provider (PrivateFileError).
inline const auto appDirectoriesProvider =
    AsyncNotifierProvider<AppDirectories>("appDirectoriesProvider");

}  // namespace velmorin
