#include "reasons.h"

namespace velmorin_engine {

std::string leftOutReason(const std::string& type, const std::string& lacking) {
  if (lacking == type) return "this kind of server is not supported (" + type + ")";
  return lacking + " is not supported";
}

std::string joinReasons(const std::map<std::string, std::string>& reasons) {
  std::string out;
  for (const auto& [tag, reason] : reasons) out += (out.empty() ? "" : "; ") + tag + ": " + reason;
  return out;
}

}  // namespace velmorin_engine
