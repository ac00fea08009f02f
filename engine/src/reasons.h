// Reasons in plain words: why the engine left a server out or could not use it. They reach the
// user as the detail of a failed start and stand beside the server in the group messages.
#pragma once

#include <map>
#include <string>

namespace velmorin_engine {

/// Why an outbound of kind `type` was left out; `lacking` names what the core lacks (the kind
/// itself, or an option such as `the transport "grpc"`).
std::string leftOutReason(const std::string& type, const std::string& lacking);

/// "tag: reason" for each entry, joined with "; ".
std::string joinReasons(const std::map<std::string, std::string>& reasons);

}  // namespace velmorin_engine
