#pragma once

#include "core/async/completer.h"
#include "core/haptic/haptic_service.h"
#include "features/connection/data/connection_repository.h"

#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace velmorin::test {

/// A connection repository that records "connect <config>", "disconnect" and "disconnect to
/// reconnect" and answers the failure the test set; its status stream is the test's to drive.
class FakeConnectionRepository final : public ConnectionRepository {
 public:
  QStringList calls;
  std::optional<ConnectionFailure> connectFailure, disconnectFailure;
  StreamController<ConnectionStatus> status;
  std::optional<SingboxConfigOption> snapshot;
  /// The options the last connect was handed.
  std::optional<SingboxConfigOption> connectedOptions;

  explicit FakeConnectionRepository(
      std::optional<ConnectionStatus> initial = ConnectionStatus::disconnected())
      : status(initial ? StreamController<ConnectionStatus>::behavior(*initial)
                       : StreamController<ConnectionStatus>()) {}

  int count(const QString& prefix) const {
    int n = 0;
    for (const QString& c : calls) n += c.startsWith(prefix) ? 1 : 0;
    return n;
  }

  ResultTask<ConnectionFailure, Unit> connect(const QString& config,
                                              const SingboxConfigOption& options, bool) override {
    connectedOptions = options;
    return answer(QStringLiteral("connect ") + config, connectFailure);
  }
  ResultTask<ConnectionFailure, Unit> disconnect() override {
    return answer(QStringLiteral("disconnect"), disconnectFailure);
  }
  ResultTask<ConnectionFailure, Unit> disconnectToReconnect() override {
    return answer(QStringLiteral("disconnect to reconnect"), disconnectFailure);
  }
  Stream<ConnectionStatus> watchConnectionStatus() override { return status.stream(); }
  ResultTask<ConnectionFailure, Unit> setup() override {
    return answer(QStringLiteral("setup"), std::nullopt);
  }
  ResultTask<ConnectionFailure, Unit> applyConfigOption(const SingboxConfigOption&) override {
    return answer(QStringLiteral("applyConfigOption"), std::nullopt);
  }
  const std::optional<SingboxConfigOption>& configOptionsSnapshot() const override {
    return snapshot;
  }

 private:
  ResultTask<ConnectionFailure, Unit> answer(const QString& call,
                                             std::optional<ConnectionFailure> failure) {
    QStringList* log = &calls;
    return ResultTask<ConnectionFailure, Unit>(
        [log, call, failure]() -> QCoro::Task<Result<ConnectionFailure, Unit>> {
          *log << call;
          if (failure) co_return Left{*failure};
          co_return Right{Unit{}};
        });
  }
};

/// Haptic feedback that records the strengths asked for.
class RecordingHaptics final : public HapticFeedback, public BoolPreferenceReader {
 public:
  std::vector<HapticStrength> impacts;
  QCoro::Task<> impact(HapticStrength strength) override {
    impacts.push_back(strength);
    co_return;
  }
  std::optional<bool> readBool(const QString&) const override { return std::nullopt; }
  int count(HapticStrength strength) const {
    return int(std::count(impacts.begin(), impacts.end(), strength));
  }
};

}  // namespace velmorin::test
