#include "features/app_update/data/authenticode.h"
#include "build_paths.h"
#include "build_settings.h"

#include <QFile>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

QString authSample(const char* name) {
  return QString::fromUtf8(build_paths::kCodeSignatureSamplesDir) + u'/' + QLatin1String(name);
}

QByteArray authBytes(const char* name) {
  QFile file(authSample(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class WindowsToolsAuthenticode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFile::exists(authSample("signed.exe")))
      GTEST_SKIP() << "no code signature samples (osslsigncode is missing)";
  }
  /// The failure of reading `image`, or "" when it reads.
  static std::string failureOf(const QByteArray& image) {
    try {
      readAuthenticodeSigner(image);
      return {};
    } catch (const AuthenticodeError& e) {
      return e.what();
    }
  }
};

TEST_F(WindowsToolsAuthenticode, ReadsTheSignerOfASignedFileAndPinsIt) {
  const AuthenticodeSigner signer = readAuthenticodeSigner(authBytes("signed.exe"));
  EXPECT_EQ(signer.subject, "/O=VelmorinVPN/CN=VelmorinVPN Development");
  EXPECT_TRUE(isPinnedPublisher(signer.certificateSha256, settings::kUpdatePublisherSha256));
  EXPECT_NO_THROW(
      verifyPinnedPublisher(authSample("signed.exe"), settings::kUpdatePublisherSha256));

  const AuthenticodeSigner other = readAuthenticodeSigner(authBytes("other.exe"));
  EXPECT_EQ(other.subject, "/O=Someone Else/CN=Someone Else");
  EXPECT_FALSE(isPinnedPublisher(other.certificateSha256, settings::kUpdatePublisherSha256));
  try {
    verifyPinnedPublisher(authSample("other.exe"), settings::kUpdatePublisherSha256);
    ADD_FAILURE() << "another publisher passed";
  } catch (const AuthenticodeError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("the file is signed by another publisher"));
  }
}

TEST_F(WindowsToolsAuthenticode, RefusesUnsignedTamperedAndMalformedFiles) {
  const QByteArray signedImage = authBytes("signed.exe");
  QByteArray badSignature = signedImage;
  badSignature[badSignature.size() - 20] = char(badSignature[badSignature.size() - 20] ^ 0x01);
  QByteArray badChecksumFreeEdit = signedImage;  // the checksum is not signed: still valid
  badChecksumFreeEdit[0x80 + 24 + 64] = char(0x7f);
  for (const auto& [name, image, failure] :
       std::vector<std::tuple<const char*, QByteArray, std::string>>{
           {"unsigned", authBytes("unsigned.exe"), "the file is not signed"},
           {"tampered", authBytes("tampered.exe"), "the file does not match its signature"},
           {"appended", signedImage + "more",
            "the certificate table is not at the end of the file"},
           {"bad signature", badSignature, "the signature does not verify"},
           {"cut short", signedImage.left(0x90), "the file is too short for its PE headers"},
           {"no image", QByteArray("MZ") + QByteArray(100, 'x'), "not a PE image"},
           {"empty", QByteArray(), "not a PE image"},
           {"checksum", badChecksumFreeEdit, ""}})
    EXPECT_EQ(failureOf(image), failure) << name;
}

TEST(WindowsToolsPublisherPin, AcceptsAnyListedFingerprintInAnyCase) {
  const QByteArray hash =
      QByteArray::fromHex("0450a40aa8562b80770c3c2cb1a13e3cc2c5126ab043990391504fe0a173989c");
  EXPECT_TRUE(isPinnedPublisher(
      hash, "aa, 0450A40AA8562B80770C3C2CB1A13E3CC2C5126AB043990391504FE0A173989C "));
  EXPECT_TRUE(isPinnedPublisher(hash,
                                "04:50:a4:0a:a8:56:2b:80:77:0c:3c:2c:b1:a1:3e:3c:c2:c5:12:6a:b0:43:"
                                "99:03:91:50:4f:e0:a1:73:98:9c"));
  EXPECT_FALSE(isPinnedPublisher(hash, ""));
  EXPECT_FALSE(isPinnedPublisher(hash.left(31), QString::fromLatin1(hash.left(31).toHex())));
}

}  // namespace
}  // namespace velmorin
