#include "features/app_update/data/update_installer.h"

#include "build_settings.h"
#include "core/async/worker_pool.h"
#include "features/app_update/model/download_answer.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QFile>
#include <QProcess>

#include <openssl/evp.h>

namespace velmorin {

bool verifyEd25519(const QByteArray& publicKey, const QByteArray& signature, const uchar* data,
                   qint64 size) {
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()), 32);
  if (!key) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  static const unsigned char kEmpty = 0;
  const bool valid =
      context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                       size > 0 ? data : &kEmpty, static_cast<size_t>(size)) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return valid;
}

namespace {

void verifyFile(const QString& path, const QByteArray& publicKey, const QByteArray& signature,
                qint64 versionCode) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw InstallerVerificationError("cannot read the installer " + path.toStdString());
  // Ed25519 signs one whole message: the installer's bytes followed by its version code.
  QByteArray message = file.readAll();
  if (file.error() != QFile::NoError)
    throw InstallerVerificationError("cannot read the installer " + path.toStdString());
  message += signedVersionSuffix(versionCode);
  if (!verifyEd25519(publicKey, signature, reinterpret_cast<const uchar*>(message.constData()),
                     message.size()))
    throw InstallerVerificationError("the installer's signature is not valid: " +
                                     path.toStdString());
}

class SignedUpdateInstaller final : public UpdateInstaller {
 public:
  SignedUpdateInstaller(QByteArray publicKey, std::function<void(const QString&)> systemCheck,
                        bool makeExecutable)
      : publicKey_(std::move(publicKey)),
        systemCheck_(std::move(systemCheck)),
        makeExecutable_(makeExecutable) {}

  QCoro::Task<> verify(QString path, QByteArray signature, qint64 versionCode) override {
    const QByteArray key = publicKey_;
    const auto systemCheck = systemCheck_;
    // Named first: GCC 12 destroys a lambda written inside a co_await expression twice.
    QCoro::Task<> checking = pool_.run([path, key, signature, versionCode, systemCheck] {
      verifyFile(path, key, signature, versionCode);
      if (systemCheck) systemCheck(path);
    });
    co_await std::move(checking);
  }

  QCoro::Task<InstallerRun> run(QString path) override {
    if (makeExecutable_ &&
        !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
      throw std::runtime_error("cannot make the installer executable: " + path.toStdString());
    QProcess process;
    process.setProgram(path);
    process.setArguments(kArguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const bool started = co_await qCoro(process).start();
    if (!started)
      throw std::runtime_error("cannot start the installer: " +
                               process.errorString().toStdString());
    if (process.state() != QProcess::NotRunning) co_await qCoro(&process, &QProcess::finished);
    InstallerRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errorOutput = process.readAllStandardError();
    co_return run;
  }

 private:
  QByteArray publicKey_;
  std::function<void(const QString&)> systemCheck_;
  bool makeExecutable_;
  WorkerPool pool_{1};
};

}  // namespace

std::shared_ptr<UpdateInstaller> makeSignedUpdateInstaller(
    QByteArray publicKey, std::function<void(const QString&)> systemCheck, bool makeExecutable) {
  if (publicKey.isEmpty()) publicKey = QByteArray(settings::kUpdatePublicKey);
  return std::make_shared<SignedUpdateInstaller>(QByteArray::fromBase64(publicKey),
                                                 std::move(systemCheck), makeExecutable);
}

}  // namespace velmorin
