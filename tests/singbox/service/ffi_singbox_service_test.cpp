// The engine service against the stand-in engine. Command-client calls made on the UI thread go
// through recording bindings; worker calls use the workers' own bindings.
#include "singbox/service/ffi_singbox_service.h"
#include "support/engine_library.h"

#include "singbox/model/singbox_format_error.h"
#include "singbox/service/engine_test_support.h"
#include "singbox/service/service_test_support.h"
#include "singbox/service/singbox_service_provider.h"
#include "support/wait.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velmorin {
namespace {

using testing::await;
using testing::CommandCall;
using testing::LogRecorder;
using testing::RecordingBindings;

constexpr char kFailSwitch[] = "VELMORIN_ENGINE_FAIL";
const QString kStatsMessage = QStringLiteral(
    R"({"connections-in":1,"connections-out":2,"uplink":3,"downlink":4,"uplink-total":5,"downlink-total":6})");
const QString kGroupsMessage = QStringLiteral(
    R"([{"tag":"select","type":"selector","selected":"de","items":[{"tag":"de","type":"vless","url-test-delay":12}]}])");

QString describe(const SingboxStats& stats) { return stats.toString(); }
QString describe(const SingboxStatus& status) { return status.toString(); }
QString describe(const QStringList& lines) { return lines.join(u'/'); }
QString describe(const QList<SingboxOutboundGroup>& groups) {
  QStringList parts;
  for (const auto& g : groups) parts.append(g.toString());
  return parts.join(u',');
}
QString describe(const AnyError& error) {
  if (const auto* e = error.as<SingboxCommandError>()) return "command error " + e->text();
  if (error.as<SingboxFormatError>()) return QStringLiteral("format error");
  return "error " + error.toString();
}

/// Every event of a stream as a line: "data ...", "error ..." or "done".
template <typename T>
StreamSubscription record(const Stream<T>& stream, QStringList& events) {
  return stream.listen(
      [&events](const T& v) { events.append("data " + describe(v)); },
      [&events](const AnyError& e, const StackTrace&) { events.append(describe(e)); },
      [&events] { events.append(QStringLiteral("done")); });
}

bool waitForCount(const QStringList& events, qsizetype count) {
  return test::waitUntil([&] { return events.size() >= count; });
}

/// Lets queued port deliveries reach their ports.
void deliverQueued() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SingboxBindings::setLibraryPath(testing::standInEnginePath());
    bindings_ = std::make_unique<RecordingBindings>();
    service_ = std::make_unique<FFISingboxService>(
        [b = bindings_.get()]() -> SingboxNativeLibrary& { return b->library(); });
  }
  void TearDown() override {
    qunsetenv(kFailSwitch);
    service_.reset();
    SingboxBindings::setLibraryPath({});
  }

  std::unique_ptr<RecordingBindings> bindings_;
  std::unique_ptr<FFISingboxService> service_;
  LogRecorder log_;
};

const QString kStatsFixtureTexts = describe(SingboxStats(1, 2, 3, 4, 5, 6));

// ---- command streams ------------------------------------------------------------------------

struct CommandCase {
  qint32 command;
  QString validMessage;
  QString errorLogLine;    // for "error:word"
  QString refusedLogLine;  // before the engine's answer
};

class SingboxServiceCommands : public ServiceFixture {
 protected:
  template <typename T>
  void expectMessagesBecomeEvents(const CommandCase& c, Stream<T> (FFISingboxService::*watch)()) {
    const Stream<T> stream = (service_.get()->*watch)();
    const qint64 port = RecordingBindings::lastPort(c.command);
    // Held by the port until the first listener comes.
    RecordingBindings::post(port, QStringLiteral("error:word"));
    deliverQueued();
    QStringList events;
    auto sub = record(stream, events);
    for (const QString& text : {c.validMessage, QStringLiteral("not json"), c.validMessage}) {
      RecordingBindings::post(port, text);
    }
    ASSERT_TRUE(waitForCount(events, 4));
    const QString data = events[1];
    EXPECT_TRUE(data.startsWith("data ")) << data.toStdString();
    EXPECT_EQ(events, (QStringList{"command error word", data, "format error", data}));
    EXPECT_TRUE(log_.lines().contains(c.errorLogLine)) << log_.lines().join('\n').toStdString();
  }

  template <typename T>
  void expectRefusedStartCachesNothing(const CommandCase& c,
                                       Stream<T> (FFISingboxService::*watch)()) {
    const QString answer =
        QStringLiteral("error: startCommandClient failed (forced by VELMORIN_ENGINE_FAIL)");
    qputenv(kFailSwitch, "startCommandClient");
    try {
      (void)(service_.get()->*watch)();
      ADD_FAILURE() << "a refused command client is thrown";
    } catch (const SingboxCommandError& e) {
      EXPECT_EQ(e.text(), answer);
    }
    const qint64 refusedPort = RecordingBindings::lastPort(c.command);
    EXPECT_FALSE(RecordingBindings::isOpen(refusedPort)) << "the port is closed";
    EXPECT_TRUE(log_.lines().contains(c.refusedLogLine + answer))
        << log_.lines().join('\n').toStdString();

    qunsetenv(kFailSwitch);
    const int starts = RecordingBindings::count(true, c.command);
    (void)(service_.get()->*watch)();
    EXPECT_EQ(RecordingBindings::count(true, c.command), starts + 1) << "nothing was cached";
    EXPECT_TRUE(RecordingBindings::isOpen(RecordingBindings::lastPort(c.command)));
  }
};

const CommandCase kStats{
    1, kStatsMessage, "FFISingboxService|Error|[service stats client] error received: error:word",
    "FFISingboxService|Error|error starting status command: "};
const CommandCase kGroups{5, kGroupsMessage,
                          "FFISingboxService.watchGroups|Error|error received: error:word",
                          "FFISingboxService.watchGroups|Error|error starting group command: "};
const CommandCase kActiveGroups{13, kGroupsMessage,
                                "FFISingboxService.[ActiveGroupsClient]|Error|error:word",
                                "FFISingboxService.[ActiveGroupsClient]|Error|error starting: "};

/// Runs `check(case, watch)` for the statistics, groups and active-groups streams.
template <typename Check>
void forEachCommandStream(Check check) {
  {
    SCOPED_TRACE("stats");
    check(kStats, &FFISingboxService::watchStats);
  }
  {
    SCOPED_TRACE("groups");
    check(kGroups, &FFISingboxService::watchGroups);
  }
  {
    SCOPED_TRACE("active groups");
    check(kActiveGroups, &FFISingboxService::watchActiveGroups);
  }
}

TEST_F(SingboxServiceCommands, ErrorTextsAndBadMessagesAreErrorEventsAndTheStreamGoesOn) {
  forEachCommandStream(
      [this](const CommandCase& c, auto watch) { expectMessagesBecomeEvents(c, watch); });
}

TEST_F(SingboxServiceCommands, ARefusedStartIsThrownLoggedAndNotCached) {
  forEachCommandStream(
      [this](const CommandCase& c, auto watch) { expectRefusedStartCachesNothing(c, watch); });
}

TEST_F(SingboxServiceCommands, SharedStreamsStartOnceAndStopWhenTheLastListenerLeaves) {
  const Stream<SingboxStats> first = service_->watchStats();
  const Stream<SingboxStats> second = service_->watchStats();
  ASSERT_EQ(RecordingBindings::count(true, 1), 1);
  const qint64 port = RecordingBindings::lastPort(1);

  QStringList a, b;
  auto subA = record(first, a);
  auto subB = record(second, b);
  RecordingBindings::post(port, kStatsMessage);
  ASSERT_TRUE(waitForCount(a, 1) && waitForCount(b, 1)) << "one stream, two listeners";
  EXPECT_EQ(a, QStringList{"data " + kStatsFixtureTexts});

  subA.cancel();
  EXPECT_EQ(RecordingBindings::count(false, 1), 0);
  subB.cancel();
  ASSERT_EQ(RecordingBindings::count(false, 1), 1);
  EXPECT_EQ(RecordingBindings::calls().back().openPorts, std::set<qint64>{port})
      << "statistics stop their command client before closing the port";
  EXPECT_FALSE(RecordingBindings::isOpen(port));
  EXPECT_TRUE(log_.lines().contains("FFISingboxService|Debug|stopping stats command client"));

  QStringList c;
  auto subC = record(service_->watchStats(), c);
  EXPECT_EQ(RecordingBindings::count(true, 1), 2) << "a third call starts the command again";
  EXPECT_NE(RecordingBindings::lastPort(1), port);
  EXPECT_TRUE(RecordingBindings::isOpen(RecordingBindings::lastPort(1)));

  // Groups close their port before stopping the command client.
  QStringList g;
  auto subG = record(service_->watchGroups(), g);
  (void)service_->watchGroups();
  ASSERT_EQ(RecordingBindings::count(true, 5), 1);
  const qint64 groupsPort = RecordingBindings::lastPort(5);
  subG.cancel();
  ASSERT_EQ(RecordingBindings::count(false, 5), 1);
  EXPECT_TRUE(RecordingBindings::calls().back().openPorts.empty());
  EXPECT_FALSE(RecordingBindings::isOpen(groupsPort));
  EXPECT_TRUE(log_.lines().contains("FFISingboxService.watchGroups|Debug|stopping"));
  (void)service_->watchGroups();
  EXPECT_EQ(RecordingBindings::count(true, 5), 2);
}

TEST_F(SingboxServiceCommands, EveryActiveGroupsCallHasItsOwnPortAndCommandClient) {
  QStringList a, b;
  auto subA = record(service_->watchActiveGroups(), a);
  const qint64 portA = RecordingBindings::lastPort(13);
  auto subB = record(service_->watchActiveGroups(), b);
  const qint64 portB = RecordingBindings::lastPort(13);
  ASSERT_EQ(RecordingBindings::count(true, 13), 2);
  ASSERT_NE(portA, portB);

  RecordingBindings::post(portB, kGroupsMessage);
  ASSERT_TRUE(waitForCount(b, 1));
  EXPECT_TRUE(a.isEmpty());

  subA.cancel();
  ASSERT_EQ(RecordingBindings::count(false, 13), 1);
  EXPECT_EQ(RecordingBindings::calls().back().openPorts, std::set<qint64>{portB})
      << "the engine is asked to end only the subscription whose port is closed";
  subB.cancel();
  ASSERT_EQ(RecordingBindings::count(false, 13), 2);
  EXPECT_TRUE(RecordingBindings::calls().back().openPorts.empty());
  EXPECT_EQ(log_.lines().count("FFISingboxService.[ActiveGroupsClient]|Debug|stopping"), 2);
}

// ---- status ---------------------------------------------------------------------------------

class SingboxServiceStatus : public ServiceFixture {
 protected:
  /// The number the next opened port gets: the registry numbers ports in the order they open.
  static qint64 nextPortNumber() { return ReceivePort(QStringLiteral("probe")).number() + 1; }
};

TEST_F(SingboxServiceStatus, SetupAndWatchStatusNeedInitAndASecondInitChangesNothing) {
  QTemporaryDir dir;
  const Directories dirs{QDir(dir.path()), QDir(dir.path()), QDir(dir.path())};
  EXPECT_THROW((void)service_->setup(dirs, false), SingboxServiceNotInitializedError);
  EXPECT_THROW((void)service_->watchStatus(), SingboxServiceNotInitializedError);

  const qint64 statusPort = nextPortNumber();
  await(service_->init());
  EXPECT_THROW(await(service_->init()), SingboxServiceAlreadyInitializedError);
  EXPECT_EQ(log_.lines().count("FFISingboxService|Debug|initializing"), 2);

  QStringList events;
  auto sub = record(service_->watchStatus(), events);
  RecordingBindings::post(statusPort, QStringLiteral(R"({"status":"Started"})"));
  ASSERT_TRUE(waitForCount(events, 2)) << "the first port still feeds the stream";
  EXPECT_EQ(events.last(), "data " + SingboxStatus::started().toString());
}

TEST_F(SingboxServiceStatus, EveryListenerFirstGetsTheLatestStatusOrError) {
  const qint64 port = nextPortNumber();
  await(service_->init());
  // Posted before anybody listens: held, then handed on in order after the seed.
  RecordingBindings::post(port, QStringLiteral(R"({"status":"Starting"})"));
  deliverQueued();

  const QString stopped = "data " + SingboxStatus::stopped().toString();
  const QString starting = "data " + SingboxStatus::starting().toString();
  const QString started = "data " + SingboxStatus::started().toString();
  QStringList early;
  auto earlySub = record(service_->watchStatus(), early);
  EXPECT_EQ(early, (QStringList{stopped, starting}));

  RecordingBindings::post(port, QStringLiteral(R"({"status":"Exploded"})"));
  ASSERT_TRUE(waitForCount(early, 3));
  EXPECT_EQ(early.last(), "format error");

  QStringList late;
  auto lateSub = record(service_->watchStatus(), late);
  EXPECT_EQ(late, QStringList{"format error"}) << "a late listener gets the latest error";

  RecordingBindings::post(port, QStringLiteral(R"({"status":"Started"})"));
  ASSERT_TRUE(waitForCount(late, 2));
  EXPECT_EQ(early.last(), started) << "the stream goes on after an error";

  earlySub.cancel();
  lateSub.cancel();
  RecordingBindings::post(port, QStringLiteral(R"({"status":"Stopping"})"));
  deliverQueued();
  QStringList later;
  auto laterSub = record(service_->watchStatus(), later);
  EXPECT_EQ(later, QStringList{"data " + SingboxStatus::stopping().toString()})
      << "the port stays followed while nobody listens";
}

// ---- engine log -----------------------------------------------------------------------------

class SingboxServiceLogs : public ServiceFixture {};

TEST_F(SingboxServiceLogs, FirstReadThenEveryChangeAndClear) {
  QTemporaryDir dir;
  const QString path = dir.filePath("box.log");
  const auto append = [&](const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(text);
  };
  append("one\ntwo\n");

  QStringList events;
  auto sub = record(service_->watchLogs(path), events);
  ASSERT_TRUE(waitForCount(events, 1));
  EXPECT_EQ(events, QStringList{"data one/two"});

  append("three\n");
  ASSERT_TRUE(waitForCount(events, 2));
  EXPECT_EQ(events.last(), "data one/two/three");

  ASSERT_TRUE(await(service_->clearLogs().run()).isRight());
  append("four\n");
  ASSERT_TRUE(waitForCount(events, 3));
  EXPECT_EQ(events.last(), "data four");
  sub.cancel();

  // A new subscription starts from the retained lines.
  QStringList again;
  auto subAgain = record(service_->watchLogs(path), again);
  ASSERT_TRUE(waitForCount(again, 1));
  EXPECT_EQ(again, QStringList{"data four"});

  QStringList missing;
  auto subMissing = record(service_->watchLogs(dir.filePath("missing.log")), missing);
  ASSERT_TRUE(waitForCount(missing, 2));
  ASSERT_EQ(missing.size(), 2);
  EXPECT_TRUE(missing[0].startsWith("error cannot open the engine log"));
  EXPECT_EQ(missing[1], "done") << "an error of the first read ends the stream";
}

// The file is read on a worker: a read that blocks (here a pipe nobody writes to yet) leaves the
// UI thread free.
TEST_F(SingboxServiceLogs, TheFileIsReadOffTheUiThread) {
  QTemporaryDir dir;
  const QByteArray pipe = QFile::encodeName(dir.filePath("box.log"));
  ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
  std::atomic<bool> subscribed{false};
  std::atomic<bool> waitedInVain{false};
  std::atomic<bool> finished{false};
  std::thread writer([&] {
    for (int i = 0; i < 500 && !subscribed; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    waitedInVain = !subscribed;
    const int fd = ::open(pipe.constData(), O_WRONLY);  // lets the reader's open return
    // Held open until the follower is gone: no later read waits for a writer.
    for (int i = 0; i < 1000 && !finished; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (fd >= 0) ::close(fd);
  });
  QStringList events;
  auto sub = record(service_->watchLogs(QFile::decodeName(pipe)), events);
  subscribed = true;
  const bool delivered = waitForCount(events, 1);
  sub.cancel();
  finished = true;
  writer.join();
  EXPECT_FALSE(waitedInVain) << "the first read ran on the UI thread";
  ASSERT_TRUE(delivered);
  EXPECT_EQ(events, QStringList{"data "});
}

// ---- the engine through the workers ---------------------------------------------------------

class SingboxServiceEngine : public ServiceFixture {};

TEST_F(SingboxServiceEngine, SetUpStartWatchSelectTestAndStopOnWorkers) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const Directories dirs{QDir(dir.path()), QDir(dir.filePath("temp")), QDir(dir.filePath("work"))};
  QDir().mkpath(dirs.tempDir.path());
  await(service_->init());
  QStringList status;
  auto statusSub = record(service_->watchStatus(), status);

  ASSERT_TRUE(await(service_->setup(dirs, false).run()).isRight());
  EXPECT_TRUE(QFile::exists(dirs.workingDir.filePath("box.log")));
  const QString options =
      QStringLiteral(R"({"mixed-port":%1,"local-dns-port":%2,"block-ads":false})")
          .arg(testing::freePort())
          .arg(testing::freePort());
  ASSERT_TRUE(await(service_->changeOptions(options).run()).isRight());
  const auto refusedOptions = await(service_->changeOptions(QStringLiteral("[1]")).run());
  ASSERT_TRUE(refusedOptions.isLeft());
  EXPECT_FALSE(refusedOptions.left().isEmpty());

  const QString minimal = dir.filePath("temp_config.json");
  {
    QFile file(minimal);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        R"({"outbounds":[{"type":"vless","tag":"de","server":"127.0.0.1","server_port":9}],"route":{"final":"de"}})");
  }
  const auto full = await(service_->generateFullConfigByPath(minimal).run());
  ASSERT_TRUE(full.isRight());
  EXPECT_TRUE(full.right().contains(R"("select")"));
  const auto unreadable =
      await(service_->generateFullConfigByPath(dir.filePath("missing.json")).run());
  ASSERT_TRUE(unreadable.isLeft());
  EXPECT_FALSE(unreadable.left().startsWith("error")) << "its first \"error\" is removed";

  qputenv(kFailSwitch, "start");
  const auto refused = await(service_->start(minimal, false).run());
  ASSERT_TRUE(refused.isLeft());
  EXPECT_EQ(refused.left(), "error: start failed (forced by VELMORIN_ENGINE_FAIL)");
  qunsetenv(kFailSwitch);

  const ResultTask<QString, Unit> start = service_->start(minimal, false);
  EXPECT_TRUE(log_.lines().contains("FFISingboxService|Debug|starting, memory limit: [true]"));
  ASSERT_TRUE(await(start.run()).isRight());
  ASSERT_TRUE(waitForCount(status, 3));
  EXPECT_EQ(status, (QStringList{"data " + SingboxStatus::stopped().toString(),
                                 "data " + SingboxStatus::starting().toString(),
                                 "data " + SingboxStatus::started().toString()}));

  QStringList stats, groups;
  auto statsSub = record(service_->watchStats(), stats);
  auto groupsSub = record(service_->watchGroups(), groups);
  ASSERT_TRUE(waitForCount(stats, 1) && waitForCount(groups, 1));
  EXPECT_TRUE(stats[0].startsWith("data SingboxStats(")) << stats[0].toStdString();
  EXPECT_TRUE(groups[0].contains("tag: select")) << groups[0].toStdString();

  EXPECT_TRUE(await(service_->selectOutbound("select", "de").run()).isRight());
  EXPECT_TRUE(await(service_->selectOutbound("select", "nowhere").run()).isLeft());
  EXPECT_TRUE(await(service_->urlTest("select").run()).isRight());

  statsSub.cancel();
  groupsSub.cancel();
  ASSERT_TRUE(await(service_->stop().run()).isRight());
  ASSERT_TRUE(waitForCount(status, 5));
  EXPECT_EQ(status.mid(3), (QStringList{"data " + SingboxStatus::stopping().toString(),
                                        "data " + SingboxStatus::stopped().toString()}));
}

TEST_F(SingboxServiceEngine, AnExceptionOnTheWorkerFailsTheRun) {
  // A fresh service has fresh workers, which open the library from this path.
  SingboxBindings::setLibraryPath(
      QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("missing-core.so"));
  FFISingboxService service;
  EXPECT_THROW(await(service.stop().run()), EngineLibraryLoadError);
}

TEST(SingboxServiceProvider, KeepsOneServiceAndRoutesTheBindingsLogToTheLoggers) {
  LogRecorder log;
  ProviderContainer container;
  const auto service = container.read(singboxServiceProvider);
  ASSERT_NE(dynamic_cast<FFISingboxService*>(service.get()), nullptr);
  EXPECT_EQ(container.read(singboxServiceProvider), service);

  const QString path = testing::standInEnginePath();
  SingboxBindings::setLibraryPath(path);
  EXPECT_TRUE(await(service->stop().run()).isRight());
  SingboxBindings::setLibraryPath({});
  SingboxBindings::setLogSink({});
  EXPECT_TRUE(log.lines().contains(
      QStringLiteral("FFISingboxService|Debug|singbox native libs path: \"%1\"").arg(path)));
}

}  // namespace
}  // namespace velmorin
