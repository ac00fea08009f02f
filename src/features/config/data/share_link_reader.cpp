/*
 * Turns a proxy share link into the JSON text of one outbound. parseUrlToOutbound checks the
 * length, compares the text before "://" with the known names, splits the link and hands the
 * SplitLink to one reader, which writes the outbound's members through a JsonText or returns
 * nothing when a part it requires is missing. The readers work largely on views into the link, its
 * query or a decoded payload, so the owner of such a text has to stay alive until the writing is
 * done. VLESS, Trojan and VMess translate their own transport names into a shared Transport, which
 * writeTransport writes. The two Hysteria readers fall back on manualParseHy2 when the URI split
 * gives no host or no port.
 */
#include "features/config/data/share_link_reader.h"

#include "core/utils/json_nesting.h"
#include "features/config/data/json_text.h"
#include "features/config/data/link_text.h"
#include "features/config/data/share_link.h"

#include <QStringList>

#include <array>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmorin {

namespace {

// Comma-separated list; empty pieces are kept.
void writeCommaList(JsonText& out, QStringView text, bool trim = false) {
  out.beginArray();
  // "a,,b" gives ["a","","b"], and an empty text still gives one empty piece, so callers that want
  // no such entry test for emptiness first.
  for (const QStringView piece : text.tokenize(u',')) out.text(trim ? piece.trimmed() : piece);
  out.endArray();
}

// A link's yes/no flag (allowInsecure, insecure): "1" and "true" both mean yes.
bool flagSet(std::optional<QStringView> value) {
  // The comparison is exact: "True" or "yes" counts as no, and so does a missing value.
  return value && (*value == u"1" || *value == u"true");
}

// Writes into whichever object is open; the callers have "tls" open at that point, so the call has
// to come before that object is closed.
void writeUtls(JsonText& out, QStringView fingerprint) {
  out.key("utls")
      .beginObject()
      .member("enabled", true)
      .member("fingerprint", fingerprint)
      .endObject();
}

// Text read from a link: a view into it, or into `decoded` when decoding changed it.
struct LinkText {
  // Has to stay declared before `view`: members are initialised in the order of declaration, and
  // the decoding constructor points `view` into this text.
  QString decoded;
  QStringView view;

  LinkText() = default;
  explicit LinkText(QStringView text) : view(text) {}
  // Copies and moves share the decoded text's buffer, so the view stays valid.
  explicit LinkText(QString text) : decoded(std::move(text)), view(decoded) {}
};

LinkText decodedUserInfo(QStringView text) {
  // "+" stays a plus here, unlike in the query, because Base64 keys and passwords in the user info
  // may hold it. Text that decoding would not change is returned as a view, whose source the
  // caller keeps alive.
  if (!needsDecoding(text, PlusSign::Literal, EscapeRule::Lenient)) return LinkText(text);
  return LinkText(percentDecode(text, PlusSign::Literal));
}

// "a:b" gives a and b (both percent-decoded), text without ":" only a.
std::pair<LinkText, std::optional<LinkText>> splitCredentials(QStringView userInfo) {
  // The cut comes before the decoding, so an escaped colon stays in its part: "a%3Ab:c" gives
  // "a:b" and "c". The first colon decides, so "u:p:q" gives "u" and "p:q", and "u:" gives a
  // second part that is present but empty.
  const qsizetype colon = userInfo.indexOf(u':');
  if (colon < 0) return {decodedUserInfo(userInfo), std::nullopt};
  return {decodedUserInfo(userInfo.first(colon)), decodedUserInfo(userInfo.sliced(colon + 1))};
}

// Where a Base64 payload may sit: the host (in its own letter case) together with the path, as a
// standard-alphabet payload holding "/" is cut there; the host alone; the path when there is no
// host. The first decoded payload `accept` takes is returned.
template <typename Accept>
auto firstPayload(const SplitLink& link, Accept accept) -> decltype(accept(QString())) {
  // The return type is spelled out because the two returns, the result of `accept` and
  // std::nullopt, have different types and could not be deduced together.
  const auto attempt = [&accept](QStringView candidate) -> decltype(accept(QString())) {
    if (auto decoded = tryDecodeBase64(candidate)) return accept(*std::move(decoded));
    return std::nullopt;
  };
  if (link.rawHost.isEmpty()) return attempt(link.path);
  if (link.path.isEmpty()) return attempt(link.rawHost);
  // The joined text goes first: the payload "ab/cd" was split into host "ab" and path "/cd", and
  // the host alone could decode to a payload that is cut short.
  if (auto found = attempt(link.rawHost.toString().append(link.path))) return found;
  return attempt(link.rawHost);
}

// One transport object of an outbound, chosen by a link's transport table.
struct Transport {
  // TcpHttp: raw TCP in the HTTP header disguise (host and path as Http's).
  enum Kind { Http, Grpc, Ws, HttpUpgrade, Quic, Kcp, TcpHttp } kind;
  // The callers fill this struct by position up to `emptyHostGivesEmptyList`, so the fields up to
  // there have to keep their order. For Grpc, `path` carries the service name and `host` stays
  // empty. The views belong to the link or the VMess payload, which must outlive the Transport.
  QStringView host;
  QStringView path;
  std::optional<QStringView> earlyData;  // ws
  // Set for VMess, and used for TcpHttp as well: an empty host then becomes [] instead of a list
  // holding one empty text.
  bool emptyHostGivesEmptyList = false;  // http
  QStringView header;                    // kcp, quic: the packet header disguise
  QStringView seed;                      // kcp
  QStringView security;                  // quic: its own encryption and key
  QStringView key;
};

// The host list of Http and TcpHttp: the host text split at "," and trimmed when it holds one.
void writeHostList(JsonText& out, const Transport& transport) {
  out.key("host");
  if (transport.host.contains(u',')) {
    writeCommaList(out, transport.host, true);
  } else if (transport.host.isEmpty() && transport.emptyHostGivesEmptyList) {
    out.beginArray().endArray();
  } else {
    // A host without a comma is written untrimmed, so " a" keeps its space while " a,b" becomes
    // "a" and "b".
    out.beginArray().text(transport.host).endArray();
  }
}

// A member written only when the link gives it a value other than "none".
void writeUnlessNone(JsonText& out, JsonName key, QStringView value) {
  // The match is exact, so "None" would be written as a value.
  if (!value.isEmpty() && value != u"none") out.member(key, value);
}

void writeTransport(JsonText& out, const Transport& transport) {
  out.key("transport").beginObject();
  // There is no default branch: a new Kind without a case of its own would be written as an empty
  // "transport" object.
  switch (transport.kind) {
    case Transport::Http:
      out.member("type", "http");
      writeHostList(out, transport);
      out.member("path", transport.path);
      break;
    case Transport::TcpHttp:
      out.member("type", "tcp").member("header_type", "http");
      writeHostList(out, transport);
      out.member("path", transport.path);
      break;
    case Transport::Kcp:
      out.member("type", "kcp");
      writeUnlessNone(out, "header_type", transport.header);
      if (!transport.seed.isEmpty()) out.member("seed", transport.seed);
      break;
    case Transport::Grpc:
      out.member("type", "grpc").member("service_name", transport.path);
      out.member("idle_timeout", "15s").member("ping_timeout", "15s");
      break;
    case Transport::Ws: {
      out.member("type", "ws").member("path", transport.path);
      out.key("headers").beginObject().member("Host", transport.host).endObject();
      // Limit and header name go out together or not at all: "2048" gives max_early_data 2048 and
      // the header name, while 0, a negative number or text that is no whole number leaves out
      // both.
      const auto maxEarlyData =
          transport.earlyData ? parseWholeNumber(*transport.earlyData) : std::nullopt;
      if (maxEarlyData && *maxEarlyData > 0) {
        out.member("max_early_data", *maxEarlyData);
        out.member("early_data_header_name", "Sec-WebSocket-Protocol");
      }
      break;
    }
    case Transport::HttpUpgrade:
      out.member("type", "httpupgrade").member("host", transport.host);
      out.member("path", transport.path);
      break;
    case Transport::Quic:
      out.member("type", "quic");
      writeUnlessNone(out, "security", transport.security);
      if (!transport.key.isEmpty()) out.member("key", transport.key);
      writeUnlessNone(out, "header_type", transport.header);
      break;
  }
  out.endObject();
}

// Transport table for links (VLESS, Trojan), by the query value "type".
std::optional<Transport> parseTransport(const SplitLink& link) {
  const LinkQuery& query = link.query;
  const QStringView type = query.value(u"type");
  // An absent host falls back on the link's server, but "host=" stays empty, because find tells
  // the two apart. The path works the same way: absent gives "/", "path=" gives the empty text.
  const QStringView host = query.find(u"host").value_or(link.host);
  const QStringView path = query.find(u"path").value_or(u"/");
  if (type == u"grpc") {
    // A serviceName that is present wins even when empty: "serviceName=&path=x" gives an empty
    // name. With neither parameter the name is empty too, not the "/" that stands in for a missing
    // path elsewhere.
    return Transport{
        Transport::Grpc, {}, query.firstPresent(u"serviceName", u"path").value_or(QStringView())};
  }
  if (type == u"ws") return Transport{Transport::Ws, host, path, query.nonEmpty(u"ed")};
  if (type == u"http" || type == u"h2") return Transport{Transport::Http, host, path};
  // "tcp" needs a transport object only for the HTTP disguise; plain "tcp" runs on to the end and
  // gives nothing.
  if (type == u"tcp" && query.value(u"headerType") == u"http")
    return Transport{Transport::TcpHttp, host, path};
  if (type == u"httpupgrade") return Transport{Transport::HttpUpgrade, host, path};
  if (type == u"quic") {
    // Filled by name because these fields lie beyond the ones the positional form reaches; host
    // and path stay empty, as QUIC does not write them.
    Transport quic{Transport::Quic};
    quic.header = query.value(u"headerType");
    quic.security = query.value(u"quicSecurity");
    quic.key = query.value(u"key");
    return quic;
  }
  if (type == u"kcp" || type == u"mkcp") {
    Transport kcp{Transport::Kcp};
    kcp.header = query.value(u"headerType");
    kcp.seed = query.value(u"seed");
    return kcp;
  }
  // A missing type, plain "tcp" and unknown names end here. The outbound then gets no "transport"
  // member, and for VLESS this is what lets the flow through.
  return std::nullopt;
}

// The outbound's leading members, common to every kind.
void writeOutboundHead(JsonText& out, const char* type, const QString& tag, QStringView server,
                       qint64 port) {
  // Leaves the outbound object open for the reader's own members; the reader has to close it
  // before taking the text.
  out.beginObject().member("type", type).member("tag", tag).member("server", server);
  out.member("server_port", port);
}

std::optional<std::string> parseVlessUrl(const SplitLink& link, const QString& tag) {
  const LinkQuery& query = link.query;
  const QStringView security = query.value(u"security");
  const bool reality = security == u"reality";
  const bool secure = security == u"tls" || reality;

  JsonText out;
  writeOutboundHead(out, "vless", tag, link.host, link.port);
  // The view is used in the same statement that makes the LinkText, because a decoded text dies
  // with that temporary. Storing the view in a variable would leave it dangling whenever decoding
  // had made a new text.
  out.member("uuid", decodedUserInfo(link.userInfo).view);
  // The "tls" object is written for unsecured links too, then holding "enabled": false and nothing
  // else.
  out.key("tls").beginObject().member("enabled", secure);
  if (secure) {
    // The server stands in for an absent sni only; "sni=" is written as the empty name.
    out.member("server_name", query.find(u"sni").value_or(link.host));
    if (flagSet(query.find(u"allowInsecure"))) out.member("insecure", true);
    // A list given by the link wins. Without one, gRPC asks for "h2", since it runs over HTTP/2;
    // under REALITY that default is left out.
    if (const auto alpn = query.nonEmpty(u"alpn")) {
      writeCommaList(out.key("alpn"), *alpn);
    } else if (query.value(u"type") == u"grpc" && !reality) {
      out.key("alpn").beginArray().utf8("h2").endArray();
    }
    // The link's own fingerprint wins. REALITY gets "chrome" when there is none, while plain TLS
    // then gets no "utls" object.
    if (const auto fingerprint = query.nonEmpty(u"fp")) {
      writeUtls(out, *fingerprint);
    } else if (reality) {
      writeUtls(out, u"chrome");
    }
    // The public key decides whether the "reality" object is written, and the short id goes inside
    // it, so "sid" has no effect without "pbk".
    const auto publicKey = query.nonEmpty(u"pbk");
    if (reality && publicKey) {
      out.key("reality").beginObject().member("enabled", true).member("public_key", *publicKey);
      if (const auto shortId = query.nonEmpty(u"sid")) out.member("short_id", *shortId);
      out.endObject();
    }
  }
  out.endObject();
  out.member("packet_encoding", "xudp");
  // The flow belongs to raw TCP, so a transport object shuts it out: "type=ws&flow=f" writes the
  // transport and drops f, while "type=tcp&flow=f" has no transport and writes f.
  if (const auto transport = parseTransport(link)) {
    writeTransport(out, *transport);
  } else if (const auto flow = query.nonEmpty(u"flow")) {
    out.member("flow", *flow);
  }
  return out.endObject().take();
}

// The whole user info is the password, colons included: "a:b@host" gives "a:b". TLS is on whatever
// the link's "security" says, as that parameter is not read here.
std::optional<std::string> parseTrojanUrl(const SplitLink& link, const QString& tag) {
  if (link.userInfo.isEmpty()) return std::nullopt;
  const LinkQuery& query = link.query;

  JsonText out;
  writeOutboundHead(out, "trojan", tag, link.host, link.port);
  out.member("password", decodedUserInfo(link.userInfo).view);
  out.key("tls").beginObject().member("enabled", true);
  // A present sni wins even when empty, then a peer that is not empty, then the server: "peer=p"
  // gives p, "peer=" gives the server.
  out.member("server_name",
             query.find(u"sni").value_or(query.nonEmpty(u"peer").value_or(link.host)));
  if (flagSet(query.find(u"allowInsecure"))) out.member("insecure", true);
  if (const auto fingerprint = query.nonEmpty(u"fp")) writeUtls(out, *fingerprint);
  if (const auto alpn = query.nonEmpty(u"alpn")) {
    writeCommaList(out.key("alpn"), *alpn);
  } else if (query.value(u"type") == u"grpc") {
    out.key("alpn").beginArray().utf8("h2").endArray();
  }
  out.endObject();
  if (const auto transport = parseTransport(link)) writeTransport(out, *transport);
  return out.endObject().take();
}

// What a Shadowsocks link gives (views into the link or its decoded payload); parts it lacks
// stay missing.
struct ShadowsocksParts {
  std::optional<QStringView> method;
  std::optional<QStringView> password;
  std::optional<QStringView> server;
  std::optional<qint64> port;

  // Method and password may be empty; the server may not, and the port must not be 0.
  bool usable() const {
    return method && password && server && !server->isEmpty() && port && *port != 0;
  }
};

// Legacy form, all in Base64: "method:password@server:port".
ShadowsocksParts legacyShadowsocksParts(QStringView text) {
  // The text must hold an "@", which the caller checks; without one the cut below would get a
  // length of -1. "aes:pw@h:8388" gives method "aes", password "pw", server "h" and port 8388. A
  // half without ":" leaves its two parts missing, and usable() then refuses the result.
  ShadowsocksParts parts;
  const QStringView credentials = text.first(text.indexOf(u'@'));
  const QStringView address = text.sliced(text.lastIndexOf(u'@') + 1);
  if (const qsizetype colon = credentials.indexOf(u':'); colon >= 0) {
    parts.method = credentials.first(colon);
    parts.password = credentials.sliced(colon + 1);
  }
  if (const qsizetype colon = address.indexOf(u':'); colon >= 0) {
    parts.server = address.first(colon);
    parts.port = parseWholeNumber(address.sliced(colon + 1));
  }
  return parts;
}

std::optional<std::string> parseShadowsocksUrl(const SplitLink& link, const QString& tag) {
  ShadowsocksParts parts;
  // This and `decoded` are declared outside the branches because `parts` holds views into them
  // until the outbound is written.
  std::pair<LinkText, std::optional<LinkText>> credentials;
  std::optional<QString> decoded;
  // Three layouts are told apart by the user info: with a colon it is plain text, without one it
  // is Base64, and when it is empty the payload is looked for in the host and path.
  if (link.userInfo.contains(u':')) {
    // Plain "method:password" user info.
    credentials = splitCredentials(link.userInfo);
    parts = {credentials.first.view,
             credentials.second ? std::optional(credentials.second->view) : std::nullopt, link.host,
             link.port};
  } else {
    const bool fromUserInfo = !link.userInfo.isEmpty();
    if (fromUserInfo) {
      // Percent escapes are undone before the Base64, since the payload may hold an escaped "/",
      // among others those escapeSlashesInUserInfo puts in.
      decoded = tryDecodeBase64(decodedUserInfo(link.userInfo).view);
    } else {
      // Only a payload with "@" is taken. Refusing the others here makes firstPayload go on to its
      // next candidate.
      decoded = firstPayload(link, [](QString text) -> std::optional<QString> {
        if (text.contains(u'@')) return text;
        return std::nullopt;
      });
    }
    if (decoded && decoded->contains(u'@')) parts = legacyShadowsocksParts(*decoded);
    // An "@" in the decoded text may belong to a password, so the legacy reading is tried first
    // and dropped when it yields no usable server and port. "aes:p@ss" has no ":" after its "@",
    // so the server is missing and this branch reads method "aes" and password "p@ss", with server
    // and port from the link.
    if (!parts.usable() && fromUserInfo && decoded && decoded->contains(u':')) {
      // Standard form: Base64 of "method:password" (the password may hold "@") as user info,
      // the server in the authority.
      const QStringView text(*decoded);
      const qsizetype colon = text.indexOf(u':');
      parts = {text.first(colon), text.sliced(colon + 1), link.host, link.port};
    }
  }
  if (!parts.usable()) return std::nullopt;

  JsonText out;
  writeOutboundHead(out, "shadowsocks", tag, *parts.server, *parts.port);
  out.member("method", *parts.method).member("password", *parts.password);
  // "plugin=name;options": the plugin program the server expects in front of it.
  if (const auto plugin = link.query.nonEmpty(u"plugin")) {
    const qsizetype semicolon = plugin->indexOf(u';');
    // The first ";" ends the name and later ones belong to the options: "p;a=1;b" gives plugin "p"
    // and options "a=1;b".
    out.member("plugin", semicolon < 0 ? *plugin : plugin->first(semicolon));
    if (semicolon >= 0) out.member("plugin_opts", plugin->sliced(semicolon + 1));
  }
  return out.endObject().take();
}

// The members of a VMess payload the reader uses, each as text: a string's own text, a number or
// boolean as JSON writes it; missing when absent or null.
class VmessPayload {
 public:
  // The values index both name tables as well as `values_` and `owned_`, so a new key needs its
  // name at the same place in each table. kKeys stays last, as it is the count.
  enum Key {
    Add,
    Id,
    Port,
    Aid,
    Scy,
    Tls,
    Sni,
    Host,
    Fp,
    Alpn,
    Net,
    Path,
    Ed,
    Type,
    AllowInsecure,
    kKeys
  };

  /// Nothing when `json` is not a JSON object; throws LinkDecodeError for a payload that nests too
  /// deep or a member the reader uses that is a list or an object.
  static std::optional<VmessPayload> read(QString json) {
    VmessPayload payload;
    // The payload keeps the text itself, because the values found by readFlat are views into it.
    // Moving or copying the payload shares the buffer, so those views stay valid.
    payload.source_ = json;
    if (payload.readFlat()) return payload;
    // A flat reading that gave up midway may already have stored some values; starting from a new
    // payload keeps them out of the second reading.
    payload = VmessPayload();
    const std::string utf8 = json.toStdString();
    // The depth is measured on the text, before the JSON library builds a document from it.
    if (!jsonNestingWithin(utf8)) {
      throw LinkDecodeError("a VMess payload nested deeper than " +
                            std::to_string(kMaxJsonNesting) + " levels");
    }
    // With exceptions turned off, malformed JSON comes back as a discarded value. That is not an
    // object, so readDocument returns false and the caller can try another candidate.
    if (payload.readDocument(nlohmann::json::parse(utf8, nullptr, false))) return payload;
    return std::nullopt;
  }

  // The view points into this payload's own texts, so the payload has to outlive it. An empty
  // string in the JSON counts as present, unlike null.
  std::optional<QStringView> text(Key key) const {
    if (!values_[key].present) return std::nullopt;
    return values_[key].text;
  }
  /// The text; throws LinkDecodeError when the member is there but not a string.
  std::optional<QStringView> strictText(Key key, const char* name) const {
    // Meant for members where a number would make no sense, such as the server. Through text(), a
    // port may be written as 443 or as "443".
    if (values_[key].present && !values_[key].isString) {
      throw LinkDecodeError(std::string("a VMess \"") + name + "\" that is not text");
    }
    return text(key);
  }

 private:
  struct Value {
    QStringView text;
    bool present = false;
    bool isString = false;
  };
  // UTF-16 names for readFlat and, below, the same names in UTF-8 for the JSON library; both lists
  // follow the order of Key.
  static constexpr std::u16string_view kNames[kKeys] = {
      u"add", u"id",   u"port", u"aid",  u"scy", u"tls",  u"sni",          u"host",
      u"fp",  u"alpn", u"net",  u"path", u"ed",  u"type", u"allowInsecure"};
  static constexpr std::string_view kUtf8Names[kKeys] = {
      "add", "id",   "port", "aid",  "scy", "tls",  "sni",          "host",
      "fp",  "alpn", "net",  "path", "ed",  "type", "allowInsecure"};

  // The common payload, read in place: one object of strings without escapes, whole numbers
  // written as JSON writes them again, booleans and null. False for anything else, which the
  // JSON library then reads (and judges).
  bool readFlat() {
    // The lambdas below share this cursor and move it past what they read. Where it stands after a
    // failure does not matter, since read() then throws this payload away.
    const char16_t* at = QStringView(source_).utf16();
    const char16_t* const end = at + source_.size();
    const auto skipSpace = [&] {
      while (at < end && (*at == u' ' || *at == u'\t' || *at == u'\n' || *at == u'\r')) ++at;
    };
    const auto readString = [&](QStringView& text) {
      if (at == end || *at != u'"') return false;
      const char16_t* const begin = ++at;
      while (at < end && *at != u'"') {
        // An escape has to be rewritten, which a view cannot do, and raw control characters are
        // not valid in a JSON string; both are left to the JSON library.
        if (*at < 0x20 || *at == u'\\') return false;
        ++at;
      }
      if (at == end) return false;
      text = QStringView(begin, at - begin);
      ++at;
      return true;
    };
    const auto isDelimiter = [&] {
      // Keeps a value from being accepted by its beginning alone: in "12.5" the digits end at ".",
      // which is no delimiter, so the number goes to the JSON library instead of being read as 12.
      return at == end || *at == u',' || *at == u'}' || *at == u' ' || *at == u'\t' ||
             *at == u'\n' || *at == u'\r';
    };
    // A value other than a string; `present` false for null.
    const auto readScalar = [&](Value& value) {
      const char16_t* const begin = at;
      // null yields a value that is not present, so after a repeated name a final null makes the
      // member missing again.
      for (const std::u16string_view literal : {u"true", u"false", u"null"}) {
        if (size_t(end - at) >= literal.size() &&
            std::u16string_view(at, literal.size()) == literal) {
          at += literal.size();
          value = {QStringView(begin, at - begin), literal != u"null", false};
          return isDelimiter();
        }
      }
      if (at < end && *at == u'-') ++at;
      const char16_t* const digits = at;
      while (at < end && *at >= u'0' && *at <= u'9') ++at;
      // Eighteen digits stay below the 64-bit limit of about 9.2e18. "0" and "-7" pass; "007",
      // "-0" and a number of 19 digits go to the JSON library. The count is tested first, so
      // `digits` is not read when it stands at the end of the text.
      const qsizetype count = at - digits;
      // No leading zeros, no fraction or exponent, within 64 bits: written back as it stands.
      if (count == 0 || count > 18 || (*digits == u'0' && (count > 1 || digits != begin))) {
        return false;
      }
      value = {QStringView(begin, at - begin), true, false};
      return isDelimiter();
    };

    skipSpace();
    if (at == end || *at != u'{') return false;
    ++at;
    skipSpace();
    if (at < end && *at == u'}') {
      ++at;
    } else {
      for (;;) {
        QStringView name;
        if (!readString(name)) return false;
        skipSpace();
        if (at == end || *at != u':') return false;
        ++at;
        skipSpace();
        Value value;
        if (at < end && *at == u'"') {
          if (!readString(value.text)) return false;
          value.present = value.isString = true;
        } else if (!readScalar(value)) {
          return false;
        }
        // A repeated name keeps its last value.
        for (int key = 0; key < kKeys; ++key) {
          // Unknown names match nothing and are dropped, but their values were still read above,
          // so an array under an unknown name also sends the payload to the JSON library.
          if (name == QStringView(kNames[key])) values_[key] = value;
        }
        skipSpace();
        if (at == end) return false;
        if (*at == u'}') {
          ++at;
          break;
        }
        // After a comma the loop expects another quoted name, so a trailing comma as in
        // {"add":"h",} fails at the closing brace.
        if (*at != u',') return false;
        ++at;
        skipSpace();
      }
    }
    skipSpace();
    // Text after the closing brace makes the flat reading fail, even when the object itself was
    // complete.
    return at == end;
  }

  bool readDocument(const nlohmann::json& document) {
    if (!document.is_object()) return false;
    for (int key = 0; key < kKeys; ++key) {
      const auto it = document.find(kUtf8Names[key]);
      // Absent and null members keep their default value, which is the missing state.
      if (it == document.end() || it->is_null()) continue;
      // An array or object is no member's value; it is refused, never written out again.
      if (it->is_structured()) {
        throw LinkDecodeError("a VMess \"" + std::string(kUtf8Names[key]) +
                              "\" that is a list or an object");
      }
      // The text is stored first and the view taken from the stored copy. Numbers and booleans are
      // written out as JSON, so 443 becomes "443" and true becomes "true", the same texts readFlat
      // gives.
      QString& text = owned_[key];
      text =
          QString::fromStdString(it->is_string() ? it->get_ref<const std::string&>() : it->dump());
      values_[key] = {text, true, it->is_string()};
    }
    return true;
  }

  // Buffer behind the views of a flat reading; changing it after readFlat would leave them
  // dangling.
  QString source_;
  std::array<Value, kKeys> values_{};
  // The texts of a payload the JSON library read.
  std::array<QString, kKeys> owned_;
};

// Transport table for VMess, by the payload's "net".
void writeVmessTransport(JsonText& out, const VmessPayload& payload) {
  const QStringView net = payload.text(VmessPayload::Net).value_or(QStringView());
  const auto path = payload.text(VmessPayload::Path);
  const QStringView host = payload.text(VmessPayload::Host).value_or(QStringView());
  // "/" replaces a missing path only; an empty one stays empty. gRPC, QUIC and KCP use the raw
  // `path` instead, since for them it is a name, a key or a seed and "/" would be a wrong default.
  const QStringView pathOrRoot = path.value_or(u"/");
  std::optional<Transport> transport;
  if (net == u"grpc") {
    transport = Transport{Transport::Grpc, {}, path.value_or(QStringView())};
  } else if (net == u"ws") {
    transport = Transport{Transport::Ws, host, pathOrRoot, payload.text(VmessPayload::Ed)};
  } else if (net == u"http" || net == u"h2") {
    transport = Transport{Transport::Http, host, pathOrRoot, std::nullopt, true};
  } else if (net == u"tcp" && payload.text(VmessPayload::Type) == QStringView(u"http")) {
    transport = Transport{Transport::TcpHttp, host, pathOrRoot, std::nullopt, true};
  } else if (net == u"httpupgrade") {
    transport = Transport{Transport::HttpUpgrade, host, pathOrRoot};
  } else if (net == u"quic") {
    // The payload's host is the QUIC encryption, its path the key, its type the header.
    transport = Transport{Transport::Quic};
    transport->security = host;
    transport->key = path.value_or(QStringView());
    transport->header = payload.text(VmessPayload::Type).value_or(QStringView());
  } else if (net == u"kcp" || net == u"mkcp") {
    // The payload's type is the header, its path the seed.
    transport = Transport{Transport::Kcp};
    transport->header = payload.text(VmessPayload::Type).value_or(QStringView());
    transport->seed = path.value_or(QStringView());
  }
  // Plain "tcp", a missing "net" and unknown names leave `transport` unset, and no member is
  // written.
  if (transport) writeTransport(out, *transport);
}

std::optional<std::string> parseVmessUrl(const SplitLink& link, const QString& tag) {
  // A candidate that decodes to something other than a JSON object is passed over for the next
  // one, while a LinkDecodeError thrown by read ends the search and reaches the caller. The
  // payload owns its texts and does not depend on the link afterwards.
  const auto payload =
      firstPayload(link, [](QString text) { return VmessPayload::read(std::move(text)); });
  if (!payload) return std::nullopt;

  const auto server = payload->strictText(VmessPayload::Add, "add");
  const auto uuid = payload->strictText(VmessPayload::Id, "id");
  const auto portText = payload->text(VmessPayload::Port);
  const auto port = portText ? parseWholeNumber(*portText) : std::nullopt;
  // A missing server, id or port, or a port that is no whole number, gives no outbound; a server
  // or id of the wrong type has already thrown in strictText.
  if (!server || !uuid || !port) return std::nullopt;

  const auto alterIdText = payload->text(VmessPayload::Aid);
  const auto alterId = alterIdText ? parseWholeNumber(*alterIdText) : std::nullopt;
  JsonText out;
  writeOutboundHead(out, "vmess", tag, *server, *port);
  // A missing or unreadable alter id becomes 0 instead of refusing the link.
  out.member("uuid", *uuid).member("alter_id", alterId.value_or(0));
  // "auto" stands in for a missing cipher only; an empty one is written as it is.
  out.member("security", payload->text(VmessPayload::Scy).value_or(u"auto"));

  const QStringView tlsMode = payload->text(VmessPayload::Tls).value_or(QStringView());
  const bool secure = !tlsMode.isEmpty() && tlsMode != u"none";
  out.key("tls").beginObject().member("enabled", secure);
  if (secure) {
    const auto sni = payload->text(VmessPayload::Sni);
    // Over QUIC the host is the QUIC encryption, no name.
    const auto host = payload->text(VmessPayload::Net) == QStringView(u"quic")
                          ? std::nullopt
                          : payload->text(VmessPayload::Host);
    // The name comes from sni, then from the host. With neither, the member is left out and the
    // server address is not put in its place.
    if (sni && !sni->isEmpty()) {
      out.member("server_name", *sni);
    } else if (host && !host->isEmpty()) {
      out.member("server_name", *host);
    }
    if (flagSet(payload->text(VmessPayload::AllowInsecure))) out.member("insecure", true);
    if (const auto fingerprint = payload->text(VmessPayload::Fp);
        fingerprint && !fingerprint->isEmpty()) {
      writeUtls(out, *fingerprint);
    }
    if (const auto alpn = payload->text(VmessPayload::Alpn); alpn && !alpn->isEmpty()) {
      writeCommaList(out.key("alpn"), *alpn);
    } else if (payload->text(VmessPayload::Net).value_or(QStringView()) == u"grpc") {
      out.key("alpn").beginArray().utf8("h2").endArray();
    }
  }
  out.endObject();
  writeVmessTransport(out, *payload);
  return out.endObject().take();
}

std::optional<std::string> parseTuicUrl(const SplitLink& link, const QString& tag) {
  if (link.host.isEmpty() || link.port == 0) return std::nullopt;
  // The two LinkTexts are kept for the whole function because their views are read at several
  // places below, the password's only after the "tls" object is closed.
  const auto [uuid, password] = splitCredentials(link.userInfo);
  if (uuid.view.isEmpty()) return std::nullopt;
  const LinkQuery& query = link.query;

  JsonText out;
  writeOutboundHead(out, "tuic", tag, link.host, link.port);
  out.member("uuid", uuid.view).key("tls").beginObject().member("enabled", true);
  // Unlike for VLESS and Trojan, the link's host does not stand in for a missing sni; the member
  // is then left out.
  if (const auto sni = query.nonEmpty(u"sni")) out.member("server_name", *sni);
  // Either spelling turns the check off, but only with "1"; "true", which flagSet would accept,
  // does not count here.
  if (query.value(u"allow_insecure") == u"1" || query.value(u"insecure") == u"1") {
    out.member("insecure", true);
  }
  if (const auto alpn = query.nonEmpty(u"alpn")) writeCommaList(out.key("alpn"), *alpn);
  out.endObject();
  if (password && !password->view.isEmpty()) out.member("password", password->view);
  if (const auto control = query.nonEmpty(u"congestion_control")) {
    out.member("congestion_control", *control);
  }
  if (const auto relayMode = query.nonEmpty(u"udp_relay_mode")) {
    out.member("udp_relay_mode", *relayMode);
  }
  return out.endObject().take();
}

std::optional<std::string> parseSshUrl(const SplitLink& link, const QString& tag) {
  if (link.host.isEmpty()) return std::nullopt;
  const LinkQuery& query = link.query;

  JsonText out;
  // A port of 0 stands for a link without one and becomes 22, the standard SSH port.
  writeOutboundHead(out, "ssh", tag, link.host, link.port == 0 ? 22 : link.port);
  if (!link.userInfo.isEmpty()) {
    const auto [user, password] = splitCredentials(link.userInfo);
    // "user:@host" writes an empty password, "user@host" writes none. Without user info neither
    // member appears.
    out.member("user", user.view);
    if (password) out.member("password", password->view);
  }
  // private_key decides as soon as it is present: "private_key=&pk=x" writes no key, because the
  // empty value hides the second name.
  if (const auto key = query.firstPresent(u"private_key", u"pk"); key && !key->isEmpty()) {
    out.member("private_key", *key);
  }
  if (const auto passphrase = query.nonEmpty(u"private_key_passphrase")) {
    out.member("private_key_passphrase", *passphrase);
  }
  if (const auto hostKey = query.nonEmpty(u"host_key"))
    writeCommaList(out.key("host_key"), *hostKey);
  return out.endObject().take();
}

std::optional<std::string> parseWireguardUrl(const SplitLink& link, const QString& tag) {
  if (link.host.isEmpty()) return std::nullopt;
  const LinkQuery& query = link.query;
  // The user info comes first and the query parameter is read only when it is empty. WireGuard
  // keys are Base64, and decodedUserInfo keeps their "+" intact.
  const LinkText privateKey = link.userInfo.isEmpty() ? LinkText(query.value(u"private_key"))
                                                      : decodedUserInfo(link.userInfo);
  const auto publicKey = query.firstPresent(u"publickey", u"public_key");
  // Both keys are required. A publickey that is present but empty hides public_key and so refuses
  // the link.
  if (privateKey.view.isEmpty() || !publicKey || publicKey->isEmpty()) return std::nullopt;

  JsonText out;
  // 51820 is the port WireGuard customarily uses; it replaces a missing port, which is read as 0.
  writeOutboundHead(out, "wireguard", tag, link.host, link.port == 0 ? 51820 : link.port);
  out.member("private_key", privateKey.view).member("peer_public_key", *publicKey);
  if (const auto address = query.firstPresent(u"address", u"local_address");
      address && !address->isEmpty()) {
    writeCommaList(out.key("local_address"), *address, true);
  }
  if (const auto reserved = query.nonEmpty(u"reserved")) {
    out.key("reserved").beginArray();
    for (const QStringView piece : reserved->tokenize(u',')) {
      // A piece that is no whole number becomes 0 instead of being skipped, so the others keep
      // their positions: "1,x,3" gives [1,0,3].
      out.number(parseWholeNumber(piece).value_or(0));
    }
    out.endArray();
  }
  if (const auto mtu = parseWholeNumber(query.value(u"mtu"))) out.member("mtu", *mtu);
  if (const auto key = query.firstPresent(u"preshared_key", u"pre_shared_key");
      key && !key->isEmpty()) {
    out.member("pre_shared_key", *key);
  }
  return out.endObject().take();
}

// Host, port and query of a Hysteria link; the plain-text reader stands in when the URI gives
// no host or no port.
struct HysteriaAddress {
  // Points into the link or into the host text in `manual`; moving the struct hands on that text's
  // buffer, so the view stays valid.
  QStringView host;
  qint64 port = 0;
  std::optional<HysteriaLinkParts> manual;
  // The query of the plain-text reader; the link's own when nothing.
  std::optional<LinkQuery> manualQuery;

  // The reference leads into this struct or into `link`, so callers keep both alive while they
  // read parameters.
  const LinkQuery& query(const SplitLink& link) const {
    return manualQuery ? *manualQuery : link.query;
  }
};

std::optional<HysteriaAddress> hysteriaAddress(const SplitLink& link, const QString& raw) {
  HysteriaAddress address{link.host, link.port, std::nullopt, std::nullopt};
  // The URI split is enough when it gives both host and port. Otherwise the raw link is read again
  // as plain text, and the host, port and password found there take precedence.
  if (!address.host.isEmpty() && address.port != 0) return address;
  address.manual = manualParseHy2(raw);
  if (!address.manual) return std::nullopt;
  address.host = address.manual->host;
  // A port that is no whole number becomes 0, which both Hysteria readers refuse.
  address.port = parseWholeNumber(address.manual->port).value_or(0);
  if (address.manual->query) {
    address.manualQuery = LinkQuery::parse(*address.manual->query, EscapeRule::Strict);
  }
  return address;
}

std::optional<qint64> wholeNumberParam(const LinkQuery& query, QStringView first,
                                       QStringView second) {
  // The first name decides once it is present: "upmbps=x&up_mbps=50" gives nothing, as "x" is no
  // number and the second name is not consulted.
  const auto text = query.firstPresent(first, second);
  return text ? parseWholeNumber(*text) : std::nullopt;
}

std::optional<std::string> parseHysteriaUrl(const SplitLink& link, const QString& raw,
                                            const QString& tag) {
  const auto address = hysteriaAddress(link, raw);
  if (!address || address->host.isEmpty() || address->port == 0) return std::nullopt;
  const LinkQuery& query = address->query(link);

  JsonText out;
  writeOutboundHead(out, "hysteria", tag, address->host, address->port);
  out.key("tls").beginObject().member("enabled", true);
  // peer comes before sni, and an empty peer hides a filled sni, in which case no server name is
  // written.
  if (const auto name = query.firstPresent(u"peer", u"sni"); name && !name->isEmpty()) {
    out.member("server_name", *name);
  }
  if (query.value(u"insecure") == u"1") out.member("insecure", true);
  if (const auto alpn = query.nonEmpty(u"alpn")) writeCommaList(out.key("alpn"), *alpn);
  out.endObject();
  // The authentication text comes from the query here; the user info, which holds the password for
  // Hysteria 2, is not read.
  if (const auto auth = query.nonEmpty(u"auth")) out.member("auth_str", *auth);
  if (const auto obfs = query.nonEmpty(u"obfs"); obfs && *obfs != u"none") {
    // The obfs parameter only switches this on; the value written is that of obfsParam:
    // "obfs=m&obfsParam=pw" gives "pw".
    out.member("obfs", query.value(u"obfsParam"));
  }
  if (const auto up = wholeNumberParam(query, u"upmbps", u"up_mbps")) out.member("up_mbps", *up);
  if (const auto down = wholeNumberParam(query, u"downmbps", u"down_mbps")) {
    out.member("down_mbps", *down);
  }
  return out.endObject().take();
}

std::optional<std::string> parseHysteria2Url(const SplitLink& link, const QString& raw,
                                             const QString& tag) {
  const auto address = hysteriaAddress(link, raw);
  if (!address || address->host.isEmpty() || address->port == 0) return std::nullopt;
  // The password found by the plain-text reader is already decoded and must not be decoded twice.
  // It is taken as a view into `address`, which lives to the end of the function. A colon stays
  // part of the password, as nothing is split here.
  const LinkText password = address->manual && address->manual->password
                                ? LinkText(QStringView(*address->manual->password))
                                : decodedUserInfo(link.userInfo);
  if (password.view.isEmpty()) return std::nullopt;
  const LinkQuery& query = address->query(link);

  JsonText out;
  writeOutboundHead(out, "hysteria2", tag, address->host, address->port);
  out.member("password", password.view).key("tls").beginObject().member("enabled", true);
  if (const auto sni = query.nonEmpty(u"sni")) out.member("server_name", *sni);
  if (query.value(u"insecure") == u"1") out.member("insecure", true);
  if (const auto alpn = query.nonEmpty(u"alpn")) writeCommaList(out.key("alpn"), *alpn);
  out.endObject();
  // Here obfs is an object: the type is the parameter's value, and the password is added only when
  // it is not empty.
  if (const auto obfsType = query.nonEmpty(u"obfs")) {
    out.key("obfs").beginObject().member("type", *obfsType);
    if (const auto obfsPassword = query.nonEmpty(u"obfs-password")) {
      out.member("password", *obfsPassword);
    }
    out.endObject();
  }
  // The order of names differs from the Hysteria reader, and so does the second name: up_mbps is
  // looked for first, then up.
  if (const auto up = wholeNumberParam(query, u"up_mbps", u"up")) out.member("up_mbps", *up);
  if (const auto down = wholeNumberParam(query, u"down_mbps", u"down")) {
    out.member("down_mbps", *down);
  }
  return out.endObject().take();
}

// Shadowsocks user info in Base64 of the standard alphabet may hold "/", which would end the
// authority: such slashes before the link's last "@" are escaped so the user info stays whole.
QString escapeSlashesInUserInfo(const QString& link) {
  const qsizetype start = link.indexOf(u"://");
  if (start < 0) return link;
  // The search stops at "?" or "#" so that an "@" in the query or the fragment is not taken for
  // the end of the user info.
  qsizetype end = start + 3;
  while (end < link.size() && link[end] != u'?' && link[end] != u'#') ++end;
  const qsizetype at = QStringView(link).first(end).lastIndexOf(u'@');
  // Covers a link without "@", where `at` is -1, and one whose "@" comes before "://". Past this
  // line `at` is at least start + 3, so the length below cannot be negative.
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
  // The fragment goes even when nothing else changes, so a "?" or "pqv" inside it plays no part
  // below.
  const QString cut = hash < 0 ? link : link.first(hash);
  const auto split = splitLink(cut);
  // A link that cannot be split or has no such parameter is returned without encoding its query
  // again, which could change its spelling, for example "%20" into "+".
  if (!split || !split->query.contains(u"pqv")) return cut;
  LinkQuery query = split->query;
  query.remove(u"pqv");
  // The query held a parameter, so there is a "?" and the index is not -1.
  const QString base = cut.first(cut.indexOf(u'?'));
  // "v?a=1&pqv=2" gives "v?a=1"; "v?pqv=2" gives "v", without a dangling "?".
  return query.isEmpty() ? base : base + u'?' + query.encode();
}

std::optional<HysteriaLinkParts> manualParseHy2(const QString& link) {
  const qsizetype separator = link.indexOf(u"://");
  if (separator < 0) return std::nullopt;
  QStringView rest = QStringView(link).sliced(separator + 3);
  if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) rest = rest.first(hash);

  HysteriaLinkParts parts;
  // The parts are cut off from the back: first the fragment, then the query, then the user info.
  // An "@" or ":" in the query therefore cannot be mistaken for one in the address.
  if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
    parts.query = rest.sliced(question + 1).toString();
    rest = rest.first(question);
  }
  if (const qsizetype at = rest.lastIndexOf(u'@'); at >= 0) {
    try {
      // A broken escape makes the whole link unreadable, reported as nothing instead of an
      // exception.
      parts.password = percentDecode(rest.first(at), PlusSign::Literal, EscapeRule::Strict);
    } catch (const LinkDecodeError&) {
      return std::nullopt;
    }
    rest = rest.sliced(at + 1);
  }
  if (rest.startsWith(u'[')) {
    const qsizetype close = rest.indexOf(u']');
    // For "[::1]:443" the bracket closes at 4, so the host is "::1" and the port starts at 6. A
    // bracket that is the last character leaves no room for a port and is refused.
    if (close < 0 || close == rest.size() - 1) return std::nullopt;
    parts.host = rest.sliced(1, close - 1).toString();
    parts.port = rest.sliced(std::min(close + 2, rest.size())).toString();
  } else {
    // The last colon separates the port, so "::1:443" without brackets gives host "::1" and port
    // "443". The port is kept as text and not checked here.
    const qsizetype colon = rest.lastIndexOf(u':');
    if (colon < 0) return std::nullopt;
    parts.host = rest.first(colon).toString();
    parts.port = rest.sliced(colon + 1).toString();
  }
  return parts;
}

std::optional<std::string> parseUrlToOutbound(const QString& link, const QString& tag) {
  // Comes first, so that an overlong link is refused before anything scans or copies it.
  if (link.size() > kMaxLinkLength)
    throw LinkTooLargeError("longer than " + std::to_string(kMaxLinkLength) + " characters");
  const char16_t* const data = QStringView(link).utf16();
  // Stays -1 when there is no "://"; the whole link is then compared as the prefix.
  qsizetype separator = -1;
  for (qsizetype i = 0; i + 2 < link.size(); ++i) {
    if (data[i] == u':' && data[i + 1] == u'/' && data[i + 2] == u'/') {
      separator = i;
      break;
    }
  }
  const QStringView prefix = separator < 0 ? QStringView(link) : QStringView(link).first(separator);
  // The readers' names compared without letter case: in ASCII directly, other text by the
  // Unicode case-folding rules.
  bool asciiPrefix = true;
  for (const QChar c : prefix) asciiPrefix = asciiPrefix && c.unicode() < 0x80;
  // Only the prefix is lowered, so the names passed in have to be in lower case already.
  const auto prefixIs = [prefix, asciiPrefix](std::u16string_view name) {
    if (!asciiPrefix) return prefix.compare(QStringView(name), Qt::CaseInsensitive) == 0;
    if (size_t(prefix.size()) != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      char16_t c = prefix.utf16()[i];
      if (c >= u'A' && c <= u'Z') c += u'a' - u'A';
      if (c != name[i]) return false;
    }
    return true;
  };

  std::optional<std::string> outbound;
  // Hysteria is handled apart because its readers also take the raw link and can still succeed
  // where splitLink gives nothing.
  if (prefixIs(u"hysteria2") || prefixIs(u"hy2") || prefixIs(u"hysteria") || prefixIs(u"hy")) {
    // A Hysteria link that is not a URI is read as one without user info, host, port or query.
    const SplitLink split = splitLink(link).value_or(SplitLink{});
    outbound = prefixIs(u"hysteria2") || prefixIs(u"hy2") ? parseHysteria2Url(split, link, tag)
                                                          : parseHysteriaUrl(split, link, tag);
  } else {
    // The escaped text is a temporary, but `split` keeps it in its `link`, so the views into it
    // stay valid while the reader runs.
    auto split = splitLink(prefixIs(u"ss") ? escapeSlashesInUserInfo(link) : link);
    if (!split) return std::nullopt;
    // What stripVlessUrlNoise leaves, without encoding the query and splitting it again.
    if (prefixIs(u"vless")) split->query.remove(u"pqv");
    using Reader = std::optional<std::string> (*)(const SplitLink&, const QString&);
    // Matched against the lowered scheme from the split. A scheme that is not in the table leaves
    // `outbound` empty, which the caller gets as nothing.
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
  return outbound;
}

// Lets a caller tell which parts of a link the outbound will lack. A link that cannot be split
// gives an empty list, while a query that cannot be decoded throws LinkDecodeError out of
// splitLink. A new scheme or alias needs its own row, since schemes are compared whole.
QStringList leftOutLinkFields(const QString& link) {
  // The fields each kind's links may carry that no outbound key takes.
  static const std::pair<std::u16string_view, std::vector<std::u16string_view>> kLeftOut[] = {
      {u"vless", {u"pinSHA256", u"spx"}},
      {u"trojan", {u"pinSHA256"}},
      {u"hysteria2", {u"pinSHA256"}},
      {u"hy2", {u"pinSHA256"}},
      {u"wg", {u"keepalive"}},
  };
  QStringList fields;
  const auto split = splitLink(link);
  if (!split) return fields;
  for (const auto& [scheme, names] : kLeftOut) {
    if (split->scheme != QStringView(scheme)) continue;
    for (const std::u16string_view name : names) {
      // A field without a value is not reported, as nothing is lost with it: "spx=" adds no entry,
      // "spx=a" adds "spx".
      if (split->query.nonEmpty(QStringView(name))) fields << QStringView(name).toString();
    }
  }
  return fields;
}

}  // namespace velmorin
