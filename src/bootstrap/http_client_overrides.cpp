#include "bootstrap/http_client_overrides.h"

#include "core/app_info/app_info_provider.h"
#include "core/http_client/http_client_provider.h"
#include "features/config_option/data/config_options.h"

namespace velmorin {
namespace {

// The engine options' mixed port, followed through the container for as long as it is watched.
class OptionsMixedPort final : public MixedPortSource {
 public:
  explicit OptionsMixedPort(ProviderContainer& container) : container_(container) {}

  Subscription watchMixedPort(std::function<void(int)> onPort) override {
    return container_.listen(
        ConfigOptions::mixedPort,
        [onPort = std::move(onPort)](const auto&, qint64 port) { onPort(static_cast<int>(port)); },
        true);
  }

 private:
  ProviderContainer& container_;
};

}  // namespace

std::vector<Override> httpClientOverrides() {
  return {httpUserAgentProvider.overrideWith(
              [](Ref& ref) { return ref.watch(appInfoProvider).requireValue().userAgent(); }),
          mixedPortSourceProvider.overrideWith([](Ref& ref) -> std::shared_ptr<MixedPortSource> {
            return std::make_shared<OptionsMixedPort>(ref.container());
          })};
}

}  // namespace velmorin
