#pragma once

#include "singbox/model/singbox_config_enum.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

namespace velmorin {

/// One routing rule of the engine options. Multi-valued conditions hold their values joined
/// with ","; an absent condition is written as null. The client sets only `domains`, `ip` or
/// `processName`; the other conditions exist for the engine's format and stay absent.
struct SingboxRule {
  std::optional<QString> ruleSetUrl;
  std::optional<QString> domains;  // "domain:<host>" entries
  std::optional<QString> ip;       // CIDR blocks
  std::optional<QString> port;
  std::optional<QString> protocol;
  std::optional<QString> processName;
  std::optional<QString> processPath;
  bool invert = false;
  RuleNetwork network = RuleNetwork::tcpAndUdp;
  RuleOutbound outbound = RuleOutbound::proxy;

  /// The rule object, keys in the engine's order: "rule-set-url", "domains", "ip", "port",
  /// "protocol", "process-name", "process-path", "invert", "network", "outbound".
  nlohmann::ordered_json toJson() const;
  /// "SingboxRule(ruleSetUrl: null, domains: ..., ...)".
  QString toString() const;

  friend bool operator==(const SingboxRule&, const SingboxRule&) = default;
};

}  // namespace velmorin
