#include "singbox/service/singbox_native_library.h"

#include "singbox/service/engine_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>

namespace velmorin {
namespace {

using testing::onWorker;

/// Collects the bindings' log lines with the thread that wrote them.
class LogCapture {
 public:
  LogCapture() {
    SingboxBindings::setLogSink([this](const QString& logger, const QString& message) {
      QMutexLocker lock(&mutex_);
      lines_.append(logger + u'|' + message);
    });
  }
  ~LogCapture() { SingboxBindings::setLogSink({}); }
  QStringList lines() {
    QMutexLocker lock(&mutex_);
    return lines_;
  }

 private:
  QMutex mutex_;
  QStringList lines_;
};

TEST(EngineBindings, LibraryIsTakenFromTheExecutablesFolder) {
  const QString expected =
      QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("libcore.so");
  EXPECT_EQ(SingboxBindings::libraryPath(), expected);
  EXPECT_TRUE(QFileInfo::exists(expected)) << "the engine library is built next to the executable";
  EXPECT_THROW(SingboxNativeLibrary::open(QStringLiteral("libcore.so")), EngineLibraryLoadError);
}

TEST(EngineBindings, FirstCallOnEachWorkerOpensTheLibraryOnceAndLogsThePath) {
  LogCapture log;
  const QString pathLine = QStringLiteral("FFISingboxService|singbox native libs path: \"%1\"")
                               .arg(SingboxBindings::libraryPath());
  QThreadPool pool;
  pool.setMaxThreadCount(1);
  pool.setExpiryTimeout(-1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(onWorker(pool, [] { return SingboxBindings::current().stopCommandClient(1); }), "");
  }
  EXPECT_EQ(log.lines(), QStringList{pathLine});

  // Another worker thread opens it for itself.
  QThreadPool other;
  other.setMaxThreadCount(1);
  onWorker(other, [] { return SingboxBindings::current().stopCommandClient(1); });
  EXPECT_EQ(log.lines(), (QStringList{pathLine, pathLine}));
}

/// Bindings over fake exports that record what they were given.
struct FakeExports {
  static inline std::map<std::string, std::string> seen;
  static inline const char* answer = "";

  static const char* setup(const char* base, const char* working, const char* temp, int64_t port,
                           unsigned char debug) {
    seen["setup"] = std::string(base) + "|" + working + "|" + temp + "|" + std::to_string(port) +
                    "|" + std::to_string(debug);
    return answer;
  }
  static const char* start(const char* path, unsigned char memoryLimitOff) {
    seen["start"] = std::string(path) + "|" + std::to_string(memoryLimitOff);
    return answer;
  }
  static const char* generateConfig(const char* path) {
    seen["generateConfig"] = path;
    return answer;
  }
  static const char* stop() { return answer; }

  static SingboxNativeLibrary library() {
    return SingboxNativeLibrary([](const char* name) -> void* {
      const std::string n(name);
      if (n == "setup") return reinterpret_cast<void*>(&FakeExports::setup);
      if (n == "start") return reinterpret_cast<void*>(&FakeExports::start);
      if (n == "generateConfig") return reinterpret_cast<void*>(&FakeExports::generateConfig);
      if (n == "stop") return reinterpret_cast<void*>(&FakeExports::stop);
      return nullptr;
    });
  }
};

TEST(EngineBindings, ArgumentsGoOverAsTheyAre) {
  auto box = FakeExports::library();
  FakeExports::answer = "";
  box.start(QStringLiteral("/tmp/конфиг.json"), true);
  EXPECT_EQ(FakeExports::seen["start"], "/tmp/конфиг.json|1");
  box.start(QStringLiteral("/tmp/c.json"), false);
  EXPECT_EQ(FakeExports::seen["start"], "/tmp/c.json|0");
  box.setup(QStringLiteral("/b"), QStringLiteral("/w"), QStringLiteral("/t"), 1LL << 40, false);
  EXPECT_EQ(FakeExports::seen["setup"], "/b|/w|/t|1099511627776|0");
  box.setup(QStringLiteral("/b"), QStringLiteral("/w"), QStringLiteral("/t"), 7, true);
  EXPECT_EQ(FakeExports::seen["setup"], "/b|/w|/t|7|1");
}

TEST(EngineBindings, AnswersAndTheirReading) {
  auto box = FakeExports::library();
  FakeExports::answer = "error: no such file";
  const auto failed = readGeneratedConfigAnswer(box.generateConfig(QStringLiteral("/x.json")));
  ASSERT_TRUE(failed.isLeft());
  EXPECT_EQ(failed.left(), ": no such file");

  FakeExports::answer = "";
  const auto empty = readGeneratedConfigAnswer(box.generateConfig(QStringLiteral("/x.json")));
  ASSERT_TRUE(empty.isRight());
  EXPECT_EQ(empty.right(), "");
  EXPECT_TRUE(readEngineAnswer(box.stop()).isRight());

  FakeExports::answer = "{\"log\":{}} – ünïcode";
  EXPECT_EQ(readGeneratedConfigAnswer(box.generateConfig({})).right(),
            QString::fromUtf8("{\"log\":{}} – ünïcode"));

  FakeExports::answer = "listen tcp: address already in use";
  EXPECT_EQ(readEngineAnswer(box.stop()).left(), "listen tcp: address already in use");

  FakeExports::answer = "bad \xC3\x28 bytes";
  EXPECT_THROW(box.stop(), EngineAnswerDecodingError);
}

TEST(EngineBindings, MissingExportFailsNamingItAndTheOthersStillWork) {
  auto box = FakeExports::library();
  FakeExports::answer = "";
  try {
    box.urlTest(QStringLiteral("auto"));
    FAIL() << "no error";
  } catch (const EngineExportMissingError& e) {
    EXPECT_NE(std::strstr(e.what(), "\"urlTest\""), nullptr) << e.what();
  }
  EXPECT_THROW(box.urlTest(QStringLiteral("auto")), EngineExportMissingError);
  EXPECT_EQ(box.stop(), "");
}

TEST(EngineBindings, MissingLibraryFailsEveryOperationWithTheLoadError) {
  LogCapture log;
  const QString missing = QDir::temp().absoluteFilePath(QStringLiteral("no-such-dir/libcore.so"));
  SingboxBindings::setLibraryPath(missing);
  int failures = 0;
  std::thread worker([&] {
    const std::function<void(SingboxNativeLibrary&)> calls[] = {
        [](auto& b) { b.setupOnce(nullptr); },
        [](auto& b) { b.setup("/b", "/w", "/t", 1, false); },
        [](auto& b) { b.changeConfigOptions("{}"); },
        [](auto& b) { b.generateConfig("/c"); },
        [](auto& b) { b.start("/c", false); },
        [](auto& b) { b.stop(); },
        [](auto& b) { b.startCommandClient(1, 1); },
        [](auto& b) { b.stopCommandClient(1); },
        [](auto& b) { b.selectOutbound("g", "o"); },
        [](auto& b) { b.urlTest("g"); },
    };
    for (const auto& call : calls) {
      try {
        call(SingboxBindings::current());
      } catch (const EngineLibraryLoadError& e) {
        if (QString::fromUtf8(e.what()).contains(missing)) ++failures;
      }
    }
  });
  worker.join();
  SingboxBindings::setLibraryPath({});
  EXPECT_EQ(failures, 10);
  // Each call tried to open it again.
  EXPECT_EQ(log.lines().size(), 10);
}

}  // namespace
}  // namespace velmorin
