#include "features/rule_sets/data/bundled_rule_sets_service.h"

#include "features/connection/connection_test_support.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmorin {
namespace {

using test::await;
using test::FakeAssets;

QByteArray readRuleSetFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

class ConnectionRuleSets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    log = test::LogRecorder::install();
    assets = std::make_shared<FakeAssets>();
  }
  void TearDown() override { test::LogRecorder::uninstall(); }

  std::shared_ptr<BundledRuleSetsService> extracted() {
    auto service = std::make_shared<BundledRuleSetsService>(dir(), assets);
    await(service->extract());
    return service;
  }
  QString dir() const { return home.filePath(QStringLiteral("rule-sets")); }
  QString file(const QString& name) const { return dir() + QLatin1Char('/') + name; }

  QTemporaryDir home;
  std::shared_ptr<test::LogRecorder> log;
  std::shared_ptr<FakeAssets> assets;
};

TEST_F(ConnectionRuleSets, WithoutPackagedRuleSetsNothingIsMadeOrPatched) {
  assets->assets = {{"assets/core/rule_sets/readme.txt", "x"},
                    {"assets/core/Rule_Sets/geoip-ir.srs", "x"},
                    {"assets/other/geoip-ir.srs", "x"},
                    {"assets/core/rule_sets/geoip-ir.SRS", "x"}};
  const auto service = extracted();
  EXPECT_TRUE(service->isEmpty());
  EXPECT_FALSE(QFileInfo::exists(dir()));
  EXPECT_TRUE(log->contains("DEBUG BundledRuleSetsService: no bundled rule-sets in assets"));
  EXPECT_EQ(service->patchConfig(
                R"({"route":{"rule_set":[{"type":"remote","url":"http://h/geoip-ir.srs"}]}})"),
            std::nullopt);
}

TEST_F(ConnectionRuleSets, ExtractsChangedFilesOnlyAndSkipsFailures) {
  assets->assets = {{"assets/core/rule_sets/geoip-ir.srs", "IR-IP"},
                    {"assets/core/rule_sets/geosite-ir.srs", "IR-SITE"},
                    {"assets/core/rule_sets/broken.srs", "??"}};
  assets->unreadable = {"assets/core/rule_sets/broken.srs"};
  auto service = extracted();
  EXPECT_EQ(readRuleSetFile(file("geoip-ir.srs")), "IR-IP");
  EXPECT_EQ(readRuleSetFile(file("geosite-ir.srs")), "IR-SITE");
  EXPECT_FALSE(QFileInfo::exists(file("broken.srs")));
  ASSERT_EQ(service->files().size(), 2);
  EXPECT_EQ(service->files()[0].first, "geoip-ir.srs");
  EXPECT_EQ(service->files()[0].second, file("geoip-ir.srs"));
  EXPECT_TRUE(log->contains(
      "WARNING BundledRuleSetsService: failed to extract rule-set broken.srs: unreadable"));
  EXPECT_TRUE(log->contains(
      "INFO BundledRuleSetsService: bundled rule-sets ready (2): geoip-ir.srs, geosite-ir.srs"));

  // Next run: a file of the same length stays as it is, a truncated one is written again.
  writeFile(file("geoip-ir.srs"), "LOCAL");
  writeFile(file("geosite-ir.srs"), "IR");
  service = extracted();
  EXPECT_EQ(readRuleSetFile(file("geoip-ir.srs")), "LOCAL");
  EXPECT_EQ(readRuleSetFile(file("geosite-ir.srs")), "IR-SITE");
}

TEST_F(ConnectionRuleSets, ListingFailureRecordsNothing) {
  assets->listingFails = true;
  EXPECT_TRUE(extracted()->isEmpty());
  EXPECT_TRUE(log->contains(
      "WARNING BundledRuleSetsService: failed to read asset manifest: manifest missing"));
}

TEST_F(ConnectionRuleSets, FolderThatCannotBeMadeFailsTheExtraction) {
  writeFile(home.filePath("blocker"), "file");
  assets->assets = {{"assets/core/rule_sets/geoip-ir.srs", "IR"}};
  BundledRuleSetsService service(home.filePath("blocker/rule-sets"), assets);
  EXPECT_THROW(await(service.extract()), std::runtime_error);
}

TEST_F(ConnectionRuleSets, PatchTurnsCarriedRemoteRuleSetsIntoLocalOnes) {
  assets->assets = {{"assets/core/rule_sets/geoip-ir.srs", "IR"},
                    {"assets/core/rule_sets/geosite-private.srs", "P"}};
  const auto service = extracted();
  const QString config = R"({"log":{"level":"warn"},"route":{"final":"select","rule_set":[
    {"tag":"geoip-ir","type":"remote","format":"source","url":"https://h.invalid/x/geoip-ir.srs?v=2#f"},
    {"type":"remote","url":"https://h.invalid/geosite-private.srs"},
    {"tag":"ads","type":"remote","format":"binary","url":"https://h.invalid/ads.srs"},
    {"tag":"mine","type":"local","path":"/x/geoip-ir.srs"},
    {"tag":"empty","type":"remote","url":""},
    "not an object"]},"z":1})";
  const auto patched = service->patchConfig(config);
  ASSERT_TRUE(patched);
  const auto expected = nlohmann::ordered_json::parse(
      (R"({"log":{"level":"warn"},"route":{"final":"select","rule_set":[
    {"type":"local","tag":"geoip-ir","format":"source","path":")" +
       file("geoip-ir.srs") + R"("},
    {"type":"local","tag":null,"format":"binary","path":")" +
       file("geosite-private.srs") + R"("},
    {"tag":"ads","type":"remote","format":"binary","url":"https://h.invalid/ads.srs"},
    {"tag":"mine","type":"local","path":"/x/geoip-ir.srs"},
    {"tag":"empty","type":"remote","url":""},
    "not an object"]},"z":1})")
          .toStdString());
  EXPECT_EQ(patched->toStdString(), expected.dump());
  EXPECT_TRUE(log->contains(
      "INFO BundledRuleSetsService: replaced 2 remote rule-set(s) with bundled files"));
}

TEST_F(ConnectionRuleSets, PatchAnswersNothingForOtherShapes) {
  assets->assets = {{"assets/core/rule_sets/geoip-ir.srs", "IR"}};
  const auto service = extracted();
  for (const char* config :
       {R"({"outbounds":[]})", R"({"route":[]})", R"({"route":{"rule_set":{}}})", R"([1,2])",
        R"({"route":{"rule_set":[{"type":"remote","url":"https://h.invalid/other.srs"}]}})"})
    EXPECT_EQ(service->patchConfig(QString::fromUtf8(config)), std::nullopt) << config;
  EXPECT_THROW(service->patchConfig(QStringLiteral("not json")), nlohmann::json::parse_error);
}

// The application carries the rule sets the engine's full configuration asks for.
TEST_F(ConnectionRuleSets, ApplicationCarriesTheEngineRuleSets) {
  BundledRuleSetsService service(dir());
  await(service.extract());
  QStringList names;
  for (const auto& entry : service.files()) names << entry.first;
  for (const char* name : {"geosite-category-ads-all.srs", "geoip-private.srs",
                           "geosite-private.srs", "geoip-ir.srs", "geosite-ir.srs"}) {
    EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    EXPECT_TRUE(QFileInfo(file(QLatin1String(name))).size() > 0) << name;
  }
}

}  // namespace
}  // namespace velmorin
