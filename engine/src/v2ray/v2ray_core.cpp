// The v2ray core: the configuration translated and run by the Go part of this library.
#include "engine.h"
#include "platform.h"
#include "proxy_core.h"
#include "v2ray/v2ray_config.h"
#include "v2ray/v2ray_host.h"
#include "v2ray/v2ray_probe.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>

// The Go part (engine/v2ray/core.go). Answers are malloc'ed texts the caller frees.
extern "C" {
char* velmorinCoreStart(char* config, char* host, char* listen, int port);
void velmorinCoreStop(void);
char* velmorinCoreSelect(char* group, char* member);
long long velmorinCoreUrlTest(char* tag, char* url, int timeoutMs, char** error);
void velmorinCoreTraffic(long long* uplink, long long* downlink, long long* connections);
char* velmorinCoreRetest(char* group);
void velmorinCoreRemoveLeftovers(void);
void velmorinCorePrepare(char* workingDir);
}

namespace velmorin_engine {

namespace {

constexpr int kUrlTestTimeoutMs = 5000;

std::mutex logMutex;
BoxLog* coreLog = nullptr;  // where the core's lines go

std::mutex listenerMutex;
ProxyCore::UrlTestListener urlTestListener;  // the running session's

std::mutex runMutex;
Json runOptions = Json::object();  // the Go part's "run" for the next start
bool mixedSniCase = false;

/// A range option "10-30" (or "10") as [min, max]; `fallback` when it has no number.
Json range(const Json& options, const char* key, std::pair<int, int> fallback) {
  const std::string text = optionText(options, key, "");
  int low = 0, high = 0;
  const int read = std::sscanf(text.c_str(), "%d-%d", &low, &high);
  if (read < 1) return Json::array({fallback.first, fallback.second});
  return Json::array({low, read == 2 ? high : low});
}

/// `name` with its letters in random case, at least one of each when it has two letters.
std::string mixCase(std::string name) {
  static std::mt19937 random{std::random_device{}()};
  std::vector<size_t> letters;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::isalpha(static_cast<unsigned char>(name[i]))) letters.push_back(i);
  }
  for (size_t i : letters) {
    const auto c = static_cast<unsigned char>(name[i]);
    name[i] = static_cast<char>(random() % 2 ? std::toupper(c) : std::tolower(c));
  }
  if (letters.size() >= 2) {
    const char a = name[letters[0]];
    const auto b = static_cast<unsigned char>(name[letters[1]]);
    const bool sameCase = std::isupper(static_cast<unsigned char>(a)) == std::isupper(b);
    if (sameCase)
      name[letters[1]] = static_cast<char>(std::isupper(b) ? std::tolower(b) : std::toupper(b));
  }
  return name;
}

/// Takes over a text the Go part allocated.
std::string adopt(char* text) {
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

char* arg(const std::string& text) { return const_cast<char*>(text.c_str()); }

class V2rayCore final : public ProxyCore {
 public:
  explicit V2rayCore(BoxLog& log) : log_(log) {
    std::lock_guard lock(logMutex);
    coreLog = &log;
  }

  std::map<std::string, std::string> leftOut(const Json& config) override {
    return translateToV2ray(config, log_).leftOut;
  }

  std::string start(const Json& config,
                    const std::map<std::string, std::string>& selections) override {
    const V2rayConfig translated = translateToV2ray(config, log_, Engine::instance().workingDir());
    Json core = translated.core;
    Json host;
    {
      std::lock_guard lock(runMutex);
      host = hostDocument(translated.host, config, selections, runOptions);
      if (mixedSniCase) {
        for (Json& o : core["outbounds"]) {
          auto stream = o.find("streamSettings");
          if (stream == o.end() || !stream->contains("tlsSettings")) continue;
          Json& tls = (*stream)["tlsSettings"];
          if (tls.contains("serverName") && tls["serverName"].is_string()) {
            tls["serverName"] = mixCase(tls["serverName"].get<std::string>());
          }
        }
        // Our own transports' TLS too.
        if (const auto streams = host.find("streams"); streams != host.end()) {
          for (Json& stream : *streams) {
            Json& tls = stream["tls"];
            if (tls.is_object())
              tls["server_name"] = mixCase(tls.value("server_name", std::string()));
          }
        }
        // And our VLESS with Vision over TLS (REALITY names the site it stands in for as is).
        if (const auto vision = host.find("vision"); vision != host.end()) {
          for (Json& o : *vision) {
            Json& tls = o["tls"];
            const auto reality = tls.is_object() ? tls.find("reality") : tls.end();
            if (!tls.is_object() || (reality != tls.end() && reality->is_object() &&
                                     optionBool(*reality, "enabled", false)))
              continue;
            std::string name = optionText(tls, "server_name", "");
            if (name.empty()) name = optionText(o, "server", "");
            if (!isAddressLiteral(name)) tls["server_name"] = mixCase(name);
          }
        }
      }
      if (mixedSniCase || runOptions.contains("tls_fragment")) warnQuicTls(core, host);
    }
    selfTested_.clear();
    for (const auto& g : host["urltest"]) {
      if (!g["url"].get<std::string>().empty()) selfTested_.insert(g["tag"].get<std::string>());
    }
    std::string listen;
    int port = 0;
    if (const auto inbound = mixedInbound(config)) {
      listen = inbound->first;
      port = inbound->second;
      if (port <= 0 || port > 65535)
        return "listen tcp " + listen + ":" + std::to_string(port) + ": invalid port";
    }
    std::string error =
        adopt(velmorinCoreStart(arg(core.dump()), arg(host.dump()), arg(listen), port));
    if (error.empty()) {
      probes_ = probeTargets(config);
      running_ = true;
      if (port > 0)
        log_.write(Level::info, "inbound/mixed[mixed-in]: tcp server started at " + listen + ":" +
                                    std::to_string(port));
    }
    return error;
  }

  /// The TLS tricks change the core's TCP connections; outbounds that speak TLS over QUIC keep
  /// their ClientHello whole and their server name as given.
  void warnQuicTls(const Json& core, const Json& host) {
    std::vector<std::string> quic;
    for (const auto& o : core.value("outbounds", Json::array())) {
      const Json stream = o.value("streamSettings", Json::object());
      if (stream.is_object() && optionText(stream, "network", "") == "quic")
        quic.push_back("outbound/" + optionText(o, "protocol", "") + "[" +
                       optionText(o, "tag", "") + "]");
    }
    for (const char* kind : {"hysteria", "hysteria2", "tuic"}) {
      for (const auto& o : host.value(kind, Json::array()))
        quic.push_back(std::string("outbound/") + kind + "[" + optionText(o, "tag", "") + "]");
    }
    for (const auto& name : quic)
      log_.write(Level::warn,
                 name +
                     ": the TLS tricks (fragment, mixed-case SNI) are left out: it speaks TLS "
                     "over QUIC");
  }

  void stop() override {
    if (running_.exchange(false)) velmorinCoreStop();
    std::lock_guard lock(listenerMutex);
    urlTestListener = nullptr;
  }

  void setUrlTestListener(UrlTestListener listener) override {
    std::lock_guard lock(listenerMutex);
    urlTestListener = std::move(listener);
  }

  bool testsItself(const std::string& group) const override { return selfTested_.count(group) > 0; }

  void retest(const std::string& group) override {
    if (!running_) return;
    if (auto error = adopt(velmorinCoreRetest(arg(group))); !error.empty()) {
      log_.write(Level::warn, "outbound/urltest[" + group + "]: " + error);
    }
  }

  Traffic traffic() override {
    long long up = 0, down = 0, connections = 0;
    if (running_) velmorinCoreTraffic(&up, &down, &connections);
    return {up, down, connections};
  }

  void select(const std::string& group, const std::string& member) override {
    if (!running_) return;
    if (auto error = adopt(velmorinCoreSelect(arg(group), arg(member))); !error.empty()) {
      log_.write(Level::warn, "outbound/" + group + ": " + error);
    }
  }

  std::optional<int64_t> measure(const Outbound& outbound, const std::string& url,
                                 const std::atomic<bool>& stop, std::string& error) override {
    if (stop || !running_) {
      error = "stopped";
      return std::nullopt;
    }
    if (url.empty()) {
      error = "no connection-test URL";
      return std::nullopt;
    }
    char* reason = nullptr;
    const long long delay =
        velmorinCoreUrlTest(arg(outbound.tag), arg(url), kUrlTestTimeoutMs, &reason);
    error = adopt(reason);
    if (delay < 0) {
      // The reason the user reads; the core's own answer stays in the log.
      log_.write(Level::info,
                 "outbound/" + outbound.type + "[" + outbound.tag + "]: url test: " + error);
      if (!stop) {
        if (std::string why = explainFailure(outbound.tag); !why.empty()) error = std::move(why);
      }
      return std::nullopt;
    }
    return delay;
  }

  std::string explainFailure(const std::string& tag) override {
    if (!running_) return {};
    const auto probe = probes_.find(tag);
    return probe == probes_.end()
               ? outboundFailure(tag)
               : velmorin_engine::explainFailure(probe->second, kUrlTestTimeoutMs);
  }

 private:
  BoxLog& log_;
  std::atomic<bool> running_{false};
  std::set<std::string> selfTested_;           // written by start() before the core runs
  std::map<std::string, ProbeTarget> probes_;  // set before running_, read while running
};

}  // namespace

void prepareCore(const Json& options, bool disableMemoryLimit, BoxLog& log) {
  const Json none = Json::object();
  const auto part = [&](const char* key) -> const Json& {
    const auto it = options.find(key);
    return it != options.end() && it->is_object() ? *it : none;
  };
  const Json& tricks = part("tls-tricks");
  Json run = {{"memory_limit_off", disableMemoryLimit}};
  if (optionBool(tricks, "enable-fragment", false)) {
    run["tls_fragment"] = {{"size", range(tricks, "fragment-size", {10, 30})},
                           {"sleep", range(tricks, "fragment-sleep", {2, 8})}};
  }
  if (optionBool(tricks, "enable-padding", false)) {
    log.write(Level::warn,
              "tls: padding left out: the core's TLS client cannot add a padding extension, and "
              "changing its ClientHello afterwards breaks the handshake");
  }
  const Json& mux = part("mux");
  if (optionBool(mux, "enable", false)) {
    log.write(Level::warn, "mux: left out: " + optionText(mux, "protocol", "h2mux") +
                               " is not spoken by this engine's core, whose own multiplexing no "
                               "such server understands");
  }
  if (optionBool(part("warp"), "enable", false)) {
    log.write(Level::warn,
              "warp: left out: WARP needs an account with an outside service, which this engine "
              "does not use");
  }
  std::lock_guard lock(runMutex);
  runOptions = std::move(run);
  mixedSniCase = optionBool(tricks, "mixed-sni-case", false);
}

std::unique_ptr<ProxyCore> makeProxyCore(BoxLog& log) { return std::make_unique<V2rayCore>(log); }

void removeLeftovers() { velmorinCoreRemoveLeftovers(); }

void prepareFirstStart(const std::string& workingDir) { velmorinCorePrepare(arg(workingDir)); }

}  // namespace velmorin_engine

/// One line of the core's log (severity 1 error, 2 warning, 3 info, 4 debug).
extern "C" void velmorinCoreLog(int severity, const char* text) {
  using namespace velmorin_engine;
  const Level level = severity <= 1   ? Level::error
                      : severity == 2 ? Level::warn
                      : severity == 3 ? Level::info
                                      : Level::debug;
  std::lock_guard lock(logMutex);
  if (coreLog) coreLog->write(level, text ? text : "");
}

/// One result of a URL-test group the Go part tests (engine/v2ray/urltest.go).
extern "C" void velmorinCoreUrlTestResult(const char* group, const char* member, long long delay,
                                          const char* selected) {
  using namespace velmorin_engine;
  std::lock_guard lock(listenerMutex);
  if (urlTestListener)
    urlTestListener(group ? group : "", member ? member : "", delay, selected ? selected : "");
}
