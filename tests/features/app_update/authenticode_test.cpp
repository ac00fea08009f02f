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
  // The sample's PE header starts at 0x80, its optional header 24 bytes further.
  const auto patched = [&signedImage](qsizetype at, char byte) {
    QByteArray image = signedImage;
    image[at] = char(image[at] ^ byte);
    return image;
  };
  const std::string notPe = "not a PE image";
  for (const auto& [name, image, failure] :
       std::vector<std::tuple<const char*, QByteArray, std::string>>{
           {"unsigned", authBytes("unsigned.exe"), "the file is not signed"},
           {"tampered", authBytes("tampered.exe"), "the file does not match its signature"},
           {"appended", signedImage + "more",
            "the certificate table is not at the end of the file"},
           {"bad signature", patched(signedImage.size() - 20, 0x01),
            "the signature does not verify"},
           // Not an image at all: no DOS header, a PE header outside the file or none where the
           // DOS header points.
           {"empty", QByteArray(), notPe},
           {"shorter than a DOS header", QByteArray("MZ") + QByteArray(40, '\0'), notPe},
           {"no DOS header", patched(0, 0x20), notPe},
           {"PE header past the end", QByteArray("MZ") + QByteArray(100, 'x'), notPe},
           {"no PE signature", patched(0x80, 0x01), notPe},
           // An image whose headers the file cuts short.
           {"cut in the headers", signedImage.left(0x90),
            "the file is too short for its PE headers"},
           {"unknown optional header", patched(0x80 + 24, 0x01), "unknown optional header"},
           {"checksum", patched(0x80 + 24 + 64, 0x7f), ""}})  // the checksum is not signed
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
