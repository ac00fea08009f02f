#pragma once

// Fakes and a fixture for the boot gate: a probe network with scripted answers on a FakeClock, a
// system proxy switch, and a gate wired to them.

#include "bootstrap/bootstrap_gate.h"
#include "bootstrap/connectivity.h"
#include "core/appwrite/appwrite_client.h"
#include "core/async/clock.h"
#include "core/async/completer.h"
#include "core/platform/system_proxy.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "support/fake_clock.h"
#include "support/wait.h"

#include <QCoreApplication>

#include <map>
#include <memory>
#include <stdexcept>

namespace velmorin::boot_test {

/// How a probe answers: true or false after `after`, or never.
struct Answer {
  enum Kind { yes, no, silent } kind = silent;
  Millis after{0};
};
inline Answer yes(Millis after = Millis(0)) { return {Answer::yes, after}; }
inline Answer no(Millis after = Millis(0)) { return {Answer::no, after}; }
inline Answer silent() { return {Answer::silent, Millis(0)}; }

class FakeProbeNetwork final : public ProbeNetwork {
 public:
  explicit FakeProbeNetwork(Clock& clock) : clock_(clock) {}
  /// Answers by "host:port" for TCP and by URL for HTTPS; unknown targets never answer.
  std::map<QString, Answer> answers;
  QStringList calls;

  QCoro::Task<bool> tcpConnect(QString host, quint16 port, Millis) override {
    return reply(host + QLatin1Char(':') + QString::number(port));
  }
  QCoro::Task<bool> httpHead(QString url, Millis) override { return reply(url); }

 private:
  QCoro::Task<bool> reply(QString key) {
    calls << key;
    const auto it = answers.find(key);
    const Answer answer = it == answers.end() ? silent() : it->second;
    if (answer.kind == Answer::silent) co_return co_await test::unanswered<bool>(clock_);
    co_await clock_.sleep(answer.after);
    co_return answer.kind == Answer::yes;
  }

  Clock& clock_;
};

/// Targets with short names: dns "d1:53", "d2:53"; https "https://h1", "https://h2"; backend
/// "b1:443" ... "b6:443".
inline ConnectivityTargets fakeTargets() {
  ConnectivityTargets t;
  t.dnsResolvers = {{QStringLiteral("d1"), 53}, {QStringLiteral("d2"), 53}};
  t.httpsUrls = {QStringLiteral("https://h1"), QStringLiteral("https://h2")};
  for (int i = 1; i <= 6; ++i) t.backendEndpoints.push_back({QStringLiteral("b%1").arg(i), 443});
  return t;
}

class FakeProxyUtils final : public WindowsProxyUtils {
 public:
  bool enabled = false;
  bool checkThrows = false;
  bool disableThrows = false;
  int disableCalls = 0;
  /// When set, the check answers only when the test completes it (a slow desktop).
  std::optional<Completer<bool>> answerLater;
  /// The switched-on proxy is the client's own, left by a run that was killed while connected.
  bool leftoverOfTheClient = false;
  /// "restore" and "check", in the order the gate asked.
  QStringList calls;
  QCoro::Task<> restoreLeftover() override {
    calls << QStringLiteral("restore");
    if (leftoverOfTheClient) enabled = false;
    co_return;
  }
  QCoro::Task<bool> isProxyEnabled() override {
    calls << QStringLiteral("check");
    if (answerLater) {
      const bool answer = co_await answerLater->future();
      co_return answer;
    }
    if (checkThrows) throw std::runtime_error("registry gone");
    co_return bool(enabled);
  }
  QCoro::Task<> disableProxy() override {
    ++disableCalls;
    if (disableThrows) throw std::runtime_error("access denied");
    enabled = false;
    co_return;
  }
};

/// A gate on a FakeClock with fake probes, proxy switch and backend connector. Set the fakes up,
/// then call start().
struct GateFixture {
  using Step = ScriptedAppwriteConnector::Step;

  explicit GateFixture(
      std::vector<Step> script = {},
      ScriptedAppwriteConnector::Outcome outcome = ScriptedAppwriteConnector::Outcome::connect,
      Millis outcomeAfter = Millis(0))
      : net(std::make_shared<FakeProbeNetwork>(clock)),
        proxy(std::make_shared<FakeProxyUtils>()),
        connector(std::make_shared<ScriptedAppwriteConnector>(clock, std::move(script), outcome,
                                                              outcomeAfter)),
        container({clockProvider.overrideWithValue(&clock),
                   probeNetworkProvider.overrideWithValue(net),
                   connectivityTargetsProvider.overrideWithValue(fakeTargets()),
                   windowsProxyUtilsProvider.overrideWithValue(proxy),
                   appwriteConnectorProvider.overrideWithValue(connector)}),
        gate(container, Environment::prod, AppThemeMode::dark, services()) {
    net->answers[QStringLiteral("d1:53")] = yes();
  }

  BootGateServices services() {
    BootGateServices s;
    s.runSteps = [this](BootstrapGate& g) {
      ++stepRuns;
      if (completeSteps) g.completeBooting();
    };
    s.clearAllDataAndRestart = [this]() -> QCoro::Task<> {
      ++clearCalls;
      co_return;
    };
    s.quit = [this] { ++quitCalls; };
    return s;
  }

  void start() {
    gate.start();
    settle();
  }
  /// Runs what is due now (posted events, zero-length timers).
  void settle() {
    QCoreApplication::sendPostedEvents();
    clock.advance(Millis(0));
  }
  StepStatus row(int index) { return gate.steps().status(index); }
  bool offline() { return container.read(appwriteOfflineModeProvider); }
  /// Messages of the report entries of `type` on `row`.
  QStringList issues(int row, IssueType type) {
    QStringList out;
    for (const auto& issue : gate.report().issues())
      if (issue.stepIndex == row && issue.type == type) out << issue.message;
    return out;
  }

  FakeClock clock;
  std::shared_ptr<FakeProbeNetwork> net;
  std::shared_ptr<FakeProxyUtils> proxy;
  std::shared_ptr<ScriptedAppwriteConnector> connector;
  ProviderContainer container;
  int stepRuns = 0;
  /// The step runner stand-in completes at once.
  bool completeSteps = true;
  int clearCalls = 0;
  int quitCalls = 0;
  BootstrapGate gate;
};

}  // namespace velmorin::boot_test
