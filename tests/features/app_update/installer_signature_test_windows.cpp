// The Windows installer check as it runs: the detached signature, the system's judgement of the
// code signature (WinVerifyTrust) and the pinned publisher, on the code signature samples.
#include "build_paths.h"
#include "features/app_update/data/update_installer.h"
#include "features/app_update/model/download_answer.h"
#include "servers/update_host_peer.h"
#include "support/await_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

TEST(WindowsToolsInstallerSignature, OnlyTheCodeSignedInstallerOfThePinnedPublisherPasses) {
  const QString samples = QString::fromUtf8(build_paths::kCodeSignatureSamplesDir);
  if (!QFile::exists(samples + QStringLiteral("/signed.exe")))
    GTEST_SKIP() << "no code signature samples (osslsigncode is missing)";
  const auto key = peers::UpdateSigningKey::generate();
  const auto installer = makeUpdateInstaller(key.publicKey.toBase64());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The system's codes: no signature, a digest that does not match.
  for (const auto& [name, failure] : std::vector<std::pair<QString, std::string>>{
           {"signed.exe", ""},
           {"other.exe",
            "the installer's code signature is refused: the file is signed by another"},
           {"unsigned.exe", "the installer's code signature is not valid (0x800b0100)"},
           {"tampered.exe", "the installer's code signature is not valid (0x80096010)"}}) {
    QFile sample(samples + u'/' + name);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray bytes = sample.readAll();
    const QString path = dir.filePath(name);
    QFile copy(path);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(bytes);
    copy.close();
    // The detached signature is valid for every sample: only the code signature decides.
    const auto signature = decodeInstallerSignature(key.sign(bytes, 7));
    ASSERT_TRUE(signature);
    std::string error;
    try {
      test::await(installer->verify(path, signature->signature, 7));
    } catch (const InstallerVerificationError& e) {
      error = e.what();
    }
    EXPECT_EQ(error.substr(0, failure.size()), failure) << name.toStdString() << ": " << error;
    EXPECT_EQ(error.empty(), failure.empty()) << name.toStdString();
  }
  EXPECT_EQ(UpdateInstaller::kArguments, (QStringList{"/SILENT", "/START"}));
}

}  // namespace
}  // namespace velmorin
