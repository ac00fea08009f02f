// The stand-in core: the mixed port connects every request directly; a URL test measures the
// TCP connect time to the member's server.
#include "mixed_proxy.h"
#include "net.h"
#include "proxy_core.h"

namespace velmorin_engine {

namespace {

using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 5s;

class StandInCore final : public ProxyCore {
 public:
  explicit StandInCore(BoxLog& log) : proxy_(log, counters_) {}

  std::map<std::string, std::string> leftOut(const Json&) override { return {}; }

  std::string start(const Json& config, const std::map<std::string, std::string>&) override {
    const auto inbound = mixedInbound(config);
    if (!inbound) return {};
    return proxy_.listen(inbound->first, inbound->second);
  }

  void stop() override { proxy_.stop(); }

  Traffic traffic() override {
    return {counters_.uplinkTotal.load(), counters_.downlinkTotal.load(),
            counters_.connections.load()};
  }

  void select(const std::string&, const std::string&) override {}

  std::optional<int64_t> measure(const Outbound& outbound, const std::string&,
                                 const std::atomic<bool>& stop, std::string& error) override {
    const auto began = std::chrono::steady_clock::now();
    const int fd = connectTcp(outbound.server, outbound.port, kConnectTimeout, stop, error);
    if (fd < 0) return std::nullopt;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    closeSocket(fd);
    return std::max<int64_t>(1, took.count());  // 0 would read as "not tested"
  }

 private:
  TrafficCounters counters_;
  MixedProxy proxy_;
};

}  // namespace

void prepareCore(const Json&, bool, BoxLog&) {}

std::unique_ptr<ProxyCore> makeProxyCore(BoxLog& log) { return std::make_unique<StandInCore>(log); }

void removeLeftovers() {}  // the stand-in changes nothing on the system
void prepareFirstStart(const std::string&) {}

}  // namespace velmorin_engine
