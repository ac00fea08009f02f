#include "singbox/service/ffi_singbox_service.h"

#include "core/async/fire_and_forget.h"
#include "core/async/serial_queue.h"
#include "core/async/worker_pool.h"
#include "core/logger/logger.h"
#include "singbox/service/engine_log_window.h"
#include "singbox/service/native_port.h"
#include "singbox/service/singbox_native_library.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <functional>

#include <map>
#include <optional>

namespace velmorin {

// Named, not anonymous: Fields holds them, and GCC warns when a class with linkage holds a
// member of an anonymous type (-Wsubobject-linkage).
namespace ffi_singbox_service_parts {

/// Disconnects an object of the UI thread and deletes it once control is back in the event
/// loop: it may be the sender of the signal being handled.
struct DisconnectAndDeleteLater {
  void operator()(QObject* object) const {
    object->disconnect();
    object->deleteLater();
  }
};

/// Closes a port at once (the engine's posts to it fail from now on) and deletes it later.
struct ClosePort {
  void operator()(ReceivePort* port) const {
    port->close();
    DisconnectAndDeleteLater()(port);
  }
};

using OwnedPort = std::unique_ptr<ReceivePort, ClosePort>;

}  // namespace ffi_singbox_service_parts

namespace {

using namespace ffi_singbox_service_parts;

constexpr qint32 kStatsCommand = 1;
constexpr qint32 kGroupsCommand = 5;
constexpr qint32 kActiveGroupsCommand = 13;
constexpr QLatin1StringView kErrorMessagePrefix("error:");

/// How one command stream names its port and logs.
struct CommandSpec {
  QString portName;
  qint32 command;
  const Logger* logger;
  QString refusedPrefix;        // logged before the answer of a refused start
  QString errorReceivedPrefix;  // logged before a message beginning "error:"
};

QCoro::Task<QString> answerOnWorker(std::shared_ptr<WorkerPool> pool,
                                    std::function<QString(SingboxNativeLibrary&)> call) {
  // Only the call and its copied values go to the worker, which uses its own bindings. Named
  // on purpose: GCC 12 destroys a lambda temporary in a co_await expression twice.
  auto job = [call = std::move(call)] { return call(SingboxBindings::current()); };
  QCoro::Task<QString> answer = pool->run(std::move(job));
  co_return co_await std::move(answer);
}

template <typename R>
QCoro::Task<R> readAnswerOnWorker(std::shared_ptr<WorkerPool> pool,
                                  std::function<QString(SingboxNativeLibrary&)> call,
                                  R (*read)(const QString&)) {
  const QString answer = co_await answerOnWorker(std::move(pool), std::move(call));
  co_return read(answer);
}

template <typename R>
QCoro::Task<R> ready(R value) {
  co_return value;
}

}  // namespace

struct FFISingboxService::Fields : std::enable_shared_from_this<Fields> {
  struct LogFollow {
    StreamController<QStringList> out;
    std::unique_ptr<QFileSystemWatcher, DisconnectAndDeleteLater> watcher;
  };

  UiBindings uiBindings;
  const Logger* log = nullptr;
  const Logger* groupsLog = nullptr;
  const Logger* activeGroupsLog = nullptr;

  OwnedPort statusReceiver;
  std::optional<StreamController<SingboxStatus>> status;
  bool statusConnected = false;    // the status stream has had its first listener
  QStringList heldStatusMessages;  // messages that came before that

  std::optional<Stream<SingboxStats>> statsStream;
  std::optional<Stream<QList<SingboxOutboundGroup>>> groupsStream;
  std::map<qint64, OwnedPort> commandPorts;  // by port number

  EngineLogWindow logWindow;
  std::map<quint64, LogFollow> logFollows;
  quint64 nextLogFollow = 0;
  SerialQueue logReads;  // one read of the log at a time, in the order asked
  std::shared_ptr<WorkerPool> logReader = std::make_shared<WorkerPool>(1);

  void openStatus();
  void deliverStatus(const QString& text);

  template <typename T, typename Decode>
  Stream<T> openCommandStream(const CommandSpec& spec, Decode decode,
                              std::function<void(Fields&, qint64 port)> leave);
  void closeCommandPort(qint64 number) { commandPorts.erase(number); }
  /// Stops command client `command` on the UI thread; answers the engine's error text, or the
  /// text of what the call threw, and "" when it stopped.
  QString stopCommandClient(qint32 command);

  void startLogFollow(quint64 id, const QString& path);
  /// Reads what was appended to the log on the log reader's worker, in turn, and hands the
  /// retained lines to follower `id`: the first read of a follower, or one for a change event.
  static QCoro::Task<> readLogFor(std::weak_ptr<Fields> weak, quint64 id, QString path, bool first);
};

void FFISingboxService::Fields::openStatus() {
  statusReceiver.reset(new ReceivePort(QStringLiteral("service status receiver")));
  status.emplace(StreamController<SingboxStatus>::behavior(SingboxStatus::stopped()));
  const std::weak_ptr<Fields> weak = weak_from_this();
  QObject::connect(statusReceiver.get(), &ReceivePort::messageReceived, statusReceiver.get(),
                   [weak](const QString& text) {
                     if (auto self = weak.lock()) self->deliverStatus(text);
                   });
  // The port is followed from the first listener on, for the rest of the run; what came before
  // is handed on in order then, after the replayed seed.
  status->setOnListen([weak] {
    auto self = weak.lock();
    if (!self || self->statusConnected) return;
    self->statusConnected = true;
    for (const QString& text : std::exchange(self->heldStatusMessages, {}))
      self->deliverStatus(text);
  });
}

void FFISingboxService::Fields::deliverStatus(const QString& text) {
  if (!statusConnected) {
    heldStatusMessages.append(text);
    return;
  }
  try {
    status->add(SingboxStatus::fromEventText(text));
  } catch (...) {
    status->addError(AnyError::current());
  }
}

template <typename T, typename Decode>
Stream<T> FFISingboxService::Fields::openCommandStream(
    const CommandSpec& spec, Decode decode, std::function<void(Fields&, qint64 port)> leave) {
  OwnedPort port(new ReceivePort(spec.portName));
  const qint64 number = port->number();
  StreamController<T> controller;  // holds messages until the first listener
  QObject::connect(port.get(), &ReceivePort::messageReceived, port.get(),
                   [controller, decode, logger = spec.logger,
                    errorPrefix = spec.errorReceivedPrefix](const QString& text) mutable {
                     if (text.startsWith(kErrorMessagePrefix)) {
                       logger->error(errorPrefix + text);
                       controller.addError(
                           AnyError::of(SingboxCommandError(text.mid(kErrorMessagePrefix.size()))));
                       return;
                     }
                     try {
                       controller.add(decode(text));
                     } catch (...) {
                       controller.addError(AnyError::current());
                     }
                   });
  controller.setOnCancel([weak = weak_from_this(), number, leave = std::move(leave)] {
    if (auto self = weak.lock()) leave(*self, number);
  });

  const QString answer = uiBindings().startCommandClient(spec.command, number);
  if (!answer.isEmpty()) {
    spec.logger->error(spec.refusedPrefix + answer);
    throw SingboxCommandError(answer);  // the port closes as it goes
  }
  commandPorts.emplace(number, std::move(port));
  return controller.stream();
}

QString FFISingboxService::Fields::stopCommandClient(qint32 command) {
  try {
    return uiBindings().stopCommandClient(command);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
}

void FFISingboxService::Fields::startLogFollow(quint64 id, const QString& path) {
  const auto follow = logFollows.find(id);
  if (follow == logFollows.end()) return;
  // Watched from the start: change events wait for the first read to finish.
  follow->second.watcher.reset(new QFileSystemWatcher(QStringList{path}));
  QObject::connect(
      follow->second.watcher.get(), &QFileSystemWatcher::fileChanged, follow->second.watcher.get(),
      [weak = weak_from_this(), id, path] { fireAndForget(readLogFor(weak, id, path, false)); });
  fireAndForget(readLogFor(weak_from_this(), id, path, true));
}

QCoro::Task<> FFISingboxService::Fields::readLogFor(std::weak_ptr<Fields> weak, quint64 id,
                                                    QString path, bool first) {
  std::shared_ptr<Fields> self = weak.lock();
  if (!self) co_return;
  const std::shared_ptr<WorkerPool> reader = self->logReader;
  QCoro::Task<SerialQueue::Lock> waiting = self->logReads.lock();
  self.reset();
  const SerialQueue::Lock turn = co_await std::move(waiting);
  self = weak.lock();
  if (!self || !self->logFollows.contains(id)) co_return;

  // A change event of a file that still exists is a modification; a removed file has nothing
  // more to read.
  const qint64 offset = self->logWindow.readOffset();
  self.reset();
  std::function<std::optional<EngineLogWindow::Chunk>()> job =
      [path, offset, first]() -> std::optional<EngineLogWindow::Chunk> {
    if (!first && !QFileInfo::exists(path)) return std::nullopt;
    return EngineLogWindow::readChunk(path, offset);
  };
  QCoro::Task<std::optional<EngineLogWindow::Chunk>> reading = reader->run(std::move(job));
  std::optional<EngineLogWindow::Chunk> chunk;
  AnyError failure;
  try {
    chunk = co_await std::move(reading);
  } catch (...) {
    failure = AnyError::current();
  }

  self = weak.lock();
  if (!self) co_return;
  const auto follow = self->logFollows.find(id);
  if (follow == self->logFollows.end()) co_return;
  StreamController<QStringList> out = follow->second.out;
  if (failure) {
    out.addError(failure);
    if (first) {
      follow->second.watcher.reset();
      out.close();
    }
    co_return;
  }
  if (first) {
    out.add(self->logWindow.adopt(*chunk));
    co_return;
  }
  if (chunk) self->logWindow.adopt(*chunk);
  out.add(self->logWindow.lines());
}

FFISingboxService::FFISingboxService(UiBindings uiBindings)
    : fields_(std::make_shared<Fields>()), pool_(std::make_shared<WorkerPool>()) {
  fields_->uiBindings = uiBindings ? std::move(uiBindings) : UiBindings(&SingboxBindings::current);
  fields_->log = &logger();
  fields_->groupsLog = &Logger::named(logger().name() + QStringLiteral(".watchGroups"));
  fields_->activeGroupsLog =
      &Logger::named(logger().name() + QStringLiteral(".[ActiveGroupsClient]"));
}

FFISingboxService::~FFISingboxService() = default;

ResultTask<QString, Unit> FFISingboxService::workerCall(EngineCall call) const {
  return ResultTask<QString, Unit>([pool = pool_, call = std::move(call)] {
    return readAnswerOnWorker<Result<QString, Unit>>(pool, call, &readEngineAnswer);
  });
}

QCoro::Task<> FFISingboxService::init() {
  fields_->log->debug(QStringLiteral("initializing"));
  if (fields_->statusReceiver) throw SingboxServiceAlreadyInitializedError();
  fields_->openStatus();
  co_return;
}

ResultTask<QString, Unit> FFISingboxService::setup(const Directories& directories, bool debug) {
  if (!fields_->statusReceiver) throw SingboxServiceNotInitializedError();
  const qint64 statusPort = fields_->statusReceiver->number();
  const QString base = directories.baseDir.absolutePath();
  const QString working = directories.workingDir.absolutePath();
  const QString temp = directories.tempDir.absolutePath();
  return workerCall([=](SingboxNativeLibrary& box) {
    box.setupOnce(NativePortRegistry::instance().hostMessaging());
    return box.setup(base, working, temp, statusPort, debug);
  });
}

ResultTask<QString, Unit> FFISingboxService::changeOptions(const QString& optionsJson) {
  return workerCall(
      [=](SingboxNativeLibrary& box) { return box.changeConfigOptions(optionsJson); });
}

ResultTask<QString, QString> FFISingboxService::generateFullConfigByPath(const QString& path) {
  return ResultTask<QString, QString>([pool = pool_, path] {
    return readAnswerOnWorker<Result<QString, QString>>(
        pool, [path](SingboxNativeLibrary& box) { return box.generateConfig(path); },
        &readGeneratedConfigAnswer);
  });
}

ResultTask<QString, Unit> FFISingboxService::start(const QString& configPath,
                                                   bool disableMemoryLimit) {
  fields_->log->debug(
      QStringLiteral("starting, memory limit: [%1]")
          .arg(disableMemoryLimit ? QLatin1String("false") : QLatin1String("true")));
  return workerCall(
      [=](SingboxNativeLibrary& box) { return box.start(configPath, disableMemoryLimit); });
}

ResultTask<QString, Unit> FFISingboxService::stop() {
  return workerCall([](SingboxNativeLibrary& box) { return box.stop(); });
}

ResultTask<QString, Unit> FFISingboxService::selectOutbound(const QString& groupTag,
                                                            const QString& outboundTag) {
  return workerCall(
      [=](SingboxNativeLibrary& box) { return box.selectOutbound(groupTag, outboundTag); });
}

ResultTask<QString, Unit> FFISingboxService::urlTest(const QString& groupTag) {
  return workerCall([=](SingboxNativeLibrary& box) { return box.urlTest(groupTag); });
}

Stream<SingboxStatus> FFISingboxService::watchStatus() {
  if (!fields_->status) throw SingboxServiceNotInitializedError();
  return fields_->status->stream();
}

Stream<SingboxStats> FFISingboxService::watchStats() {
  if (fields_->statsStream) return *fields_->statsStream;
  const CommandSpec spec{QStringLiteral("stats"), kStatsCommand, fields_->log,
                         QStringLiteral("error starting status command: "),
                         QStringLiteral("[service stats client] error received: ")};
  fields_->statsStream = fields_->openCommandStream<SingboxStats>(
      spec, &SingboxStats::fromJsonText, [](Fields& self, qint64 port) {
        self.log->debug(QStringLiteral("stopping stats command client"));
        if (const QString answer = self.stopCommandClient(kStatsCommand); !answer.isEmpty()) {
          self.log->error(QStringLiteral("error stopping stats client"),
                          AnyError::of(SingboxCommandError(answer)));
        }
        self.closeCommandPort(port);
        self.statsStream.reset();
      });
  return *fields_->statsStream;
}

Stream<QList<SingboxOutboundGroup>> FFISingboxService::watchGroups() {
  if (fields_->groupsStream) return *fields_->groupsStream;
  const CommandSpec spec{QStringLiteral("groups"), kGroupsCommand, fields_->groupsLog,
                         QStringLiteral("error starting group command: "),
                         QStringLiteral("error received: ")};
  fields_->groupsStream = fields_->openCommandStream<QList<SingboxOutboundGroup>>(
      spec, &SingboxOutboundGroup::listFromJsonText, [](Fields& self, qint64 port) {
        self.groupsLog->debug(QStringLiteral("stopping"));
        self.closeCommandPort(port);
        self.groupsStream.reset();
        if (const QString answer = self.stopCommandClient(kGroupsCommand); !answer.isEmpty()) {
          self.log->error(QStringLiteral("error stopping group client"),
                          AnyError::of(SingboxCommandError(answer)));
        }
      });
  return *fields_->groupsStream;
}

Stream<QList<SingboxOutboundGroup>> FFISingboxService::watchActiveGroups() {
  const CommandSpec spec{QStringLiteral("active groups"), kActiveGroupsCommand,
                         fields_->activeGroupsLog, QStringLiteral("error starting: "), QString()};
  // The port closes before the stop, so that the engine ends only this port's subscription.
  return fields_->openCommandStream<QList<SingboxOutboundGroup>>(
      spec, &SingboxOutboundGroup::listFromJsonText, [](Fields& self, qint64 port) {
        self.activeGroupsLog->debug(QStringLiteral("stopping"));
        self.closeCommandPort(port);
        if (const QString answer = self.stopCommandClient(kActiveGroupsCommand);
            !answer.isEmpty()) {
          self.activeGroupsLog->error(QStringLiteral("failed stopping: ") + answer);
        }
      });
}

Stream<QStringList> FFISingboxService::watchLogs(const QString& path) {
  auto out = StreamController<QStringList>::unbuffered();
  const quint64 id = fields_->nextLogFollow++;
  fields_->logFollows.emplace(id, Fields::LogFollow{out, nullptr});
  const std::weak_ptr<Fields> weak = fields_;
  out.setOnListen([weak, id, path] {
    if (auto self = weak.lock()) self->startLogFollow(id, path);
  });
  out.setOnCancel([weak, id] {
    if (auto self = weak.lock()) self->logFollows.erase(id);  // stops the watcher
  });
  return out.stream();
}

ResultTask<QString, Unit> FFISingboxService::clearLogs() {
  return ResultTask<QString, Unit>([weak = std::weak_ptr<Fields>(fields_)] {
    if (auto self = weak.lock()) self->logWindow.clear();
    return ready(Result<QString, Unit>(Right{Unit{}}));
  });
}

std::shared_ptr<SingboxService> SingboxService::create() {
  SingboxBindings::setLogSink(
      [](const QString& logger, const QString& message) { Logger::named(logger).debug(message); });
  return std::make_shared<FFISingboxService>();
}

}  // namespace velmorin
