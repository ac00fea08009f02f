// What carries the traffic of a running configuration: the stand-in's direct mixed proxy, or the
// v2ray core. The session around it keeps the groups, selections, delays and messages.
#pragma once

#include "box_log.h"
#include "config.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace velmorin_engine {

struct Traffic {
  int64_t uplinkTotal = 0;
  int64_t downlinkTotal = 0;
  int64_t connections = 0;
};

class ProxyCore {
 public:
  virtual ~ProxyCore() = default;
  /// The outbounds of `config` this core cannot run (tag → what it lacks); they are left out.
  virtual std::map<std::string, std::string> leftOut(const Json& config) = 0;
  /// Starts carrying traffic for `config` with each group using its member in `selections`.
  /// Answers an error text or "".
  virtual std::string start(const Json& config,
                            const std::map<std::string, std::string>& selections) = 0;
  /// Closes every listener and connection; waits for the core's threads to end.
  virtual void stop() = 0;
  virtual Traffic traffic() = 0;
  /// Moves the group `group` to `member` while running.
  virtual void select(const std::string& group, const std::string& member) = 0;
  /// The delay of `outbound` in ms (at least 1), or nullopt with `error` set. `url` is the
  /// connection-test URL; the wait gives way to `stop`.
  virtual std::optional<int64_t> measure(const Outbound& outbound, const std::string& url,
                                         const std::atomic<bool>& stop, std::string& error) = 0;

  /// One result of a URL-test group the core tests itself: a member's delay (65535 when it did
  /// not answer) and the member the group uses now. Called on the core's threads.
  using UrlTestListener = std::function<void(const std::string& group, const std::string& member,
                                             int64_t delay, const std::string& selected)>;
  /// Set before start; the core calls it until stop() has answered.
  virtual void setUrlTestListener(UrlTestListener) {}
  /// Whether the running core tests the URL-test group `group` itself and chooses its member.
  virtual bool testsItself(const std::string& /*group*/) const { return false; }
  /// Starts a new round of tests of such a group.
  virtual void retest(const std::string& /*group*/) {}
  /// Why the outbound `tag` failed its last test, in plain words, found by asking its server
  /// directly (blocks up to a test's time-out); "" when the core cannot tell.
  virtual std::string explainFailure(const std::string& /*tag*/) { return {}; }
};

/// Takes the options that change how the next start runs (memory limit, TLS tricks) and logs
/// the options the core leaves out, with the reason.
void prepareCore(const Json& options, bool disableMemoryLimit, BoxLog& log);

/// Removes what a run of the core that ended without stopping left on the system (the TUN
/// mode's routes and rules); nothing while this process runs a tunnel.
void removeLeftovers();

/// Starts readying, in the background, what the first start of this process would otherwise
/// wait for (the core's certificates and rule sets, by what the last start in `workingDir` read).
void prepareFirstStart(const std::string& workingDir);

/// The core this library is built with.
std::unique_ptr<ProxyCore> makeProxyCore(BoxLog& log);

}  // namespace velmorin_engine
