#include "v2ray/process_rules.h"

#include <cstdio>

namespace velmorin_engine {

namespace {

/// A text as a double-quoted literal of the core's attribute expressions.
std::string expressionString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

/// `attrs.get("<attribute>", "") in ["a", "b"]`, or "" without values.
std::string membership(const char* attribute, const Json& values) {
  if (values.empty()) return {};
  std::string list;
  for (const auto& v : values) list += (list.empty() ? "" : ", ") + expressionString(v.get<std::string>());
  return std::string("attrs.get(\"") + attribute + "\", \"\") in [" + list + "]";
}

}  // namespace

bool processCondition(const Json& names, const Json& paths, bool invert, Json& out, BoxLog& log) {
  const std::string byName = membership(":process-name", names);
  const std::string byPath = membership(":process-path", paths);
  if (byName.empty() && byPath.empty()) {
    if (!invert) return true;
    log.write(Level::warn, "router: a rule to " + out.value("outboundTag", std::string()) +
                               " is left out: an inverted rule may name programs only");
    return false;
  }
  const std::string expression = byName.empty() ? byPath : byPath.empty() ? byName : byName + " or " + byPath;
  out["attrs"] = invert ? "not (" + expression + ")" : expression;
  return true;
}

}  // namespace velmorin_engine
