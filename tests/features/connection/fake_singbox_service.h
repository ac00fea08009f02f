#pragma once

#include "core/async/completer.h"
#include "singbox/service/singbox_service.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace velmorin::test {

/// An engine service that records every engine call ("setup", "changeOptions <json>",
/// "generate <path>", "start <path>", "stop") and answers what the test set.
class FakeSingboxService final : public SingboxService {
 public:
  using Answer = std::optional<QString>;  // an error text, or nothing for success

  QStringList calls;
  Answer setupError, changeOptionsError, startError, stopError;
  /// The answer to options sent with "execute-config-as-is" on.
  Answer asIsOptionsError;
  Result<QString, QString> generated = Result<QString, QString>(Right<QString>{QString()});
  bool startThrows = false;
  /// While set, a start (a set-up) waits for it to complete.
  std::optional<Completer<>> startGate, setupGate;
  StreamController<SingboxStatus> status =
      StreamController<SingboxStatus>::behavior(SingboxStatus::stopped());

  int count(const QString& prefix) const {
    int n = 0;
    for (const QString& c : calls) n += c.startsWith(prefix) ? 1 : 0;
    return n;
  }

  QCoro::Task<> init() override { co_return; }
  ResultTask<QString, Unit> setup(const Directories&, bool debug) override {
    const QString call = QStringLiteral("setup debug=") + (debug ? "on" : "off");
    if (!setupGate) return answer(call, setupError);
    QStringList* log = &calls;
    auto gate = *setupGate;
    const Answer error = setupError;
    return ResultTask<QString, Unit>(
        [log, call, gate, error]() -> QCoro::Task<Result<QString, Unit>> {
          *log << call;
          co_await gate.future();
          if (error) co_return Left{*error};
          co_return Right{Unit{}};
        });
  }
  ResultTask<QString, Unit> changeOptions(const QString& optionsJson) override {
    const bool asIs = optionsJson.contains(QStringLiteral("\"execute-config-as-is\":true"));
    return answer(QStringLiteral("changeOptions ") + optionsJson,
                  asIs ? asIsOptionsError : changeOptionsError);
  }
  ResultTask<QString, QString> generateFullConfigByPath(const QString& path) override {
    QStringList* log = &calls;
    auto value = generated;
    return ResultTask<QString, QString>(
        [log, path, value]() -> QCoro::Task<Result<QString, QString>> {
          *log << QStringLiteral("generate ") + path;
          Result<QString, QString> answer = value;  // a named capture would be moved from
          co_return answer;
        });
  }
  ResultTask<QString, Unit> start(const QString& configPath, bool) override {
    QStringList* log = &calls;
    auto gate = startGate;
    const bool throws = startThrows;
    const Answer error = startError;
    return ResultTask<QString, Unit>(
        [log, configPath, gate, throws, error]() -> QCoro::Task<Result<QString, Unit>> {
          *log << QStringLiteral("start ") + configPath;
          if (gate) co_await gate->future();
          *log << QStringLiteral("started ") + configPath;
          if (throws) throw std::runtime_error("engine library missing");
          if (error) co_return Left{*error};
          co_return Right{Unit{}};
        });
  }
  ResultTask<QString, Unit> stop() override { return answer(QStringLiteral("stop"), stopError); }
  Stream<SingboxStatus> watchStatus() override { return status.stream(); }

  Stream<SingboxStats> watchStats() override { return {}; }
  Stream<QList<SingboxOutboundGroup>> watchGroups() override { return {}; }
  Stream<QList<SingboxOutboundGroup>> watchActiveGroups() override { return {}; }
  ResultTask<QString, Unit> selectOutbound(const QString&, const QString&) override {
    return answer(QStringLiteral("selectOutbound"), std::nullopt);
  }
  ResultTask<QString, Unit> urlTest(const QString&) override {
    return answer(QStringLiteral("urlTest"), std::nullopt);
  }
  Stream<QStringList> watchLogs(const QString&) override { return {}; }
  ResultTask<QString, Unit> clearLogs() override {
    return answer(QStringLiteral("clearLogs"), std::nullopt);
  }

 private:
  // The call is recorded when the task runs, as the engine would see it.
  ResultTask<QString, Unit> answer(QString call, Answer error) {
    QStringList* log = &calls;
    return ResultTask<QString, Unit>([log, call, error]() -> QCoro::Task<Result<QString, Unit>> {
      *log << call;
      if (error) co_return Left{*error};
      co_return Right{Unit{}};
    });
  }
};

}  // namespace velmorin::test
