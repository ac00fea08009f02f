#include "engine.h"

#include "common.h"
#include "platform.h"
#include "reasons.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace velmorin_engine {

namespace {

using namespace std::chrono_literals;

constexpr auto kStatsInterval = 1s;
/// The delay reported for a member that could not be reached.
constexpr int64_t kUnreachableDelay = 65535;
constexpr int kMaxGroupDepth = 8;

bool isKnownCommand(int32_t command) {
  return command == VELMORIN_COMMAND_STATS || command == VELMORIN_COMMAND_GROUPS ||
         command == VELMORIN_COMMAND_ACTIVE_GROUPS;
}

/// A configuration file's JSON object, or nullopt with `error` set.
std::optional<Json> readConfigFile(const char* path, std::string& error) {
  const auto text = readWholeFile(path ? path : "", error);
  if (!text) {
    error = "read configuration: " + error;
    return std::nullopt;
  }
  try {
    Json config = Json::parse(*text);
    if (config.is_object()) return config;
    error = "decode configuration: not a JSON object";
  } catch (const std::exception& e) {
    error = std::string("decode configuration: ") + e.what();
  }
  return std::nullopt;
}

std::string dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// ---- HostLink ----

void HostLink::install(const VelmorinHostMessaging* host) {
  std::lock_guard lock(mutex_);
  host_ = host ? *host : VelmorinHostMessaging{};
}

bool HostLink::post(int64_t port, const std::string& text) {
  std::lock_guard lock(mutex_);
  return host_.post && host_.post(host_.context, port, text.c_str()) != 0;
}

bool HostLink::isOpen(int64_t port) {
  std::lock_guard lock(mutex_);
  return host_.post && host_.post(host_.context, port, nullptr) != 0;
}

// ---- Session ----

Session::Session(Engine& engine, Json config, std::vector<Outbound> outbounds, std::string testUrl)
    : engine_(engine),
      config_(std::move(config)),
      outbounds_(std::move(outbounds)),
      testUrl_(std::move(testUrl)),
      core_(makeProxyCore(engine.log())) {}

Session::~Session() { shutdown(); }

std::optional<Refusal> Session::start() {
  leftOut_ = core_->leftOut(config_);
  for (const auto& [tag, lacking] : leftOut_) {
    const Outbound* o = find(tag);
    engine_.log().write(Level::warn, "outbound/" + (o ? o->type : std::string("unknown")) + "[" +
                                         tag + "]: left out: " + lacking +
                                         " is not supported by this engine");
    delays_[tag] = kUnreachableDelay;
    reasons_[tag] = leftOutReason(o ? o->type : tag, lacking);
  }
  std::string final;
  if (const auto route = config_.find("route"); route != config_.end() && route->is_object()) {
    final = optionText(*route, "final", "");
  }
  if (final.empty() && !outbounds_.empty()) final = outbounds_.front().tag;
  if (!usable(final)) {
    engine_.log().write(Level::error, "engine: no usable outbound");
    return Refusal{"StartService", joinReasons(reasons_)};
  }
  std::map<std::string, std::string> selections;
  for (const auto& o : outbounds_) {
    if (o.isGroup()) selections[o.tag] = selectedOf(o);
  }
  core_->setUrlTestListener(
      [this](const std::string& group, const std::string& member, int64_t delay,
             const std::string& selected) { onUrlTestResult(group, member, delay, selected); });
  if (auto error = core_->start(config_, selections); !error.empty()) {
    return Refusal{"StartService", std::move(error)};
  }
  return std::nullopt;
}

void Session::startTicker() {
  ticker_ = std::thread([this] { tickerLoop(); });
}

void Session::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  core_->stop();
  if (ticker_.joinable()) ticker_.join();
  if (tester_.joinable()) tester_.join();
  {
    std::lock_guard lock(explainersMutex_);
    for (auto& e : explainers_) e.first.join();
    explainers_.clear();
  }
}

void Session::markStatsAsked() {
  {
    std::lock_guard lock(mutex_);
    statsAsked_ = true;
  }
  wake_.notify_all();
}

void Session::markGroupsChanged() {
  {
    std::lock_guard lock(mutex_);
    groupsChanged_ = true;
  }
  wake_.notify_all();
}

const Outbound* Session::find(const std::string& tag) const {
  for (const auto& o : outbounds_) {
    if (o.tag == tag) return &o;
  }
  return nullptr;
}

bool Session::usable(const std::string& tag, int depth) const {
  if (depth > kMaxGroupDepth || leftOut_.count(tag)) return false;
  const Outbound* o = find(tag);
  if (!o || !o->isGroup()) return o != nullptr;
  return std::any_of(o->members.begin(), o->members.end(),
                     [&](const std::string& m) { return usable(m, depth + 1); });
}

void Session::applySelections() {
  std::map<std::string, std::string> selections;
  {
    std::lock_guard lock(mutex_);
    for (const auto& o : outbounds_) {
      if (o.isGroup() && !core_->testsItself(o.tag)) selections[o.tag] = selectedOf(o);
    }
  }
  for (const auto& [group, member] : selections) core_->select(group, member);
}

void Session::onUrlTestResult(const std::string& group, const std::string& member, int64_t delay,
                              const std::string& selected) {
  bool explain = false;
  {
    std::lock_guard lock(mutex_);
    delays_[member] = delay;
    chosen_[group] = selected;
    groupsChanged_ = true;
    if (delay < kUnreachableDelay) {
      reasons_.erase(member);
    } else if (!leftOut_.count(member) && !stop_) {
      explain = explaining_.insert(member).second;
    }
  }
  wake_.notify_all();
  if (explain) explainFailureOf(member);
}

void Session::explainFailureOf(const std::string& member) {
  std::lock_guard lock(explainersMutex_);
  // Joins the ones that are done, so a long run keeps no finished threads.
  std::erase_if(explainers_, [](auto& e) {
    if (!*e.second) return false;
    e.first.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  explainers_.emplace_back(
      std::thread([this, member, done] {
        const std::string reason = core_->explainFailure(member);
        if (!reason.empty() && !stop_) {
          if (const Outbound* o = find(member)) {
            engine_.log().write(Level::warn,
                                "outbound/" + o->type + "[" + member + "]: url test: " + reason);
          }
        }
        {
          std::lock_guard lock(mutex_);
          explaining_.erase(member);
          // Only while the member still fails: a later answer may have come meanwhile.
          if (!reason.empty() && delays_[member] >= kUnreachableDelay) {
            reasons_[member] = reason;
            groupsChanged_ = true;
          }
        }
        wake_.notify_all();
        *done = true;
      }),
      done);
}

std::string Session::selectedOf(const Outbound& group, int depth) const {
  // The first member the core runs stands in for one it left out.
  std::string firstUsable = group.members.front();
  for (const auto& m : group.members) {
    if (usable(m, depth + 1)) {
      firstUsable = m;
      break;
    }
  }
  if (group.type == "selector") {
    if (const auto it = selections_.find(group.tag); it != selections_.end()) return it->second;
    for (const auto& m : group.members) {
      if (m == group.defaultMember && usable(m, depth + 1)) return m;
    }
    return firstUsable;
  }
  if (const auto it = chosen_.find(group.tag); it != chosen_.end()) return it->second;
  // A URL-test group uses its fastest measured member, else its first.
  std::string best = firstUsable;
  int64_t bestDelay = 0;
  for (const auto& m : group.members) {
    const int64_t d = delayOf(m, depth + 1);
    if (d > 0 && d < kUnreachableDelay && (bestDelay == 0 || d < bestDelay)) {
      best = m;
      bestDelay = d;
    }
  }
  return best;
}

int64_t Session::delayOf(const std::string& tag, int depth) const {
  if (depth > kMaxGroupDepth) return 0;
  const Outbound* o = find(tag);
  if (o && o->isGroup()) return delayOf(selectedOf(*o, depth), depth + 1);
  const auto it = delays_.find(tag);
  return it == delays_.end() ? 0 : it->second;
}

Json Session::groupsJson(bool activeOnly) const {
  Json groups = Json::array();
  for (const auto& g : outbounds_) {
    if (!g.isGroup()) continue;
    const std::string selected = selectedOf(g);
    Json items = Json::array();
    for (const auto& m : g.members) {
      if (activeOnly && m != selected) continue;
      const Outbound* member = find(m);
      items.push_back({{"tag", m},
                       {"type", member ? member->type : std::string("unknown")},
                       {"url-test-delay", delayOf(m)}});
      if (const auto reason = reasons_.find(m); reason != reasons_.end()) {
        items.back()["reason"] = reason->second;
      }
    }
    groups.push_back({{"tag", g.tag}, {"type", g.type}, {"selected", selected}, {"items", items}});
  }
  return groups;
}

void Session::tickerLoop() {
  using Clock = std::chrono::steady_clock;
  // Set while a statistics client listens: the counters are read only then, so a run nobody
  // watches sleeps until its groups change.
  std::optional<Clock::time_point> nextStats;
  int64_t lastUp = 0;
  int64_t lastDown = 0;
  while (true) {
    std::string groups;
    std::string active;
    {
      std::unique_lock lock(mutex_);
      const auto woken = [this] { return stop_.load() || groupsChanged_ || statsAsked_; };
      if (nextStats) {
        wake_.wait_until(lock, *nextStats, woken);
      } else {
        wake_.wait(lock, woken);
      }
      if (stop_) return;
      statsAsked_ = false;
      if (groupsChanged_) {
        groupsChanged_ = false;
        groups = dump(groupsJson(false));
        active = dump(groupsJson(true));
      }
    }
    if (!groups.empty()) {
      engine_.postToCommand(VELMORIN_COMMAND_GROUPS, groups);
      engine_.postToCommand(VELMORIN_COMMAND_ACTIVE_GROUPS, active);
    }
    if (!engine_.hasSubscriber(VELMORIN_COMMAND_STATS)) {
      nextStats.reset();
      continue;
    }
    const auto now = Clock::now();
    const bool resumed = !nextStats;
    if (!resumed && now < *nextStats) continue;
    nextStats = resumed ? now + kStatsInterval : *nextStats + kStatsInterval;
    const Traffic traffic = core_->traffic();
    const int64_t up = traffic.uplinkTotal;
    const int64_t down = traffic.downlinkTotal;
    if (resumed) {
      // The totals at once for a client that starts listening; its rates from the next tick.
      lastUp = up;
      lastDown = down;
    }
    const int64_t connections = traffic.connections;
    const Json stats = {{"connections-in", connections},
                        {"connections-out", connections},
                        {"uplink", up - lastUp},
                        {"downlink", down - lastDown},
                        {"uplink-total", up},
                        {"downlink-total", down}};
    lastUp = up;
    lastDown = down;
    engine_.postToCommand(VELMORIN_COMMAND_STATS, dump(stats));
  }
}

std::string Session::select(const std::string& group, const std::string& outbound) {
  const Outbound* g = find(group);
  if (!g || !g->isGroup()) return "outbound group not found: " + group;
  if (g->type != "selector") return "outbound group " + group + " is not a selector";
  bool member = false;
  for (const auto& m : g->members) member = member || m == outbound;
  if (!member) return "outbound not found in group " + group + ": " + outbound;
  {
    std::lock_guard lock(mutex_);
    selections_[group] = outbound;
    groupsChanged_ = true;
  }
  wake_.notify_all();
  core_->select(group, outbound);
  engine_.log().write(Level::info, "outbound/selector[" + group + "]: selected " + outbound);
  return {};
}

std::string Session::urlTest(const std::string& group) {
  const Outbound* g = find(group);
  if (!g || !g->isGroup()) return "outbound group not found: " + group;
  if (core_->testsItself(group)) {
    core_->retest(group);
    return {};
  }
  // Every member with a server address, groups inside the group included.
  std::vector<std::string> tags;
  std::set<std::string> seen;
  std::vector<std::pair<const Outbound*, int>> pending{{g, 0}};
  while (!pending.empty()) {
    auto [o, depth] = pending.back();
    pending.pop_back();
    for (const auto& m : o->members) {
      const Outbound* member = find(m);
      if (!member || !seen.insert(m).second) continue;
      if (member->isGroup() && depth < kMaxGroupDepth)
        pending.push_back({member, depth + 1});
      else if (!member->server.empty())
        tags.push_back(m);
    }
  }
  std::lock_guard lock(mutex_);
  if (stop_ || testing_) return {};  // a running test already measures every member
  if (tester_.joinable()) tester_.join();
  testing_ = true;
  tester_ = std::thread([this, tags = std::move(tags)] { testMembers(tags); });
  return {};
}

void Session::testMembers(std::vector<std::string> tags) {
  for (const auto& tag : tags) {
    if (stop_) break;
    const Outbound* o = find(tag);
    if (leftOut_.count(tag)) continue;  // keeps the time-out delay
    std::string error;
    const auto delay = core_->measure(*o, testUrl_, stop_, error);
    if (!delay && stop_) break;
    if (!delay)
      engine_.log().write(Level::warn, "outbound/" + o->type + "[" + tag + "]: url test: " + error);
    std::lock_guard lock(mutex_);
    delays_[tag] = delay.value_or(kUnreachableDelay);
    if (delay) {
      reasons_.erase(tag);
    } else {
      reasons_[tag] = error;
    }
  }
  applySelections();
  markGroupsChanged();
  testing_ = false;
}

// ---- Engine ----

Engine& Engine::instance() {
  static Engine engine;
  return engine;
}

Engine::~Engine() {
  // The library goes away: nothing may call the host any more, and no thread may outlive it.
  host_.install(nullptr);
  std::lock_guard lock(lifecycleMutex_);
  if (starter_.joinable()) starter_.join();
  if (preparer_.joinable()) preparer_.join();
  shutdownSession();
}

void Engine::setupOnce(const VelmorinHostMessaging* host) { host_.install(host); }

std::string Engine::setup(const char* baseDir, const char* workingDir, const char* tempDir,
                          int64_t statusPort, bool debug) {
  if (!baseDir || !workingDir || !tempDir || !*baseDir || !*workingDir || !*tempDir) {
    return "setup: every directory must be given";
  }
  std::error_code ec;
  std::filesystem::create_directories(pathFromUtf8(workingDir), ec);
  if (ec) return std::string("setup: create ") + workingDir + ": " + ec.message();
  const std::string logPath = std::string(workingDir) + "/box.log";
  if (auto error = log_.open(logPath); !error.empty()) return "setup: " + error;
  Level threshold = Level::warn;
  {
    std::lock_guard lock(stateMutex_);
    setUp_ = true;
    statusPort_ = statusPort;
    workingDir_ = workingDir;
    threshold = levelFromName(optionText(options_, "log-level", "warn")).value_or(Level::warn);
  }
  log_.setThreshold(debug ? Level::debug : threshold);
  log_.write(Level::info, std::string("engine: set up, base directory ") + baseDir +
                              ", temporary directory " + tempDir);
  // A connect comes some 100 ms after the set-up: the first start's reading begins now, beside
  // the Go runtime's own start, which the first call into it waits for.
  {
    std::lock_guard lifecycle(lifecycleMutex_);
    if (preparer_.joinable()) preparer_.join();
    preparer_ = std::thread([dir = std::string(workingDir)] { prepareFirstStart(dir); });
  }
  return {};
}

std::string Engine::changeConfigOptions(const char* json) {
  Json options;
  try {
    options = Json::parse(json ? json : "");
  } catch (const std::exception& e) {
    return std::string("invalid options: ") + e.what();
  }
  if (!options.is_object()) return "invalid options: not a JSON object";
  const auto level = levelFromName(optionText(options, "log-level", "warn"));
  if (!level) return "invalid options: unknown log-level";
  {
    std::lock_guard lock(stateMutex_);
    options_ = std::move(options);
  }
  log_.setThreshold(*level);
  return {};
}

std::string Engine::generateConfig(const char* path) {
  std::string error;
  const auto minimal = readConfigFile(path, error);
  if (!minimal) return "error: " + error;
  Json options;
  {
    std::lock_guard lock(stateMutex_);
    options = options_;
  }
  return dump(buildFullConfig(*minimal, options));
}

std::string Engine::start(const char* path, bool disableMemoryLimit) {
  std::lock_guard lifecycle(lifecycleMutex_);
  if (starter_.joinable()) starter_.join();
  Json options;
  {
    std::lock_guard lock(stateMutex_);
    if (!setUp_) return "start: engine is not set up";
    options = options_;
  }
  if (phase_ != Phase::stopped) return "start: service already started";
  std::string error;
  auto config = readConfigFile(path, error);
  if (!config) return "start: " + error;
  if (!optionBool(options, "execute-config-as-is", false))
    config = buildFullConfig(*config, options);
  log_.write(Level::info,
             std::string("engine: starting ") + path +
                 (disableMemoryLimit ? " without memory limit" : " with memory limit"));
  prepareCore(options, disableMemoryLimit, log_);
  phase_ = Phase::starting;
  try {
    starter_ = std::thread([this, config = std::move(*config),
                            testUrl = optionText(options, "connection-test-url", "")]() mutable {
      runStart(std::move(config), std::move(testUrl));
    });
  } catch (...) {
    phase_ = Phase::stopped;
    throw;
  }
  return {};
}

void Engine::runStart(Json config, std::string testUrl) {
  postStatus("Starting");
  std::vector<Outbound> outbounds;
  if (const auto refusal = readOutbounds(config, outbounds)) {
    log_.write(Level::error, "engine: start refused: " + refusal->message);
    phase_ = Phase::stopped;
    postStatus("Stopped", refusal->alert, refusal->message);
    return;
  }
  auto session =
      std::make_shared<Session>(*this, std::move(config), std::move(outbounds), std::move(testUrl));
  if (const auto refusal = session->start()) {
    log_.write(Level::error, "engine: start service: " + refusal->message);
    session->shutdown();
    phase_ = Phase::stopped;
    postStatus("Stopped", refusal->alert, refusal->message);
    return;
  }
  {
    std::lock_guard lock(sessionMutex_);
    session_ = session;
  }
  phase_ = Phase::started;
  log_.write(Level::info, "engine: started");
  postStatus("Started");
  session->startTicker();
}

std::string Engine::stop() {
  std::lock_guard lifecycle(lifecycleMutex_);
  if (starter_.joinable()) starter_.join();
  if (phase_ == Phase::stopped) {
    // Nothing runs here: what a killed run left goes.
    removeLeftovers();
    postStatus("Stopped");
    return {};
  }
  phase_ = Phase::stopping;
  postStatus("Stopping");
  shutdownSession();
  phase_ = Phase::stopped;
  log_.write(Level::info, "engine: stopped");
  postStatus("Stopped");
  return {};
}

std::shared_ptr<Session> Engine::session() {
  std::lock_guard lock(sessionMutex_);
  return session_;
}

void Engine::shutdownSession() {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(sessionMutex_);
    session.swap(session_);
  }
  if (session) session->shutdown();
}

void Engine::postStatus(const std::string& status, const std::string& alert,
                        const std::string& message) {
  Json json = {{"status", status}};
  if (status == "Stopped") {
    json["alert"] = alert.empty() ? Json(nullptr) : Json(alert);
    json["message"] = message.empty() ? Json(nullptr) : Json(toValidUtf8(message));
  }
  int64_t port = 0;
  {
    std::lock_guard lock(stateMutex_);
    port = statusPort_;
  }
  host_.post(port, dump(json));
}

void Engine::postToCommand(int32_t command, const std::string& text) {
  std::lock_guard lock(subscriptionsMutex_);
  std::erase_if(subscriptions_,
                [&](const auto& s) { return s.first == command && !host_.post(s.second, text); });
}

bool Engine::hasSubscriber(int32_t command) {
  std::lock_guard lock(subscriptionsMutex_);
  return std::any_of(subscriptions_.begin(), subscriptions_.end(),
                     [&](const auto& s) { return s.first == command; });
}

std::string Engine::startCommandClient(int32_t command, int64_t port) {
  if (!isKnownCommand(command)) return "unknown command " + std::to_string(command);
  {
    std::lock_guard lock(subscriptionsMutex_);
    subscriptions_.emplace_back(command, port);
  }
  if (auto s = session()) {
    if (command == VELMORIN_COMMAND_STATS) {
      s->markStatsAsked();
    } else {
      s->markGroupsChanged();
    }
  }
  return {};
}

std::string Engine::stopCommandClient(int32_t command) {
  if (!isKnownCommand(command)) return "unknown command " + std::to_string(command);
  std::lock_guard lock(subscriptionsMutex_);
  const bool anyClosed =
      std::any_of(subscriptions_.begin(), subscriptions_.end(),
                  [&](const auto& s) { return s.first == command && !host_.isOpen(s.second); });
  std::erase_if(subscriptions_, [&](const auto& s) {
    return s.first == command && (!anyClosed || !host_.isOpen(s.second));
  });
  return {};
}

std::string Engine::selectOutbound(const char* group, const char* outbound) {
  auto s = session();
  if (!s) return "service not running";
  return s->select(group ? group : "", outbound ? outbound : "");
}

std::string Engine::urlTest(const char* group) {
  auto s = session();
  if (!s) return "service not running";
  return s->urlTest(group ? group : "");
}

}  // namespace velmorin_engine
