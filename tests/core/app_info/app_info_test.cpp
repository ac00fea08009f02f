#include "core/app_info/app_info_entity.h"

#include "build_settings.h"

#include <QSet>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

AppInfoEntity sample() {
  return AppInfoEntity{QStringLiteral("VelmorinVPN"),
                       QStringLiteral("1.2.3"),
                       QStringLiteral("45"),
                       Release::general,
                       QStringLiteral("linux"),
                       QStringLiteral("V"),
                       Environment::prod};
}

TEST(FoundationAppInfo, DerivedTexts) {
  const AppInfoEntity info = sample();
  EXPECT_EQ(info.presentVersion(), QStringLiteral("1.2.3"));
  EXPECT_EQ(info.format(),
            QStringLiteral("VelmorinVPN v1.2.3 (45) [prod]\ngeneral release\nlinux [V]"));
  EXPECT_EQ(info.userAgent(),
            QStringLiteral("VelmorinVPN/1.2.3 (linux) like ClashMeta v2ray sing-box"));
  EXPECT_EQ(info.toString(),
            QStringLiteral("AppInfoEntity(name: VelmorinVPN, version: 1.2.3, buildNumber: 45, "
                           "release: Release.general, operatingSystem: linux, "
                           "operatingSystemVersion: V, environment: Environment.prod)"));
}

TEST(FoundationAppInfo, EqualityAndHashCoverEveryField) {
  AppInfoEntity other = sample();
  EXPECT_EQ(other, sample());
  EXPECT_EQ(qHash(other), qHash(sample()));
  other.release = Release::googlePlay;
  EXPECT_NE(other, sample());
  EXPECT_EQ(QSet<AppInfoEntity>({sample(), sample(), other}).size(), 2);
}

TEST(FoundationAppInfo, ReleaseKeysAndTheBuildsRelease) {
  EXPECT_EQ(key(Release::general), QString());
  EXPECT_EQ(key(Release::googlePlay), QStringLiteral("google-play"));
  EXPECT_EQ(readRelease(), Release::general);  // the build's release setting is empty
}

TEST(FoundationAppInfo, LoadedFromTheBuildAndTheRunningSystem) {
  const AppInfoEntity info = loadAppInfo(Environment::prod);
  EXPECT_EQ(info.name, QStringLiteral("VelmorinVPN"));
  EXPECT_EQ(info.version, QString::fromUtf8(settings::kAppVersion));
  EXPECT_EQ(info.buildNumber, QString::fromUtf8(settings::kBuildNumber));
  EXPECT_FALSE(info.version.isEmpty());
  EXPECT_EQ(info.release, Release::general);
#ifdef Q_OS_WIN
  EXPECT_EQ(info.operatingSystem, QStringLiteral("windows"));
#else
  EXPECT_EQ(info.operatingSystem, QStringLiteral("linux"));
#endif
  EXPECT_FALSE(info.operatingSystemVersion.isEmpty());
  EXPECT_EQ(info.environment, Environment::prod);
}

}  // namespace
}  // namespace velmorin
