#include "features/per_app_proxy/data/executable_picker.h"
#include "features/per_app_proxy/data/per_app_proxy_repository_linux.h"
#include "features/per_app_proxy/data/per_app_proxy_repository_provider.h"

namespace velmorin {

std::shared_ptr<PerAppProxyRepository> buildPerAppProxyRepository(Ref&) {
  return std::make_shared<PerAppProxyRepositoryLinuxImpl>(DesktopAppSources::ofThisDesktop());
}

std::shared_ptr<ExecutablePicker> makeExecutablePicker(Ref&) {
  return std::make_shared<FileDialogExecutablePicker>();
}

}  // namespace velmorin
