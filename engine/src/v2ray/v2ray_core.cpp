// The v2ray core: the configuration translated and run by the Go part of this library.
#include "engine.h"
#include "proxy_core.h"
#include "v2ray/v2ray_config.h"

#include <cstdlib>
#include <mutex>

// The Go part (engine/v2ray/core.go). Answers are malloc'ed texts the caller frees.
extern "C" {
char* velmorinCoreStart(char* config, char* host, char* listen, int port);
void velmorinCoreStop(void);
char* velmorinCoreSelect(char* group, char* member);
long long velmorinCoreUrlTest(char* tag, char* url, int timeoutMs, char** error);
void velmorinCoreTraffic(long long* uplink, long long* downlink, long long* connections);
}

namespace velmorin_engine {

namespace {

constexpr int kUrlTestTimeoutMs = 5000;

std::mutex logMutex;
BoxLog* coreLog = nullptr;  // where the core's lines go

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

  std::string start(const Json& config, const std::map<std::string, std::string>& selections) override {
    const V2rayConfig translated = translateToV2ray(config, log_, Engine::instance().workingDir());
    Json host = translated.host;
    host["groups"] = Json::array();
    for (const auto& [tag, member] : selections) host["groups"].push_back({{"tag", tag}, {"selected", member}});
    std::string listen;
    int port = 0;
    if (const auto inbound = mixedInbound(config)) {
      listen = inbound->first;
      port = inbound->second;
      if (port <= 0 || port > 65535) return "listen tcp " + listen + ":" + std::to_string(port) + ": invalid port";
    }
    std::string error = adopt(velmorinCoreStart(arg(translated.core.dump()), arg(host.dump()), arg(listen), port));
    if (error.empty()) {
      running_ = true;
      if (port > 0) log_.write(Level::info, "inbound/mixed[mixed-in]: tcp server started at " + listen + ":" + std::to_string(port));
    }
    return error;
  }

  void stop() override {
    if (running_.exchange(false)) velmorinCoreStop();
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
    const long long delay = velmorinCoreUrlTest(arg(outbound.tag), arg(url), kUrlTestTimeoutMs, &reason);
    error = adopt(reason);
    if (delay < 0) return std::nullopt;
    return delay;
  }

 private:
  BoxLog& log_;
  std::atomic<bool> running_{false};
};

}  // namespace

std::unique_ptr<ProxyCore> makeProxyCore(BoxLog& log) { return std::make_unique<V2rayCore>(log); }

}  // namespace velmorin_engine

/// One line of the core's log (severity 1 error, 2 warning, 3 info, 4 debug).
extern "C" void velmorinCoreLog(int severity, const char* text) {
  using namespace velmorin_engine;
  const Level level = severity <= 1 ? Level::error : severity == 2 ? Level::warn : severity == 3 ? Level::info : Level::debug;
  std::lock_guard lock(logMutex);
  if (coreLog) coreLog->write(level, text ? text : "");
}
