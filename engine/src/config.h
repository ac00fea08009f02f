// The engine's configuration: the full configuration made from a minimal one and the options,
// and the parts of a configuration that a running engine needs.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorin_engine {

using Json = nlohmann::ordered_json;

/// Base of the download URLs of the engine's rule sets; the file names are the built-in ones.
inline constexpr const char kRuleSetBaseUrl[] = "https://rule-sets.velmorin.invalid/";

/// The option "url-test-interval" when the user never chose one (whole seconds).
inline constexpr int64_t kDefaultUrlTestInterval = 60000;

/// The full configuration: the minimal configuration's outbounds and final outbound, completed
/// with log, DNS, inbounds for the service mode and the mixed port, the selector "select", the
/// direct/block/DNS outbounds and a route with the rule sets the options call for.
Json buildFullConfig(const Json& minimal, const Json& options);

/// A value of the options object, or the engine's default when the key is absent or of another
/// kind.
bool optionBool(const Json& options, const char* key, bool fallback);
int64_t optionInt(const Json& options, const char* key, int64_t fallback);
std::string optionText(const Json& options, const char* key, const std::string& fallback);

/// One outbound of a running configuration.
struct Outbound {
  std::string tag;
  std::string type;
  std::string server;  // empty for outbounds without a server
  int port = 0;
  std::vector<std::string> members;  // selector and urltest only
  std::string defaultMember;         // selector: "default"
  bool isGroup() const { return type == "selector" || type == "urltest"; }
};

/// Why a configuration cannot run: the alert name and the message.
struct Refusal {
  std::string alert;
  std::string message;
};

/// The outbounds of a configuration, or the reason it cannot run.
std::optional<Refusal> readOutbounds(const Json& config, std::vector<Outbound>& outbounds);

/// The listen address and port of the configuration's "mixed" inbound, when it has one.
std::optional<std::pair<std::string, int>> mixedInbound(const Json& config);

}  // namespace velmorin_engine
