#include "features/per_app_proxy/data/per_app_proxy_repository_provider.h"

#include "features/per_app_proxy/data/per_app_proxy_repository_linux.h"

namespace velmorin {

std::shared_ptr<PerAppProxyRepository> buildPerAppProxyRepository(Ref&) {
  return std::make_shared<PerAppProxyRepositoryLinuxImpl>(DesktopAppSources::ofThisDesktop());
}

}  // namespace velmorin
