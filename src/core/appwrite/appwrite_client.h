#pragma once

// The backend client as start-up sees it: the connected client, the three connection stages it
// walks through, and the offline switch. The backend subsystem replaces the connector behind
// `appwriteConnectorProvider`; everything that waits for the backend only uses the providers
// below, so it stays the same when the real client arrives.

#include "core/appwrite/cookie_storage.h"
#include "core/async/clock.h"
#include "core/async/stream.h"
#include "core/http_client/cancel_token.h"
#include "core/state/async_provider.h"
#include "core/state/notifier.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velmorin {

class Translations;

/// The backend project (and database) id.
inline constexpr char kAppwriteProjectId[] = "velmorinvpn";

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

/// Everything a backend client is made with.
struct AppwriteClientConfig {
  /// "https://" + host or address (IPv6 in brackets) [+ ":" port] + "/v1"; empty: unconfigured.
  QString endpoint;
  QString projectId = QString::fromLatin1(kAppwriteProjectId);
  /// For an endpoint given as an address: the host name its certificate must name (the TLS
  /// handshake validates this name instead of the address). Unused for host names.
  QString tlsHostName;
  /// PEM certificates of authorities trusted besides the system's and the build's.
  QList<QByteArray> extraCaCertificates;
  /// The cookie jar's storage; nothing: the process-wide storage (AppwriteCookieSettings), else
  /// memory for the client's life.
  std::shared_ptr<CookieStorage> cookieStorage;
  /// Limit of a call without progress.
  Millis timeout{30000};
  /// Clock of the call limits and of the realtime reconnects and heart-beats; nothing: the system
  /// clock.
  Clock* clock = nullptr;
};

/// One message of a realtime subscription.
struct AppwriteRealtimeMessage {
  QStringList events;
  QStringList channels;
  QString timestamp;
  QJsonObject payload;
  friend bool operator==(const AppwriteRealtimeMessage&, const AppwriteRealtimeMessage&) = default;
};

/// The backend client: a shared handle to one endpoint of the project, with its cookie jar.
/// Copies are the same client. An unconfigured client (the default) fails every call and every
/// subscription at once with a transport AppwriteException and sends nothing.
class AppwriteClient {
 public:
  AppwriteClient();
  explicit AppwriteClient(AppwriteClientConfig config);
  static AppwriteClient unconfigured() { return AppwriteClient(); }

  bool configured() const;
  /// Whether the cookie jar holds a session of the project that the next call sends: without
  /// one the backend can only answer as to a signed-out user.
  bool holdsSession() const;
  /// The endpoint; empty when unconfigured.
  QString endpoint() const;
  const AppwriteClientConfig& config() const;

  /// Sent as "X-Appwrite-Locale" with every later call while not empty.
  void setLocale(const QString& locale);
  QString locale() const;

  /// One REST call under the endpoint: `path` starts with "/", `query` items are sent in their
  /// order (repeated names allowed), `body` as JSON (not for GET). Answers the JSON answer (null
  /// for "204 No Content"); throws AppwriteException. The answer is bounded
  /// (ReplyKind::backendApi); cancelling `cancel` aborts the request itself.
  QCoro::Task<QJsonValue> call(QByteArray method, QString path,
                               QList<QPair<QString, QString>> query = {},
                               std::optional<QJsonObject> body = std::nullopt,
                               CancelToken cancel = {}) const;

  /// Realtime messages of `channels` on one WebSocket, opened with the first listener and closed
  /// when the last one leaves; a dropped connection is opened again after 1, 2, 5, then every
  /// 10 s. Backend errors arrive as AppwriteException error events.
  Stream<AppwriteRealtimeMessage> subscribe(QStringList channels) const;

  /// Same client.
  friend bool operator==(const AppwriteClient& a, const AppwriteClient& b) { return a.d_ == b.d_; }

  struct Impl;

 private:
  std::shared_ptr<Impl> d_;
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

/// What the caller knows before a connect: the endpoint that last connected (tried first in its
/// stage) and one found down (tried last in its stage).
struct AppwriteConnectHints {
  std::optional<QString> preferred;
  std::optional<QString> failed;
};

/// Where a connect tells each stage's new status. The caller's report outlives the attempt and
/// drops what comes after the attempt stopped mattering (its holder gone or replaced).
using AppwriteStageReport = std::function<void(AppwriteConnectStage, AppwriteStageStatus)>;

/// Walks the connection stages once, telling each stage's status to `report`, and answers the
/// connected client; fails with AppwriteConnectionException when no stage connects.
class AppwriteConnector {
 public:
  virtual ~AppwriteConnector() = default;
  virtual QCoro::Task<AppwriteClient> connect(AppwriteStageReport report) = 0;
  /// The same with what the caller knows; connectors that order nothing ignore it.
  virtual QCoro::Task<AppwriteClient> connectWith(AppwriteStageReport report,
                                                  AppwriteConnectHints) {
    return connect(std::move(report));
  }
  /// Whether the health monitor watches the endpoints this connector yields.
  virtual bool monitored() const { return true; }
};

/// The connector of a build without a backend client: every stage fails at once.
class UnavailableAppwriteConnector final : public AppwriteConnector {
 public:
  bool monitored() const override { return false; }
  QCoro::Task<AppwriteClient> connect(AppwriteStageReport report) override;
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
  QCoro::Task<AppwriteClient> connect(AppwriteStageReport report) override;
  int attempts() const { return *attempts_; }
  /// Its client has no endpoint to watch.
  bool monitored() const override { return false; }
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

/// The staged connector of the build (staged_connector.h).
std::shared_ptr<AppwriteConnector> makeAppwriteConnector(Ref& ref);
inline const auto appwriteConnectorProvider = Provider<std::shared_ptr<AppwriteConnector>>(
    "appwriteConnectorProvider", makeAppwriteConnector);

/// The endpoint the health monitor found down; cleared after every successful connect.
class AppwriteFailedEndpoint : public Notifier<std::optional<QString>> {
 public:
  std::optional<QString> build() override { return std::nullopt; }
  void set(std::optional<QString> endpoint) { setState(std::move(endpoint)); }
};
inline const auto appwriteFailedEndpointProvider =
    NotifierProvider<AppwriteFailedEndpoint>("appwriteFailedEndpointProvider");

/// Secure-store key of the endpoint that last connected.
inline constexpr char kLastActiveEndpointKey[] = "last_active_endpoint";

/// The connected backend client, kept for the run. Offline: an unconfigured client at once.
/// Otherwise every attempt resets the stage map, runs the connector with the last active endpoint
/// preferred (unless it is the failed one) and the failed endpoint tried last, and then marks the
/// stages still pending as skipped; a success stores the endpoint and clears the failed one.
/// Invalidating it starts a new attempt on its next read.
QCoro::Task<AppwriteClient> buildAppwriteClient(Ref ref);
inline const auto appwriteClientProvider =
    FutureProvider<AppwriteClient>("appwriteClientProvider", buildAppwriteClient);

}  // namespace velmorin
