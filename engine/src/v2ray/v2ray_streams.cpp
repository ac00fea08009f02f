#include "v2ray/v2ray_streams.h"

#include "v2ray/v2ray_config.h"

namespace velmorin_engine {

Json webSocketHeaders(const Json& transport) {
  Json headers = Json::object();
  if (const auto h = transport.find("headers"); h != transport.end() && h->is_object()) {
    for (const auto& [name, value] : h->items()) {
      if (value.is_string() && !value.get<std::string>().empty()) headers[name] = value;
    }
  }
  return headers;
}

Json ownStreamSpec(const Json& outbound) {
  const Json transport = outbound.value("transport", Json::object());
  const std::string type = transport.is_object() ? optionText(transport, "type", "") : "";
  const Json tls = outbound.value("tls", Json::object());
  const bool secure = tls.is_object() && optionBool(tls, "enabled", false);
  Json reality;
  if (secure) {
    if (const auto r = tls.find("reality");
        r != tls.end() && r->is_object() && optionBool(*r, "enabled", false)) {
      reality = {{"public_key", optionText(*r, "public_key", "")},
                 {"short_id", optionText(*r, "short_id", "")}};
    }
  }
  std::string fingerprint;
  if (secure) {
    if (const auto utls = tls.find("utls");
        utls != tls.end() && utls->is_object() && optionBool(*utls, "enabled", false)) {
      fingerprint = optionText(*utls, "fingerprint", "");
    }
  }
  // WebSocket is always ours: the core reads a server's upgrade answer without bound.
  const bool ours = (!reality.is_null() && type != "quic") || type == "grpc" ||
                    type == "httpupgrade" || type == "ws" || (type == "http" && !secure) ||
                    (!fingerprint.empty() && (type.empty() || type == "tcp" || type == "http") &&
                     !transport.contains("header_type"));  // the header disguise is the core's
  if (!ours) return nullptr;

  Json spec = {{"transport", {{"type", type.empty() ? "tcp" : type}}}, {"tls", nullptr}};
  if (type == "grpc") {
    spec["transport"]["service_name"] = optionText(transport, "service_name", "");
  } else if (type == "http" || type == "httpupgrade") {
    spec["transport"]["path"] = optionText(transport, "path", "/");
    spec["transport"]["host"] = stringList(transport.value("host", Json()));
  } else if (type == "ws") {
    spec["transport"]["path"] = optionText(transport, "path", "/");
    spec["transport"]["headers"] = webSocketHeaders(transport);
  }
  if (secure) {
    const std::string name = optionText(tls, "server_name", "");
    spec["tls"] = {{"server_name", name.empty() ? optionText(outbound, "server", "") : name},
                   {"alpn", stringList(tls.value("alpn", Json()))},
                   {"insecure", optionBool(tls, "insecure", false)},
                   {"fingerprint", fingerprint}};
    if (!reality.is_null()) spec["tls"]["reality"] = reality;
  }
  return spec;
}

}  // namespace velmorin_engine
