#include "features/app_update/data/update_files.h"
#include "features/app_update/model/download_answer.h"
#include "features/app_update/model/release_notes.h"
#include "features/app_update/model/remote_version_entity.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

const QDateTime kReadAt(QDate(2026, 12, 15), QTime(1, 2, 3), Qt::UTC);

TEST(UpdateVersionDocument, ReadsTheAttributesWithTheirDefaults) {
  const RemoteVersionEntity full = RemoteVersionEntity::fromDocument(
      json(
          R"({"$id": "linux", "latestVersionName": "1.2.0", "latestVersionCode": 46, "forceUpdate": true,
               "updateUrl": "https://velmorin.test/u.AppImage", "releaseNotes": "- a", "minSupportedVersionCode": 40,
               "publishedAt": "2026-12-01T10:00:00.000+00:00", "other": 1})"),
      kReadAt);
  EXPECT_EQ(full, (RemoteVersionEntity{"1.2.0", 46, true, "https://velmorin.test/u.AppImage", "- a",
                                       40, QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC)}));
  EXPECT_EQ(full.toString(),
            "RemoteVersionEntity(latestVersionName: 1.2.0, latestVersionCode: 46, forceUpdate: "
            "true, updateUrl: "
            "https://velmorin.test/u.AppImage, releaseNotes: - a, minSupportedVersionCode: 40, "
            "publishedAt: "
            "2026-12-01T10:00:00.000Z)");

  // The backend sends unset attributes as null: they count as absent.
  for (const char* minimal :
       {R"({"latestVersionName": "1.2.0", "latestVersionCode": 46, "updateUrl": "u"})",
        R"({"latestVersionName": "1.2.0", "latestVersionCode": 46, "updateUrl": "u",
                                  "forceUpdate": null, "releaseNotes": null, "minSupportedVersionCode": null,
                                  "publishedAt": null})"}) {
    SCOPED_TRACE(minimal);
    const RemoteVersionEntity v = RemoteVersionEntity::fromDocument(json(minimal), kReadAt);
    EXPECT_FALSE(v.forceUpdate);
    EXPECT_EQ(v.minSupportedVersionCode, 0);
    EXPECT_EQ(v.releaseNotes, std::nullopt);
    EXPECT_EQ(v.publishedAt, kReadAt);
  }
}

TEST(UpdateVersionDocument, RejectsMissingAndMistypedAttributes) {
  for (
      const char* bad : {
          R"({"latestVersionCode": 46, "updateUrl": "u"})",
          R"({"latestVersionName": "1", "updateUrl": "u"})",
          R"({"latestVersionName": "1", "latestVersionCode": 46})",
          R"({"latestVersionName": "1", "latestVersionCode": null, "updateUrl": "u"})",
          R"({"latestVersionName": 1, "latestVersionCode": 46, "updateUrl": "u"})",
          R"({"latestVersionName": "1", "latestVersionCode": "46", "updateUrl": "u"})",
          R"({"latestVersionName": "1", "latestVersionCode": 46.5, "updateUrl": "u"})",
          R"({"latestVersionName": "1", "latestVersionCode": -1, "updateUrl": "u"})",
          R"({"latestVersionName": "1", "latestVersionCode": 9007199254740992, "updateUrl": "u"})",
          R"({"latestVersionName": "1", "latestVersionCode": 46, "updateUrl": "u", "minSupportedVersionCode": -5})",
          R"({"latestVersionName": "1", "latestVersionCode": 46, "updateUrl": "u", "forceUpdate": "yes"})",
          R"({"latestVersionName": "1", "latestVersionCode": 46, "updateUrl": "u", "minSupportedVersionCode": 1e300})",
          R"({"latestVersionName": "1", "latestVersionCode": 46, "updateUrl": "u", "releaseNotes": []})",
          R"({"latestVersionName": "1", "latestVersionCode": 46, "updateUrl": "u", "publishedAt": "yesterday"})",
      }) {
    EXPECT_THROW(RemoteVersionEntity::fromDocument(json(bad), kReadAt), RemoteVersionFormatError)
        << bad;
  }
}

TEST(UpdateReleaseNotes, SplitsLinesIntoMarkersAndText) {
  EXPECT_EQ(
      releaseNoteLines(QStringLiteral("– Fixed login\n\n   \nImprovements\n1. First step\nx")),
      (QList<ReleaseNoteLine>{{QStringLiteral("–"), QStringLiteral("Fixed login")},
                              {std::nullopt, QStringLiteral("Improvements")},
                              {QStringLiteral("1."), QStringLiteral("First step")},
                              {std::nullopt, QStringLiteral("x")}}));
  EXPECT_TRUE(releaseNoteLines(QStringLiteral(" \n\n")).isEmpty());
}

TEST(UpdateFiles, NamesTheInstallerByTheUrlsExtension) {
  const struct {
    const char* url;
    const char* extension;
  } cases[] = {
      {"https://h/download?id=7", ".exe"},
      {"https://h/files/.msi", ".exe"},
      {"https://h/setup.zip", ".exe"},
      {"https://h/Setup.Exe", ".Exe"},
      {"https://h/a/VelmorinVPN.AppImage", ".AppImage"},
      {"https://h/x.pkg?v=2#f", ".pkg"},
      {"not a url/setup.msi", ".msi"},
      {"https://h/", ".exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(installerExtension(c.url), c.extension) << c.url;
  EXPECT_EQ(installerFileName(42, "https://h/Setup.MSI"), "velmorinvpn-update-42.MSI");

  for (const char* yes : {"velmorinvpn-update-42.exe", "VelmorinVPN-Update-x",
                          "VelmorinVPN-Setup.exe.part", "velmorinvpn.AppImage"})
    EXPECT_TRUE(isUpdateFileName(yes)) << yes;
  for (const char* no :
       {"velmorinvpn.log", "setup.exe", "velmorinvpn-setup.zip", "temp_config.json", ".exe"})
    EXPECT_FALSE(isUpdateFileName(no)) << no;

  for (const char* allowed : {"https://h/x", "http://127.0.0.1:18080/x", "http://[::1]/x"})
    EXPECT_TRUE(isAllowedUpdateUrl(QUrl(allowed))) << allowed;
  for (const char* refused :
       {"http://velmorin.test/x", "ftp://h/x", "file:///tmp/x", "https:///x", "javascript:x"})
    EXPECT_FALSE(isAllowedUpdateUrl(QUrl(refused))) << refused;
}

TEST(UpdateDownloadAnswer, JudgesStatusAndRangeHeaders) {
  using A = DownloadAnswer::Action;
  const struct {
    int status;
    qint64 offset;
    const char* range;
    const char* length;
    A action;
    std::optional<qint64> total;
  } cases[] = {
      {200, 0, "", "100", A::writeFromStart, 100},
      {200, 0, "", "", A::writeFromStart, std::nullopt},
      {200, 0, "", "0", A::writeFromStart, std::nullopt},
      {200, 0, "", "abc", A::writeFromStart, std::nullopt},
      {200, 40, "", "100", A::writeFromStart, 100},  // range ignored
      {206, 40, "bytes 40-99/100", "60", A::append, 100},
      {206, 40, "bytes 40-99/*", "60", A::append, 100},
      {206, 40, "bytes 0-99/100", "100", A::restartWithoutRange, std::nullopt},  // wrong offset
      {206, 40, "bytes 41-99/100", "59", A::restartWithoutRange, std::nullopt},
      {206, 40, "garbage", "60", A::restartWithoutRange, std::nullopt},
      {206, 0, "bytes 0-99/100", "100", A::writeFromStart, 100},
      {206, 0, "bytes 5-99/100", "95", A::fail, std::nullopt},
      {416, 100, "bytes */100", "", A::complete, 100},
      {416, 120, "bytes */100", "", A::restartWithoutRange, std::nullopt},
      {416, 100, "", "", A::restartWithoutRange, std::nullopt},
      {416, 0, "bytes */0", "", A::fail, std::nullopt},
      {404, 40, "", "10", A::fail, std::nullopt},
      {503, 0, "", "", A::fail, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.status << " @" << c.offset << " " << c.range);
    const DownloadAnswer a = judgeDownloadAnswer(c.status, c.offset, c.range, c.length);
    EXPECT_EQ(a.action, c.action);
    EXPECT_EQ(a.total, c.total);
    EXPECT_EQ(a.status, c.status);
  }
  EXPECT_TRUE(judgeDownloadAnswer(200, 40, "", "").rangeIgnored);
  EXPECT_FALSE(judgeDownloadAnswer(200, 0, "", "").rangeIgnored);
}

TEST(UpdateDownloadAnswer, DecodesTheDetachedSignatureText) {
  const QByteArray signature(64, '\x07');
  const auto read = decodeInstallerSignature(" " + signature.toBase64() + "\nversion-code: 46 \n");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->signature, signature);
  EXPECT_EQ(read->versionCode, 46);
  EXPECT_EQ(signedVersionSuffix(46), "\nversion-code: 46\n");
  for (const QByteArray& bad : {
           signature.toBase64(),  // no version code
           QByteArray(63, 'a').toBase64() + "\nversion-code: 46",
           QByteArray("not*base64\nversion-code: 46"),
           signature.toBase64() + "\nversion-code: -1",
           signature.toBase64() + "\nversion-code: 0",
           signature.toBase64() + "\nversion-code: 99999999999",
           signature.toBase64() + "\nversion: 46",
           signature.toBase64() + "\nversion-code: 46\nmore",
           QByteArray(),
       })
    EXPECT_EQ(decodeInstallerSignature(bad), std::nullopt) << bad.toStdString();
}

}  // namespace
}  // namespace velmorin
