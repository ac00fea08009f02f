#include "features/config/data/share_link_reader.h"

#include "features/config/data/link_text.h"
#include "features/config/data/share_link.h"

#include <QStringList>

#include <nlohmann/json.hpp>

namespace velmorin {

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString& text) { return text.toStdString(); }

// Comma-separated list; empty pieces are kept.
Json commaList(const QString& text, bool trim = false) {
  Json list = Json::array();
  for (const QStringView piece : QStringView(text).tokenize(u',')) {
    list.push_back(utf8((trim ? piece.trimmed() : piece).toString()));
  }
  return list;
}

Json utls(const QString& fingerprint) {
  Json utls;
  utls["enabled"] = true;
  utls["fingerprint"] = utf8(fingerprint);
  return utls;
}

QString decodedUserInfo(QStringView text) { return percentDecode(text, PlusSign::Literal); }

// "a:b" gives a and b (both percent-decoded), text without ":" only a.
std::pair<QString, std::optional<QString>> splitCredentials(const QString& userInfo) {
  const qsizetype colon = userInfo.indexOf(u':');
  if (colon < 0) return {decodedUserInfo(userInfo), std::nullopt};
  return {decodedUserInfo(QStringView(userInfo).first(colon)),
          decodedUserInfo(QStringView(userInfo).sliced(colon + 1))};
}

// Where a Base64 payload may sit: the host (in its own letter case) together with the path, as a
// standard-alphabet payload holding "/" is cut there; the host alone; the path when there is no
// host.
QStringList payloadCandidates(const SplitLink& link) {
  if (link.rawHost.isEmpty()) return {link.path};
  if (link.path.isEmpty()) return {link.rawHost};
  return {link.rawHost + link.path, link.rawHost};
}

// "http" transport: the host text split at "," and trimmed when it holds one.
Json httpTransport(const QString& host, const QString& path, bool emptyHostGivesEmptyList) {
  Json transport;
  transport["type"] = "http";
  if (host.contains(u',')) {
    transport["host"] = commaList(host, true);
  } else if (host.isEmpty() && emptyHostGivesEmptyList) {
    transport["host"] = Json::array();
  } else {
    transport["host"] = Json::array({utf8(host)});
  }
  transport["path"] = utf8(path);
  return transport;
}

Json grpcTransport(const QString& serviceName) {
  Json transport;
  transport["type"] = "grpc";
  transport["service_name"] = utf8(serviceName);
  transport["idle_timeout"] = "15s";
  transport["ping_timeout"] = "15s";
  return transport;
}

Json wsTransport(const QString& path, const QString& host,
                 const std::optional<QString>& earlyData) {
  Json transport;
  transport["type"] = "ws";
  transport["path"] = utf8(path);
  transport["headers"]["Host"] = utf8(host);
  const auto maxEarlyData = earlyData ? parseWholeNumber(*earlyData) : std::nullopt;
  if (maxEarlyData && *maxEarlyData > 0) {
    transport["max_early_data"] = *maxEarlyData;
    transport["early_data_header_name"] = "Sec-WebSocket-Protocol";
  }
  return transport;
}

Json typedObject(const char* type) {
  Json object;
  object["type"] = type;
  return object;
}

Json httpUpgradeTransport(const QString& host, const QString& path) {
  Json transport = typedObject("httpupgrade");
  transport["host"] = utf8(host);
  transport["path"] = utf8(path);
  return transport;
}

// Transport table for links (VLESS, Trojan), by the query value "type".
std::optional<Json> parseTransport(const SplitLink& link) {
  const LinkQuery& query = link.query;
  const QString type = query.value(u"type");
  const QString* hostParam = query.find(u"host");
  const QString host = hostParam ? *hostParam : link.host;
  const QString* pathParam = query.find(u"path");
  const QString path = pathParam ? *pathParam : QStringLiteral("/");
  if (type == u"grpc") {
    const QString* serviceName = query.firstPresent(u"serviceName", u"path");
    return grpcTransport(serviceName ? *serviceName : QString());
  }
  if (type == u"ws") return wsTransport(path, host, query.nonEmpty(u"ed"));
  if (type == u"http") return httpTransport(host, path, false);
  if (type == u"httpupgrade") return httpUpgradeTransport(host, path);
  if (type == u"quic") return typedObject("quic");
  if (type == u"tcp" && query.value(u"headerType") == u"http") {
    return httpTransport(host, path, false);
  }
  return std::nullopt;
}

// The outbound's leading keys, common to every kind.
Json outboundHead(const char* type, const QString& tag, const QString& server, qint64 port) {
  Json outbound;
  outbound["type"] = type;
  outbound["tag"] = utf8(tag);
  outbound["server"] = utf8(server);
  outbound["server_port"] = port;
  return outbound;
}

std::optional<Json> parseVlessUrl(const SplitLink& link, const QString& tag) {
  const LinkQuery& query = link.query;
  const QString security = query.value(u"security");
  const bool reality = security == u"reality";

  Json tls;
  tls["enabled"] = false;
  if (security == u"tls" || reality) {
    tls["enabled"] = true;
    const QString* sni = query.find(u"sni");
    tls["server_name"] = utf8(sni ? *sni : link.host);
    if (const auto alpn = query.nonEmpty(u"alpn")) {
      tls["alpn"] = commaList(*alpn);
    } else if (query.value(u"type") == u"grpc" && !reality) {
      tls["alpn"] = Json::array({"h2"});
    }
    if (const auto fingerprint = query.nonEmpty(u"fp")) {
      tls["utls"] = utls(*fingerprint);
    } else if (reality) {
      tls["utls"] = utls(QStringLiteral("chrome"));
    }
    const auto publicKey = query.nonEmpty(u"pbk");
    if (reality && publicKey) {
      Json realityObject;
      realityObject["enabled"] = true;
      realityObject["public_key"] = utf8(*publicKey);
      if (const auto shortId = query.nonEmpty(u"sid")) realityObject["short_id"] = utf8(*shortId);
      tls["reality"] = std::move(realityObject);
    }
  }

  Json outbound = outboundHead("vless", tag, link.host, link.port);
  outbound["uuid"] = utf8(decodedUserInfo(link.userInfo));
  outbound["tls"] = std::move(tls);
  outbound["packet_encoding"] = "xudp";
  if (auto transport = parseTransport(link)) {
    outbound["transport"] = *std::move(transport);
  } else if (const auto flow = query.nonEmpty(u"flow")) {
    outbound["flow"] = utf8(*flow);
  }
  return outbound;
}

std::optional<Json> parseTrojanUrl(const SplitLink& link, const QString& tag) {
  if (link.userInfo.isEmpty()) return std::nullopt;
  const LinkQuery& query = link.query;

  Json tls;
  tls["enabled"] = true;
  const QString* sni = query.find(u"sni");
  tls["server_name"] = utf8(sni ? *sni : link.host);
  if (query.value(u"allowInsecure") == u"1") tls["insecure"] = true;
  if (const auto fingerprint = query.nonEmpty(u"fp")) tls["utls"] = utls(*fingerprint);
  if (const auto alpn = query.nonEmpty(u"alpn")) {
    tls["alpn"] = commaList(*alpn);
  } else if (query.value(u"type") == u"grpc") {
    tls["alpn"] = Json::array({"h2"});
  }

  Json outbound = outboundHead("trojan", tag, link.host, link.port);
  outbound["password"] = utf8(decodedUserInfo(link.userInfo));
  outbound["tls"] = std::move(tls);
  if (auto transport = parseTransport(link)) outbound["transport"] = *std::move(transport);
  return outbound;
}

// What a Shadowsocks link gives; parts it lacks stay missing.
struct ShadowsocksParts {
  std::optional<QString> method;
  std::optional<QString> password;
  std::optional<QString> server;
  std::optional<qint64> port;

  // Method and password may be empty; the server may not, and the port must not be 0.
  bool usable() const {
    return method && password && server && !server->isEmpty() && port && *port != 0;
  }
};

// Legacy form, all in Base64: "method:password@server:port".
ShadowsocksParts legacyShadowsocksParts(QStringView text) {
  ShadowsocksParts parts;
  const QStringView credentials = text.first(text.indexOf(u'@'));
  const QStringView address = text.sliced(text.lastIndexOf(u'@') + 1);
  if (const qsizetype colon = credentials.indexOf(u':'); colon >= 0) {
    parts.method = credentials.first(colon).toString();
    parts.password = credentials.sliced(colon + 1).toString();
  }
  if (const qsizetype colon = address.indexOf(u':'); colon >= 0) {
    parts.server = address.first(colon).toString();
    parts.port = parseWholeNumber(address.sliced(colon + 1));
  }
  return parts;
}

std::optional<Json> parseShadowsocksUrl(const SplitLink& link, const QString& tag) {
  ShadowsocksParts parts;
  if (link.userInfo.contains(u':')) {
    // Plain "method:password" user info.
    const auto [method, password] = splitCredentials(link.userInfo);
    parts = {method, password, link.host, link.port};
  } else {
    const bool fromUserInfo = !link.userInfo.isEmpty();
    std::optional<QString> decoded;
    if (fromUserInfo) {
      decoded = tryDecodeBase64(decodedUserInfo(link.userInfo));
    } else {
      for (const QString& candidate : payloadCandidates(link)) {
        decoded = tryDecodeBase64(candidate);
        if (decoded && decoded->contains(u'@')) break;
      }
    }
    if (decoded && decoded->contains(u'@')) parts = legacyShadowsocksParts(*decoded);
    if (!parts.usable() && fromUserInfo && decoded && decoded->contains(u':')) {
      // Standard form: Base64 of "method:password" (the password may hold "@") as user info,
      // the server in the authority.
      const qsizetype colon = decoded->indexOf(u':');
      parts = {decoded->first(colon), decoded->sliced(colon + 1), link.host, link.port};
    }
  }
  if (!parts.usable()) return std::nullopt;

  Json outbound = outboundHead("shadowsocks", tag, *parts.server, *parts.port);
  outbound["method"] = utf8(*parts.method);
  outbound["password"] = utf8(*parts.password);
  return outbound;
}

// A VMess payload value as text (numbers as their text); nothing when absent or null.
std::optional<QString> vmessText(const nlohmann::json& payload, const char* key) {
  const auto it = payload.find(key);
  if (it == payload.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return QString::fromStdString(it->get_ref<const std::string&>());
  return QString::fromStdString(it->dump());
}

// "add" and "id" must be texts when present.
std::optional<QString> vmessStrictText(const nlohmann::json& payload, const char* key) {
  const auto it = payload.find(key);
  if (it != payload.end() && !it->is_null() && !it->is_string()) {
    throw LinkDecodeError(std::string("a VMess \"") + key + "\" that is not text");
  }
  return vmessText(payload, key);
}

// Transport table for VMess, by the payload's "net".
std::optional<Json> parseVmessTransport(const nlohmann::json& payload) {
  const QString net = vmessText(payload, "net").value_or(QString());
  const auto path = vmessText(payload, "path");
  const QString host = vmessText(payload, "host").value_or(QString());
  const QString pathOrRoot = path.value_or(QStringLiteral("/"));
  if (net == u"grpc") return grpcTransport(path.value_or(QString()));
  if (net == u"ws") {
    const auto earlyData = vmessText(payload, "ed");
    return wsTransport(pathOrRoot, host, earlyData);
  }
  if (net == u"http" || net == u"h2") return httpTransport(host, pathOrRoot, true);
  if (net == u"httpupgrade") return httpUpgradeTransport(host, pathOrRoot);
  if (net == u"quic") return typedObject("quic");
  if (net == u"tcp" && vmessText(payload, "type") == u"http") {
    return httpTransport(host, pathOrRoot, true);
  }
  return std::nullopt;
}

std::optional<Json> parseVmessUrl(const SplitLink& link, const QString& tag) {
  nlohmann::json payload;
  for (const QString& candidate : payloadCandidates(link)) {
    const auto decoded = tryDecodeBase64(candidate);
    if (!decoded) continue;
    payload = nlohmann::json::parse(decoded->toStdString(), nullptr, false);
    if (payload.is_object()) break;
  }
  if (!payload.is_object()) return std::nullopt;

  const auto server = vmessStrictText(payload, "add");
  const auto uuid = vmessStrictText(payload, "id");
  const auto portText = vmessText(payload, "port");
  const auto port = portText ? parseWholeNumber(*portText) : std::nullopt;
  if (!server || !uuid || !port) return std::nullopt;

  const QString net = vmessText(payload, "net").value_or(QString());
  const QString tlsMode = vmessText(payload, "tls").value_or(QString());
  Json tls;
  tls["enabled"] = false;
  if (!tlsMode.isEmpty() && tlsMode != u"none") {
    tls["enabled"] = true;
    const auto sni = vmessText(payload, "sni");
    const auto host = vmessText(payload, "host");
    if (sni && !sni->isEmpty()) {
      tls["server_name"] = utf8(*sni);
    } else if (host && !host->isEmpty()) {
      tls["server_name"] = utf8(*host);
    }
    if (const auto fingerprint = vmessText(payload, "fp"); fingerprint && !fingerprint->isEmpty()) {
      tls["utls"] = utls(*fingerprint);
    }
    if (const auto alpn = vmessText(payload, "alpn"); alpn && !alpn->isEmpty()) {
      tls["alpn"] = commaList(*alpn);
    } else if (net == u"grpc") {
      tls["alpn"] = Json::array({"h2"});
    }
  }

  const auto alterIdText = vmessText(payload, "aid");
  const auto alterId = alterIdText ? parseWholeNumber(*alterIdText) : std::nullopt;
  Json outbound = outboundHead("vmess", tag, *server, *port);
  outbound["uuid"] = utf8(*uuid);
  outbound["alter_id"] = alterId.value_or(0);
  outbound["security"] = utf8(vmessText(payload, "scy").value_or(QStringLiteral("auto")));
  outbound["tls"] = std::move(tls);
  if (auto transport = parseVmessTransport(payload)) outbound["transport"] = *std::move(transport);
  return outbound;
}

std::optional<Json> parseTuicUrl(const SplitLink& link, const QString& tag) {
  if (link.host.isEmpty() || link.port == 0) return std::nullopt;
  const auto [uuid, password] = splitCredentials(link.userInfo);
  if (uuid.isEmpty()) return std::nullopt;
  const LinkQuery& query = link.query;

  Json tls;
  tls["enabled"] = true;
  if (const auto sni = query.nonEmpty(u"sni")) tls["server_name"] = utf8(*sni);
  if (query.value(u"allow_insecure") == u"1" || query.value(u"insecure") == u"1") {
    tls["insecure"] = true;
  }
  if (const auto alpn = query.nonEmpty(u"alpn")) tls["alpn"] = commaList(*alpn);

  Json outbound = outboundHead("tuic", tag, link.host, link.port);
  outbound["uuid"] = utf8(uuid);
  outbound["tls"] = std::move(tls);
  if (password && !password->isEmpty()) outbound["password"] = utf8(*password);
  if (const auto control = query.nonEmpty(u"congestion_control")) {
    outbound["congestion_control"] = utf8(*control);
  }
  if (const auto relayMode = query.nonEmpty(u"udp_relay_mode")) {
    outbound["udp_relay_mode"] = utf8(*relayMode);
  }
  return outbound;
}

std::optional<Json> parseSshUrl(const SplitLink& link, const QString& tag) {
  if (link.host.isEmpty()) return std::nullopt;
  const LinkQuery& query = link.query;

  Json outbound = outboundHead("ssh", tag, link.host, link.port == 0 ? 22 : link.port);
  if (!link.userInfo.isEmpty()) {
    const auto [user, password] = splitCredentials(link.userInfo);
    outbound["user"] = utf8(user);
    if (password) outbound["password"] = utf8(*password);
  }
  if (const QString* key = query.firstPresent(u"private_key", u"pk"); key && !key->isEmpty()) {
    outbound["private_key"] = utf8(*key);
  }
  if (const auto passphrase = query.nonEmpty(u"private_key_passphrase")) {
    outbound["private_key_passphrase"] = utf8(*passphrase);
  }
  if (const auto hostKey = query.nonEmpty(u"host_key")) outbound["host_key"] = commaList(*hostKey);
  return outbound;
}

std::optional<Json> parseWireguardUrl(const SplitLink& link, const QString& tag) {
  if (link.host.isEmpty()) return std::nullopt;
  const LinkQuery& query = link.query;
  const QString privateKey =
      link.userInfo.isEmpty() ? query.value(u"private_key") : decodedUserInfo(link.userInfo);
  const QString* publicKey = query.firstPresent(u"publickey", u"public_key");
  if (privateKey.isEmpty() || !publicKey || publicKey->isEmpty()) return std::nullopt;

  Json outbound = outboundHead("wireguard", tag, link.host, link.port == 0 ? 51820 : link.port);
  outbound["private_key"] = utf8(privateKey);
  outbound["peer_public_key"] = utf8(*publicKey);
  if (const QString* address = query.firstPresent(u"address", u"local_address");
      address && !address->isEmpty()) {
    outbound["local_address"] = commaList(*address, true);
  }
  if (const auto reserved = query.nonEmpty(u"reserved")) {
    Json numbers = Json::array();
    for (const QStringView piece : QStringView(*reserved).tokenize(u',')) {
      numbers.push_back(parseWholeNumber(piece).value_or(0));
    }
    outbound["reserved"] = std::move(numbers);
  }
  if (const auto mtu = parseWholeNumber(query.value(u"mtu"))) outbound["mtu"] = *mtu;
  if (const QString* key = query.firstPresent(u"preshared_key", u"pre_shared_key");
      key && !key->isEmpty()) {
    outbound["pre_shared_key"] = utf8(*key);
  }
  return outbound;
}

// Host, port and query of a Hysteria link; the plain-text reader stands in when the URI gives
// no host or no port.
struct HysteriaAddress {
  QString host;
  qint64 port = 0;
  LinkQuery query;
  std::optional<HysteriaLinkParts> manual;
};

std::optional<HysteriaAddress> hysteriaAddress(const SplitLink& link, const QString& raw) {
  HysteriaAddress address{link.host, link.port, link.query, std::nullopt};
  if (!address.host.isEmpty() && address.port != 0) return address;
  address.manual = manualParseHy2(raw);
  if (!address.manual) return std::nullopt;
  address.host = address.manual->host;
  address.port = parseWholeNumber(address.manual->port).value_or(0);
  if (address.manual->query) {
    address.query = LinkQuery::parse(*address.manual->query, EscapeRule::Strict);
  }
  return address;
}

std::optional<qint64> wholeNumberParam(const LinkQuery& query, QStringView first,
                                       QStringView second) {
  const QString* text = query.firstPresent(first, second);
  return text ? parseWholeNumber(*text) : std::nullopt;
}

std::optional<Json> parseHysteriaUrl(const SplitLink& link, const QString& raw,
                                     const QString& tag) {
  const auto address = hysteriaAddress(link, raw);
  if (!address || address->host.isEmpty() || address->port == 0) return std::nullopt;
  const LinkQuery& query = address->query;

  Json tls;
  tls["enabled"] = true;
  if (const QString* name = query.firstPresent(u"peer", u"sni"); name && !name->isEmpty()) {
    tls["server_name"] = utf8(*name);
  }
  if (query.value(u"insecure") == u"1") tls["insecure"] = true;
  if (const auto alpn = query.nonEmpty(u"alpn")) tls["alpn"] = commaList(*alpn);

  Json outbound = outboundHead("hysteria", tag, address->host, address->port);
  outbound["tls"] = std::move(tls);
  if (const auto auth = query.nonEmpty(u"auth")) outbound["auth_str"] = utf8(*auth);
  if (const auto obfs = query.nonEmpty(u"obfs"); obfs && *obfs != u"none") {
    outbound["obfs"] = utf8(query.value(u"obfsParam"));
  }
  if (const auto up = wholeNumberParam(query, u"upmbps", u"up_mbps")) outbound["up_mbps"] = *up;
  if (const auto down = wholeNumberParam(query, u"downmbps", u"down_mbps")) {
    outbound["down_mbps"] = *down;
  }
  return outbound;
}

std::optional<Json> parseHysteria2Url(const SplitLink& link, const QString& raw,
                                      const QString& tag) {
  const auto address = hysteriaAddress(link, raw);
  if (!address || address->host.isEmpty() || address->port == 0) return std::nullopt;
  const QString password = address->manual && address->manual->password
                               ? *address->manual->password
                               : decodedUserInfo(link.userInfo);
  if (password.isEmpty()) return std::nullopt;
  const LinkQuery& query = address->query;

  Json tls;
  tls["enabled"] = true;
  if (const auto sni = query.nonEmpty(u"sni")) tls["server_name"] = utf8(*sni);
  if (query.value(u"insecure") == u"1") tls["insecure"] = true;
  if (const auto alpn = query.nonEmpty(u"alpn")) tls["alpn"] = commaList(*alpn);

  Json outbound = outboundHead("hysteria2", tag, address->host, address->port);
  outbound["password"] = utf8(password);
  outbound["tls"] = std::move(tls);
  if (const auto obfsType = query.nonEmpty(u"obfs")) {
    Json obfs;
    obfs["type"] = utf8(*obfsType);
    if (const auto obfsPassword = query.nonEmpty(u"obfs-password")) {
      obfs["password"] = utf8(*obfsPassword);
    }
    outbound["obfs"] = std::move(obfs);
  }
  if (const auto up = wholeNumberParam(query, u"up_mbps", u"up")) outbound["up_mbps"] = *up;
  if (const auto down = wholeNumberParam(query, u"down_mbps", u"down")) {
    outbound["down_mbps"] = *down;
  }
  return outbound;
}

// Shadowsocks user info in Base64 of the standard alphabet may hold "/", which would end the
// authority: such slashes before the link's last "@" are escaped so the user info stays whole.
QString escapeSlashesInUserInfo(const QString& link) {
  const qsizetype start = link.indexOf(u"://");
  if (start < 0) return link;
  qsizetype end = start + 3;
  while (end < link.size() && link[end] != u'?' && link[end] != u'#') ++end;
  const qsizetype at = QStringView(link).first(end).lastIndexOf(u'@');
  if (at <= start) return link;
  const QStringView userInfo = QStringView(link).sliced(start + 3, at - start - 3);
  if (!userInfo.contains(u'/')) return link;
  QString escaped = userInfo.toString();
  escaped.replace(u'/', QStringLiteral("%2F"));
  return link.first(start + 3) + escaped + link.sliced(at);
}

}  // namespace

QString stripVlessUrlNoise(const QString& link) {
  const qsizetype hash = link.indexOf(u'#');
  const QString cut = hash < 0 ? link : link.first(hash);
  const auto split = splitLink(cut);
  if (!split || !split->query.contains(u"pqv")) return cut;
  LinkQuery query = split->query;
  query.remove(u"pqv");
  const QString base = cut.first(cut.indexOf(u'?'));
  return query.items().isEmpty() ? base : base + u'?' + query.encode();
}

std::optional<HysteriaLinkParts> manualParseHy2(const QString& link) {
  const qsizetype separator = link.indexOf(u"://");
  if (separator < 0) return std::nullopt;
  QStringView rest = QStringView(link).sliced(separator + 3);
  if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) rest = rest.first(hash);

  HysteriaLinkParts parts;
  if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
    parts.query = rest.sliced(question + 1).toString();
    rest = rest.first(question);
  }
  if (const qsizetype at = rest.lastIndexOf(u'@'); at >= 0) {
    try {
      parts.password = percentDecode(rest.first(at), PlusSign::Literal, EscapeRule::Strict);
    } catch (const LinkDecodeError&) {
      return std::nullopt;
    }
    rest = rest.sliced(at + 1);
  }
  if (rest.startsWith(u'[')) {
    const qsizetype close = rest.indexOf(u']');
    if (close < 0 || close == rest.size() - 1) return std::nullopt;
    parts.host = rest.sliced(1, close - 1).toString();
    parts.port = rest.sliced(std::min(close + 2, rest.size())).toString();
  } else {
    const qsizetype colon = rest.lastIndexOf(u':');
    if (colon < 0) return std::nullopt;
    parts.host = rest.first(colon).toString();
    parts.port = rest.sliced(colon + 1).toString();
  }
  return parts;
}

std::optional<std::string> parseUrlToOutbound(const QString& link, const QString& tag) {
  const qsizetype separator = link.indexOf(u"://");
  const QStringView prefix = separator < 0 ? QStringView(link) : QStringView(link).first(separator);
  const auto prefixIs = [prefix](QStringView name) {
    return prefix.compare(name, Qt::CaseInsensitive) == 0;
  };

  std::optional<Json> outbound;
  if (prefixIs(u"hysteria2") || prefixIs(u"hy2") || prefixIs(u"hysteria") || prefixIs(u"hy")) {
    // A Hysteria link that is not a URI is read as one without user info, host, port or query.
    const SplitLink split = splitLink(link).value_or(SplitLink{});
    outbound = prefixIs(u"hysteria2") || prefixIs(u"hy2") ? parseHysteria2Url(split, link, tag)
                                                          : parseHysteriaUrl(split, link, tag);
  } else {
    const QString text = prefixIs(u"vless") ? stripVlessUrlNoise(link)
                         : prefixIs(u"ss")  ? escapeSlashesInUserInfo(link)
                                            : link;
    const auto split = splitLink(text);
    if (!split) return std::nullopt;
    using Reader = std::optional<Json> (*)(const SplitLink&, const QString&);
    static constexpr std::pair<std::u16string_view, Reader> kReaders[] = {
        {u"vless", parseVlessUrl},  {u"ss", parseShadowsocksUrl}, {u"trojan", parseTrojanUrl},
        {u"vmess", parseVmessUrl},  {u"tuic", parseTuicUrl},      {u"ssh", parseSshUrl},
        {u"wg", parseWireguardUrl},
    };
    for (const auto& [scheme, reader] : kReaders) {
      if (split->scheme == QStringView(scheme)) {
        outbound = reader(*split, tag);
        break;
      }
    }
  }
  if (!outbound) return std::nullopt;
  return outbound->dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velmorin
