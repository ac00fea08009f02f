// Stand-ins for the engine service's log calls and for the log repository.
#pragma once

#include "features/log/data/log_repository.h"
#include "singbox/service/singbox_service.h"

#include <QCoroTask>

#include <optional>

namespace velmorin::log_test {

/// An engine service whose log stream is driven by the test; everything else is unused.
class FakeLogService final : public SingboxService {
 public:
  QCoro::Task<> init() override { co_return; }
  ResultTask<QString, Unit> setup(const Directories&, bool) override { return unused(); }
  ResultTask<QString, Unit> changeOptions(const QString&) override { return unused(); }
  ResultTask<QString, QString> generateFullConfigByPath(const QString&) override {
    return ResultTask<QString, QString>([]() -> QCoro::Task<Result<QString, QString>> {
      co_return Left{QStringLiteral("unused")};
    });
  }
  ResultTask<QString, Unit> start(const QString&, bool) override { return unused(); }
  ResultTask<QString, Unit> stop() override { return unused(); }
  Stream<SingboxStatus> watchStatus() override { return {}; }
  Stream<SingboxStats> watchStats() override { return {}; }
  Stream<QList<SingboxOutboundGroup>> watchGroups() override { return {}; }
  Stream<QList<SingboxOutboundGroup>> watchActiveGroups() override { return {}; }
  ResultTask<QString, Unit> selectOutbound(const QString&, const QString&) override {
    return unused();
  }
  ResultTask<QString, Unit> urlTest(const QString&) override { return unused(); }

  Stream<QStringList> watchLogs(const QString& path) override {
    watchedPaths.append(path);
    return lines.stream();
  }
  ResultTask<QString, Unit> clearLogs() override {
    ++clears;
    const std::optional<QString> error = clearError;
    return ResultTask<QString, Unit>([error]() -> QCoro::Task<Result<QString, Unit>> {
      if (error) co_return Left{*error};
      co_return Right{Unit{}};
    });
  }

  StreamController<QStringList> lines = StreamController<QStringList>::unbuffered();
  QStringList watchedPaths;
  std::optional<QString> clearError;
  int clears = 0;

 private:
  static ResultTask<QString, Unit> unused() {
    return ResultTask<QString, Unit>(
        []() -> QCoro::Task<Result<QString, Unit>> { co_return Left{QStringLiteral("unused")}; });
  }
};

/// A log repository whose stream and clear answer the test drives.
class FakeLogRepository final : public LogRepository {
 public:
  ResultTask<LogFailure, Unit> init() override { return answer(std::nullopt); }
  Stream<LogsResult> watchLogs() override {
    ++watches;
    return events.stream();
  }
  ResultTask<LogFailure, Unit> clearLogs() override {
    ++clears;
    return answer(clearFailure);
  }

  StreamController<LogsResult> events = StreamController<LogsResult>::unbuffered();
  std::optional<LogFailure> clearFailure;
  int watches = 0;
  int clears = 0;

 private:
  static ResultTask<LogFailure, Unit> answer(std::optional<LogFailure> failure) {
    return ResultTask<LogFailure, Unit>([failure]() -> QCoro::Task<Result<LogFailure, Unit>> {
      if (failure) co_return Left{*failure};
      co_return Right{Unit{}};
    });
  }
};

}  // namespace velmorin::log_test
