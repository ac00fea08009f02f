#include "core/state/clock_provider.h"
#include "features/per_app_proxy/data/executable_picker.h"
#include "features/per_app_proxy/data/per_app_proxy_repository_provider.h"
#include "features/per_app_proxy/data/powershell_app_repository.h"

namespace velmorin {

std::shared_ptr<PerAppProxyRepository> buildPerAppProxyRepository(Ref& ref) {
  return std::make_shared<PerAppProxyRepositoryWindowsImpl>(
      PowerShell{.clock = ref.read(clockProvider)});
}

std::shared_ptr<ExecutablePicker> makeExecutablePicker(Ref& ref) {
  return std::make_shared<PowerShellExecutablePicker>(PowerShell{.clock = ref.read(clockProvider)});
}

}  // namespace velmorin
