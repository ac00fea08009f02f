#pragma once

#include "core/logger/layer_loggers.h"
#include "singbox/service/singbox_service.h"

#include <functional>
#include <memory>

namespace velmorin {

class SingboxNativeLibrary;
class WorkerPool;

/// SingboxService over the engine library.
///
/// Blocking engine calls run on a worker pool of its own (threads created by the first task);
/// a submitted job carries copies of plain values only and uses the worker's own bindings
/// (SingboxBindings::current()). Everything else runs on the UI thread: the ports, the streams,
/// the log window, and the command-client starts and stops, which go through `uiBindings`.
///
/// Command streams: statistics (port "stats", command 1) and groups ("groups", 5) are shared
/// while they have listeners; every active-groups stream ("active groups", 13) has its own port.
/// The command client starts synchronously in the watch call and stops, with its port closed,
/// when the stream's last listener leaves. A message beginning "error:" becomes an error event
/// carrying the rest of the text; the stream goes on.
class FFISingboxService final : public SingboxService, public InfraLogger {
 public:
  /// The bindings used on the UI thread (the command-client calls).
  using UiBindings = std::function<SingboxNativeLibrary&()>;

  explicit FFISingboxService(UiBindings uiBindings = {});
  ~FFISingboxService() override;
  FFISingboxService(const FFISingboxService&) = delete;
  FFISingboxService& operator=(const FFISingboxService&) = delete;

  QCoro::Task<> init() override;
  ResultTask<QString, Unit> setup(const Directories& directories, bool debug) override;
  ResultTask<QString, Unit> changeOptions(const QString& optionsJson) override;
  ResultTask<QString, QString> generateFullConfigByPath(const QString& path) override;
  ResultTask<QString, Unit> start(const QString& configPath, bool disableMemoryLimit) override;
  ResultTask<QString, Unit> stop() override;
  Stream<SingboxStatus> watchStatus() override;
  Stream<SingboxStats> watchStats() override;
  Stream<QList<SingboxOutboundGroup>> watchGroups() override;
  Stream<QList<SingboxOutboundGroup>> watchActiveGroups() override;
  ResultTask<QString, Unit> selectOutbound(const QString& groupTag,
                                           const QString& outboundTag) override;
  ResultTask<QString, Unit> urlTest(const QString& groupTag) override;
  Stream<QStringList> watchLogs(const QString& path) override;
  ResultTask<QString, Unit> clearLogs() override;

 private:
  struct Fields;

  using EngineCall = std::function<QString(SingboxNativeLibrary&)>;
  /// A task that runs `call` on a worker with the worker's bindings; an empty answer is success.
  ResultTask<QString, Unit> workerCall(EngineCall call) const;

  std::shared_ptr<Fields> fields_;
  std::shared_ptr<WorkerPool> pool_;
};

}  // namespace velmorin
