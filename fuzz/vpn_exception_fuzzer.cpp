// The VPN-exception entry parser on arbitrary text: never throws; an entry is normalised (its
// value parses back to the same entry) and has an engine form; the rules it builds are sound.
#include "features/vpn_exceptions/model/vpn_exception_entry.h"
#include "fuzz_check.h"
#include "singbox/model/singbox_rule.h"

#include <nlohmann/json.hpp>

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = fuzz::inputText(data, size);
  if (const auto entry = VpnExceptionEntry::tryParse(text)) {
    const QString& value = entry->value();
    fuzz::check(!value.isEmpty(), "an entry with an empty value", text);
    fuzz::check(value == value.trimmed() && value == value.toLower(),
                "an entry whose value is not trimmed and lower-case", value);
    const auto again = VpnExceptionEntry::tryParse(value);
    fuzz::check(again == entry, "the entry's value does not parse back to the entry",
                text + QStringLiteral(" -> ") + value);
    fuzz::check(!entry->singboxValue().isEmpty(), "an entry without an engine form", value);
  }
  // The lines of the input as an exception list: bypass rules and proxy rules of the same entries.
  const QStringList texts = text.split(QLatin1Char('\n'));
  const auto rules = VpnExceptionEntry::buildRules(texts);
  const auto proxyRules = VpnExceptionEntry::buildProxyRules(texts);
  fuzz::check(rules.size() <= 2 && rules.size() == proxyRules.size(),
              "the bypass and proxy rules differ in number", text);
  for (size_t i = 0; i < rules.size(); ++i) {
    fuzz::check(rules[i].domains == proxyRules[i].domains && rules[i].ip == proxyRules[i].ip,
                "the bypass and proxy rules name different entries", text);
    (void)rules[i].toJson().dump();
  }
  return 0;
}
