// The engine's state: set-up, options, the running configuration with its mixed proxy, the
// command subscriptions and the threads that post to the host's ports.
#pragma once

#include "box_log.h"
#include "config.h"
#include "proxy_core.h"
#include "velmorin_engine.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velmorin_engine {

/// The host's message posting, safe to use from any thread.
class HostLink {
 public:
  void install(const VelmorinHostMessaging* host);
  /// False when the port is closed or no host is installed.
  bool post(int64_t port, const std::string& text);
  bool isOpen(int64_t port);

 private:
  std::mutex mutex_;
  VelmorinHostMessaging host_{};
};

class Engine;

/// One run of a configuration: its outbounds, selections and delays, the mixed proxy, the
/// command ticker and the URL tester. Every thread it starts ends in shutdown().
class Session {
 public:
  Session(Engine& engine, Json config, std::vector<Outbound> outbounds, std::string testUrl);
  ~Session();

  /// Starts the core; answers the alert and message when the configuration cannot run.
  std::optional<Refusal> start();
  void startTicker();
  void shutdown();
  void markGroupsChanged();
  /// A statistics client subscribed: the ticker reads the counters again if it had stopped.
  void markStatsAsked();

  std::string select(const std::string& group, const std::string& outbound);
  std::string urlTest(const std::string& group);

 private:
  const Outbound* find(const std::string& tag) const;
  /// Whether the core runs `tag`: not left out, and for a group, some member runs.
  bool usable(const std::string& tag, int depth = 0) const;
  /// Tells the core each group's member after selections or delays changed.
  void applySelections();
  std::string selectedOf(const Outbound& group, int depth = 0) const;
  int64_t delayOf(const std::string& tag, int depth = 0) const;
  Json groupsJson(bool activeOnly) const;
  void tickerLoop();
  void testMembers(std::vector<std::string> tags);
  void explainFailureOf(const std::string& member);
  void onUrlTestResult(const std::string& group, const std::string& member, int64_t delay,
                       const std::string& selected);

  Engine& engine_;
  const Json config_;
  const std::vector<Outbound> outbounds_;
  const std::string testUrl_;
  std::unique_ptr<ProxyCore> core_;
  std::map<std::string, std::string> leftOut_;  // tag → what the core lacks

  mutable std::mutex mutex_;  // selections_, chosen_, delays_, reasons_, groupsChanged_,
                              // statsAsked_
  std::condition_variable wake_;
  std::map<std::string, std::string> selections_;
  std::map<std::string, std::string> chosen_;  // URL-test groups the core tests itself → member
  std::map<std::string, int64_t> delays_;
  std::map<std::string, std::string> reasons_;  // tag → why it cannot be used, in plain words
  bool groupsChanged_ = true;
  bool statsAsked_ = false;

  std::atomic<bool> stop_{false};
  std::atomic<bool> testing_{false};
  std::thread ticker_;
  std::thread tester_;
  // Threads asking the servers of members that failed the core's own tests why (one per member
  // at a time); each sets its flag when done and is joined by the next start of one, or at the end.
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> explainers_;
  std::set<std::string> explaining_;  // under mutex_
  std::mutex explainersMutex_;
};

class Engine {
 public:
  static Engine& instance();
  ~Engine();

  void setupOnce(const VelmorinHostMessaging* host);
  std::string setup(const char* baseDir, const char* workingDir, const char* tempDir,
                    int64_t statusPort, bool debug);
  std::string changeConfigOptions(const char* json);
  std::string generateConfig(const char* path);
  std::string start(const char* path, bool disableMemoryLimit);
  std::string stop();
  std::string startCommandClient(int32_t command, int64_t port);
  std::string stopCommandClient(int32_t command);
  std::string selectOutbound(const char* group, const char* outbound);
  std::string urlTest(const char* group);

  BoxLog& log() { return log_; }
  /// The working directory given to `setup` ("" before it).
  std::string workingDir() {
    std::lock_guard lock(stateMutex_);
    return workingDir_;
  }
  /// Posts to every subscriber of `command`; subscribers whose port has closed are dropped.
  void postToCommand(int32_t command, const std::string& text);
  /// Whether anybody subscribed to `command`.
  bool hasSubscriber(int32_t command);

 private:
  enum class Phase { stopped, starting, started, stopping };

  void postStatus(const std::string& status, const std::string& alert = {},
                  const std::string& message = {});
  void runStart(Json config, std::string testUrl);
  std::shared_ptr<Session> session();
  void shutdownSession();

  HostLink host_;
  BoxLog log_;

  std::mutex stateMutex_;  // the fields below up to options_
  bool setUp_ = false;
  int64_t statusPort_ = 0;
  std::string workingDir_;
  Json options_ = Json::object();

  std::mutex lifecycleMutex_;  // start and stop, one at a time
  std::thread starter_;
  std::thread preparer_;  // the set-up's reading for the first start (lifecycleMutex_)
  std::atomic<Phase> phase_{Phase::stopped};

  std::mutex sessionMutex_;
  std::shared_ptr<Session> session_;

  std::mutex subscriptionsMutex_;
  std::vector<std::pair<int32_t, int64_t>> subscriptions_;  // command, port
};

}  // namespace velmorin_engine
