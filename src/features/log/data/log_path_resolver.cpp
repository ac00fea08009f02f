#include "features/log/data/log_path_resolver.h"

#include "core/directories/app_directories_provider.h"

namespace velmorin {

LogPathResolver buildLogPathResolver(Ref& ref) {
  return LogPathResolver(ref.watch(appDirectoriesProvider).requireValue().workingDir);
}

}  // namespace velmorin
