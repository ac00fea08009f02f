#pragma once

#include "core/http_client/app_http_client.h"
#include "core/state/clock_provider.h"
#include "core/state/provider.h"

#include <memory>

namespace velmorin {

/// The user agent of the application information. Must be overridden with the loaded value;
/// reading it earlier fails, and so does building the client.
inline const auto httpUserAgentProvider = Provider<QString>::mustOverride("httpUserAgentProvider");

/// The engine's mixed-port option. Must be overridden.
inline const auto mixedPortSourceProvider =
    Provider<std::shared_ptr<MixedPortSource>>::mustOverride("mixedPortSourceProvider");

/// The one HTTP client, for the whole run. Its proxy port follows the mixed port from the start,
/// so no request goes out before the port is known.
inline const auto httpClientProvider =
    Provider<std::shared_ptr<AppHttpClient>>("httpClientProvider", [](Ref& ref) {
      auto client = std::make_shared<AppHttpClient>(ref.watch(httpUserAgentProvider),
                                                    *ref.watch(clockProvider));
      client->followMixedPort(*ref.watch(mixedPortSourceProvider));
      return client;
    });

}  // namespace velmorin
