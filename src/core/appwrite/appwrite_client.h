#pragma once

// The backend client as start-up sees it: the connected client, the three connection stages it
// walks through, and the offline switch. The backend subsystem replaces the connector behind
// `appwriteConnectorProvider`; everything that waits for the backend only uses the providers
// below, so it stays the same when the real client arrives.

#include "core/async/clock.h"
#include "core/state/async_provider.h"
#include "core/state/notifier.h"

#include <QCoroTask>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace velmorin {

class Translations;

/// The backend's connection stages, in the order they are tried.
enum class AppwriteConnectStage { ip, cdn, api };
inline constexpr std::array<AppwriteConnectStage, 3> kAppwriteConnectStages = {
    AppwriteConnectStage::ip, AppwriteConnectStage::cdn, AppwriteConnectStage::api};
/// The stage's position in kAppwriteConnectStages (its number is position + 1).
int appwriteConnectStagePosition(AppwriteConnectStage stage);

enum class AppwriteStageStatus { pending, running, success, failed, skipped };
QString appwriteStageStatusName(AppwriteStageStatus status);

/// The boot text naming a stage.
struct AppwriteConnectStageTitle {
  static QString title(AppwriteConnectStage stage, const Translations& t);
  /// The same in the boot language.
  static QString title(AppwriteConnectStage stage);
};

/// Every stage's current status; a missing stage counts as pending.
using AppwriteConnectStages = std::map<AppwriteConnectStage, AppwriteStageStatus>;
AppwriteConnectStages allStagesPending();

/// No connection stage yielded a client; `message()` is the text to show.
class AppwriteConnectionException : public std::runtime_error {
 public:
  explicit AppwriteConnectionException(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

/// The connected backend client (an unconfigured one in offline mode).
struct AppwriteClient {
  bool configured = false;
  /// The endpoint that answered; empty when unconfigured.
  QString endpoint;
  friend bool operator==(const AppwriteClient&, const AppwriteClient&) = default;
};

/// The stage map: all pending at first and at the start of every connection attempt.
class AppwriteConnectStagesNotifier : public Notifier<AppwriteConnectStages> {
 public:
  AppwriteConnectStages build() override { return allStagesPending(); }
  /// Replaces the map by one with `stage` set to `status` (logged on the "bootstrap" channel).
  void set(AppwriteConnectStage stage, AppwriteStageStatus status);
  /// All stages pending again.
  void reset() { setState(allStagesPending()); }
};
inline const auto appwriteConnectStagesProvider =
    NotifierProvider<AppwriteConnectStagesNotifier>("appwriteConnectStagesProvider");

/// While true the backend client is an unconfigured one and the backend services do nothing.
class AppwriteOfflineMode : public Notifier<bool> {
 public:
  bool build() override { return false; }
  void set(bool offline) { setState(offline); }
};
inline const auto appwriteOfflineModeProvider =
    NotifierProvider<AppwriteOfflineMode>("appwriteOfflineModeProvider");

/// Walks the connection stages once, publishing each stage's status on `stages`, and answers the
/// connected client; fails with AppwriteConnectionException when no stage connects.
class AppwriteConnector {
 public:
  virtual ~AppwriteConnector() = default;
  virtual QCoro::Task<AppwriteClient> connect(AppwriteConnectStagesNotifier& stages) = 0;
};

/// The connector of a build without a backend client: every stage fails at once.
class UnavailableAppwriteConnector final : public AppwriteConnector {
 public:
  QCoro::Task<AppwriteClient> connect(AppwriteConnectStagesNotifier& stages) override;
};

/// A connector that plays a script on a clock: stage changes after given pauses, then connects,
/// fails with AppwriteConnectionException or never answers. Every attempt plays it again. Used
/// by tests and by the boot gate's developer preview.
class ScriptedAppwriteConnector final : public AppwriteConnector {
 public:
  struct Step {
    Millis after;  // pause before this change
    AppwriteConnectStage stage;
    AppwriteStageStatus status;
  };
  enum class Outcome { connect, fail, hang };

  ScriptedAppwriteConnector(Clock& clock, std::vector<Step> script, Outcome outcome,
                            Millis outcomeAfter = Millis(0));
  QCoro::Task<AppwriteClient> connect(AppwriteConnectStagesNotifier& stages) override;
  int attempts() const { return *attempts_; }
  /// How the attempts from now on end.
  void setOutcome(Outcome outcome, Millis after) {
    outcome_ = outcome;
    outcomeAfter_ = after;
  }

 private:
  Clock& clock_;
  std::vector<Step> script_;
  Outcome outcome_;
  Millis outcomeAfter_;
  std::shared_ptr<int> attempts_ = std::make_shared<int>(0);
};

inline const auto appwriteConnectorProvider = Provider<std::shared_ptr<AppwriteConnector>>(
    "appwriteConnectorProvider",
    [](Ref&) -> std::shared_ptr<AppwriteConnector> { return std::make_shared<UnavailableAppwriteConnector>(); });

/// The connected backend client, kept for the run. Offline: an unconfigured client at once.
/// Otherwise every attempt resets the stage map, runs the connector, and then marks the stages
/// still pending as skipped. Invalidating it starts a new attempt on its next read.
QCoro::Task<AppwriteClient> buildAppwriteClient(Ref ref);
inline const auto appwriteClientProvider =
    FutureProvider<AppwriteClient>("appwriteClientProvider", buildAppwriteClient);

}  // namespace velmorin
