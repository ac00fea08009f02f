// The stand-in engine driven through the bindings from worker threads, as the client drives it.
#include "singbox/model/singbox_status.h"
#include "singbox/service/engine_test_support.h"
#include "singbox/service/singbox_native_library.h"
#include "support/engine_library.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <ctime>
#include <set>

namespace velmorin {
namespace {

using Json = nlohmann::ordered_json;
using testing::onWorker;
using testing::PortRecorder;

// Checks how the engine library at testing::standInEnginePath() answers calls made through
// SingboxBindings. A test writes configuration files to a temporary folder, sends options as JSON
// text, then asks the engine to generate or run a file by its path; the calls run on a small
// thread pool and their text comes back to the test thread. An empty text means the call was
// accepted, while the progress of a run arrives separately at status_, whose port number setup()
// hands over. Status messages add up over a test, so later waits count the earlier ones too.
class EngineStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    SingboxBindings::setLibraryPath(testing::standInEnginePath());
    pool_.setMaxThreadCount(2);
    ASSERT_TRUE(dir_.isValid());
    for (const char* sub : {"base", "work", "temp"}) QDir(dir_.path()).mkpath(sub);
    // Repeated setupOnce calls are fine.
    for (int i = 0; i < 2; ++i) {
      // setupOnce has no answer to pass on, so the lambda returns an empty text to fit call().
      call([](SingboxNativeLibrary& b) {
        b.setupOnce(NativePortRegistry::instance().hostMessaging());
        return QString();
      });
    }
    ASSERT_EQ(setup(), "");
  }
  void TearDown() override {
    // This goes first: with a test's failure switch still set, the reset and the stop below could
    // be made to fail as well.
    qunsetenv("VELMORIN_ENGINE_FAIL");
    // The options live in the engine, not in the fixture, so an empty object keeps this test's
    // values from reaching the next one.
    call([](SingboxNativeLibrary& b) { return b.changeConfigOptions(QStringLiteral("{}")); });
    // Tests that start nothing come through here too, so stopping an idle engine must also answer
    // an empty text.
    EXPECT_EQ(call([](SingboxNativeLibrary& b) { return b.stop(); }), "");
  }

  template <typename Fn>
  QString call(Fn fn) {
    // current() is looked up inside the task, so both the lookup and the call happen on the worker
    // thread.
    return onWorker(pool_, [fn] { return fn(SingboxBindings::current()); });
  }
  QString setup() {
    const QString base = path("base"), work = path("work"), temp = path("temp");
    const qint64 port = status_.number();
    return call([=](SingboxNativeLibrary& b) { return b.setup(base, work, temp, port, false); });
  }
  QString path(const QString& name) const { return QDir(dir_.path()).absoluteFilePath(name); }
  // Answers the absolute path. The file is closed when it goes out of scope, so its bytes are on
  // disk before the caller passes the path on.
  QString write(const QString& name, const Json& json) {
    QFile file(path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(json.dump()));
    return file.fileName();
  }
  // Each call replaces the whole set of options: a key left out goes back to its default instead
  // of keeping its last value.
  QString options(const Json& json) {
    const QString text = QString::fromStdString(json.dump());
    return call([=](SingboxNativeLibrary& b) { return b.changeConfigOptions(text); });
  }
  QString generate(const QString& file) {
    return call([=](SingboxNativeLibrary& b) { return b.generateConfig(file); });
  }
  // An empty answer only means that the start was accepted. A run that fails afterwards says so
  // through status_.
  QString start(const QString& file) {
    return call([=](SingboxNativeLibrary& b) { return b.start(file, false); });
  }
  QList<SingboxStatus> statuses() const {
    QList<SingboxStatus> out;
    for (const QString& text : status_.texts()) out.append(SingboxStatus::fromEventText(text));
    return out;
  }
  /// Waits for the status port to show `count` messages and answers the last one.
  SingboxStatus waitForStatus(int count) {
    EXPECT_TRUE(status_.waitFor([&](const QStringList& t) { return t.size() >= count; }));
    // Picks message number `count` even if more have arrived. After a timeout the fallback is a
    // plain stopped status, so the failed expectation above is what shows that the message is
    // missing.
    return statuses().value(count - 1, SingboxStatus::stopped());
  }

  QThreadPool pool_;
  QTemporaryDir dir_;
  PortRecorder status_{QStringLiteral("service status receiver")};
};

// It has no inbounds, so the listening ports of a generated configuration come from the options.
const Json kMinimal = Json::parse(R"({
  "log": {"level": "warn"},
  "outbounds": [{"type": "vless", "tag": "de", "server": "127.0.0.1", "server_port": 9}],
  "route": {"final": "de"}})");

TEST_F(EngineStandIn, SetupWritesTheEngineLogInItsLineFormat) {
  ASSERT_EQ(options({{"log-level", "info"}}), "");
  // A zone east of UTC by a part of an hour (POSIX writes the offset west of UTC).
  const QByteArray zone = qgetenv("TZ");
  qputenv("TZ", "VLM-5:45");
  // The C library picks up a changed TZ here; the same call after the restore puts the old zone
  // back in force.
  tzset();
  ASSERT_EQ(setup(), "");
  // A null value means TZ was not set at all, which differs from set but empty, so it is removed
  // again rather than set to "".
  if (zone.isNull()) {
    qunsetenv("TZ");
  } else {
    qputenv("TZ", zone);
  }
  tzset();
  QFile log(QDir(path("work")).absoluteFilePath("box.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  const QRegularExpression format(QStringLiteral(
      R"(^[+-]\d{4} \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} (TRACE|DEBUG|INFO|WARN|ERROR|FATAL|PANIC) \S)"));
  for (const QString& line : lines)
    EXPECT_TRUE(format.match(line).hasMatch()) << line.toStdString();
  // "VLM-5:45" is 5 h 45 min ahead of UTC, hence +0545. No line logged under the earlier zone may
  // come before it.
  EXPECT_TRUE(lines.first().startsWith(QLatin1String("+0545 "))) << lines.first().toStdString();

  EXPECT_EQ(call([](SingboxNativeLibrary& b) { return b.setup({}, {}, {}, 1, false); }).isEmpty(),
            false);
}

TEST_F(EngineStandIn, OptionsAndTheFullConfiguration) {
  // Valid JSON that is not an object is refused, just as broken JSON is below.
  EXPECT_NE(options(Json::parse("[1]")), "");
  EXPECT_NE(
      call([](SingboxNativeLibrary& b) { return b.changeConfigOptions(QStringLiteral("{oops")); }),
      "");
  EXPECT_TRUE(generate(path("missing.json")).startsWith("error"));
  QFile bad(path("bad.json"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("{\"outbounds\": [");
  // Closed by hand because the engine reads the file while `bad` is still in scope.
  bad.close();
  EXPECT_TRUE(generate(bad.fileName()).startsWith("error"));

  ASSERT_EQ(options({{"region", "ru"},
                     {"block-ads", true},
                     {"bypass-lan", true},
                     {"enable-tun", true},
                     {"mixed-port", 23456},
                     {"local-dns-port", 23457}}),
            "");
  const auto answer = readGeneratedConfigAnswer(generate(write("minimal.json", kMinimal)));
  ASSERT_TRUE(answer.isRight());
  const Json full = Json::parse(answer.right().toStdString());

  std::vector<std::string> outbounds;
  for (const auto& o : full["outbounds"]) outbounds.push_back(o["tag"]);
  // The "select" group comes first, then the file's own outbound, then the three that the engine
  // adds.
  EXPECT_EQ(outbounds, (std::vector<std::string>{"select", "de", "direct", "block", "dns-out"}));
  EXPECT_EQ(full["outbounds"][0]["outbounds"], Json::array({"de"}));
  std::vector<std::string> inbounds;
  for (const auto& i : full["inbounds"]) inbounds.push_back(i["type"]);
  EXPECT_EQ(inbounds, (std::vector<std::string>{"tun", "mixed", "direct"}));
  // Index 1, because the tun inbound takes the first place while enable-tun is on.
  EXPECT_EQ(full["inbounds"][1]["listen_port"], 23456);
  EXPECT_EQ(full["inbounds"][1]["listen"], "127.0.0.1");
  EXPECT_TRUE(full["dns"]["servers"].is_array());
  // The file asked for "de"; the generated route goes to the group instead.
  EXPECT_EQ(full["route"]["final"], "select");
  std::set<std::string> files;
  for (const auto& r : full["route"]["rule_set"]) {
    EXPECT_EQ(r["type"], "remote");
    EXPECT_EQ(r["format"], "binary");
    const std::string url = r["url"];
    // Keeps what follows the last slash, so a URL ending in "/geoip-ru.srs" gives "geoip-ru.srs"
    // and the host and folders do not matter.
    files.insert(url.substr(url.rfind('/') + 1));
  }
  EXPECT_EQ(files,
            (std::set<std::string>{"geosite-category-ads-all.srs", "geoip-private.srs",
                                   "geosite-private.srs", "geoip-ru.srs", "geosite-ru.srs"}));

  ASSERT_EQ(options({{"region", "other"}, {"block-ads", false}, {"bypass-lan", false}}), "");
  // An error answer is not JSON, so parse would throw and fail the test.
  const Json plain = Json::parse(generate(path("minimal.json")).toStdString());
  EXPECT_TRUE(plain["route"]["rule_set"].empty());
  // enable-tun was left out of the last options, so the tun inbound is gone and mixed moves up to
  // first place.
  EXPECT_EQ(plain["inbounds"][0]["type"], "mixed");

  // The transparent port listens in the plain proxy mode only: no other mode sends traffic there.
  struct ModeCase {
    const char* mode;
    bool tun;
    bool systemProxy;
    bool transparent;
  };
  for (const ModeCase& c :
       {ModeCase{"proxy", false, false, true}, ModeCase{"system proxy", false, true, false},
        ModeCase{"vpn", true, false, false}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(
        options(
            {{"enable-tun", c.tun}, {"set-system-proxy", c.systemProxy}, {"tproxy-port", 23458}}),
        "");
    const Json moded = Json::parse(generate(path("minimal.json")).toStdString());
    bool transparent = false;
    // Searches by type, since the position of an inbound changes with the mode.
    for (const auto& i : moded["inbounds"]) transparent = transparent || i["type"] == "tproxy";
    EXPECT_EQ(transparent, c.transparent) << moded["inbounds"].dump();
  }
}

TEST_F(EngineStandIn, EnvironmentSwitchMakesChosenExportsFail) {
  qputenv("VELMORIN_ENGINE_FAIL", "generateConfig,start");
  const auto generated = readGeneratedConfigAnswer(generate(write("minimal.json", kMinimal)));
  ASSERT_TRUE(generated.isLeft());
  // The raw answer starts with "error"; the reader takes that word off, which leaves the colon in
  // front.
  EXPECT_TRUE(generated.left().startsWith(": generateConfig failed"));
  EXPECT_NE(start(path("minimal.json")), "");
  EXPECT_EQ(options({{"log-level", "warn"}}), "");
  // The start was refused in its answer, so no "Starting" was sent.
  EXPECT_TRUE(status_.texts().isEmpty());
}

TEST_F(EngineStandIn, RefusedStartsEndStoppedWithAnAlert) {
  // A missing file is refused in the answer and sends no status, so the count below begins at 1.
  EXPECT_NE(start(path("missing.json")), "");

  // Run as it is, an empty configuration is refused after "Starting".
  ASSERT_EQ(options({{"execute-config-as-is", true}}), "");
  ASSERT_EQ(start(write("empty.json", Json::parse(R"({"outbounds": []})"))), "");
  EXPECT_EQ(waitForStatus(1), SingboxStatus::starting());
  const SingboxStatus refused = waitForStatus(2);
  EXPECT_EQ(refused.kind(), SingboxStatus::Kind::stopped);
  EXPECT_EQ(refused.alert(), SingboxAlert::emptyConfiguration);
  EXPECT_TRUE(refused.message().has_value());

  // A mixed port that is taken.
  QTcpServer taken;
  // Port 0 lets the system choose a free port, and `taken` holds it until the test ends.
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
  // This also drops execute-config-as-is, so the file is expanded again and gets its mixed port
  // from the options.
  ASSERT_EQ(options({{"mixed-port", taken.serverPort()}}), "");
  ASSERT_EQ(start(write("minimal.json", kMinimal)), "");
  // Messages 1 and 2 belong to the refused empty configuration; this start adds 3 (starting) and 4
  // (stopped with the alert).
  const SingboxStatus busy = waitForStatus(4);
  EXPECT_EQ(busy.alert(), SingboxAlert::startService);
  EXPECT_TRUE(busy.message().value_or(QString()).contains(QString::number(taken.serverPort())));
  EXPECT_EQ(statuses()[2], SingboxStatus::starting());
}

TEST_F(EngineStandIn, ExecuteConfigAsIsRunsTheFileUnchanged) {
  const quint16 port = testing::freePort();
  Json config = kMinimal;
  config["inbounds"] = Json::array(
      {{{"type", "mixed"}, {"tag", "in"}, {"listen", "127.0.0.1"}, {"listen_port", port}}});
  const QString file = write("full.json", config);
  // The options name another port; the file's own inbound is what runs.
  ASSERT_EQ(options({{"execute-config-as-is", true}, {"mixed-port", testing::freePort()}}), "");
  ASSERT_EQ(start(file), "");
  ASSERT_EQ(waitForStatus(2), SingboxStatus::started());
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  EXPECT_TRUE(socket.waitForConnected(3000));
  // The file has no groups, so selecting answers an error.
  EXPECT_NE(call([](SingboxNativeLibrary& b) { return b.selectOutbound("select", "de"); }), "");

  // The refusal must send no status: stopping and stopped are expected as messages 3 and 4 below.
  EXPECT_NE(start(file), "") << "a second start while running is refused";
  ASSERT_EQ(call([](SingboxNativeLibrary& b) { return b.stop(); }), "");
  ASSERT_EQ(waitForStatus(4), SingboxStatus::stopped());
  EXPECT_EQ(statuses()[2], SingboxStatus::stopping());
}

}  // namespace
}  // namespace velmorin
