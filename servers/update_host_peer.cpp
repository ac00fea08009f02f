#include "servers/update_host_peer.h"

#include "build_paths.h"
#include "servers/backend_peer.h"
#include "servers/dev_sample.h"

#include <QDateTime>
#include <QFile>
#include <QJsonObject>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace velmorin::peers {
namespace {

struct Release {
  QString name;
  int code = 1;
};

Release developmentRelease() {
  const QStringList parts = qEnvironmentVariable("VELMORIN_DEV_RELEASE").split(QLatin1Char(':'));
  if (parts.size() == 2 && parts[1].toInt() > 0) return {parts[0], parts[1].toInt()};
  return {QStringLiteral("1.0.0"), 1};
}

QString installerName(const Release& release) {
  return QStringLiteral("VelmorinVPN-%1-x86_64.AppImage").arg(release.name);
}

QString windowsSetupName(const Release& release) {
  return QStringLiteral("velmorinvpn-setup-%1.exe").arg(release.name);
}

/// The Windows setup program named by VELMORIN_DEV_WINDOWS_SETUP, or nothing.
QByteArray windowsSetup() {
  const QString path = qEnvironmentVariable("VELMORIN_DEV_WINDOWS_SETUP");
  if (path.isEmpty()) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read the Windows setup program " + path.toStdString());
  return file.readAll();
}

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

PkeyPtr readPrivateKey(const QByteArray& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                                BIO_free);
  PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!key) throw std::runtime_error("unreadable update signing key");
  return key;
}

QByteArray publicKeyOf(EVP_PKEY* key) {
  QByteArray raw(32, Qt::Uninitialized);
  size_t size = 32;
  if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &size) != 1 ||
      size != 32)
    throw std::runtime_error("cannot read the update signing key's public half");
  return raw;
}

}  // namespace

UpdateSigningKey UpdateSigningKey::generate() {
  EVP_PKEY* raw = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_keygen(context.get(), &raw) != 1)
    throw std::runtime_error("cannot make an update signing key");
  PkeyPtr key(raw, EVP_PKEY_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return {QByteArray(data, length), publicKeyOf(key.get())};
}

UpdateSigningKey UpdateSigningKey::development() {
  const QString dir = qEnvironmentVariable("VELMORIN_DEV_UPDATE_KEY_DIR",
                                           QString::fromUtf8(build_paths::kUpdateKeyDir));
  QFile file(dir + QStringLiteral("/update-signing.key"));
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read the development update signing key");
  const QByteArray pem = file.readAll();
  return {pem, publicKeyOf(readPrivateKey(pem).get())};
}

QByteArray UpdateSigningKey::sign(const QByteArray& installer, qint64 versionCode) const {
  const QByteArray codeLine = "version-code: " + QByteArray::number(versionCode) + "\n";
  const QByteArray data = installer + "\n" + codeLine;
  const PkeyPtr key = readPrivateKey(privatePem);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  QByteArray signature(64, Qt::Uninitialized);
  size_t size = 64;
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(data.constData()),
                     size_t(data.size())) != 1)
    throw std::runtime_error("cannot sign the installer");
  return signature.toBase64() + "\n" + codeLine;
}

void UpdateHostPeer::putFile(const QString& name, const QByteArray& bytes) { files_[name] = bytes; }

void UpdateHostPeer::putSignedFile(const QString& name, const QByteArray& bytes,
                                   const UpdateSigningKey& key, qint64 versionCode) {
  putFile(name, bytes);
  putFile(name + QStringLiteral(".sig"), key.sign(bytes, versionCode));
}

std::optional<PeerReply> UpdateHostPeer::handle(const PeerRequest& request) {
  static const QString kPrefix = QStringLiteral("/updates/");
  if (!request.path.startsWith(kPrefix)) return std::nullopt;
  if (!nextStatuses.isEmpty()) return PeerReply::text(nextStatuses.takeFirst(), "injected failure");
  const auto file = files_.constFind(request.path.mid(kPrefix.size()));
  if (request.method != "GET" || file == files_.constEnd())
    return PeerReply::text(404, "not found");
  const QByteArray& bytes = *file;
  const QByteArray range = request.header("range");
  PeerReply reply = PeerReply::text(200, bytes, "application/octet-stream");
  if (range.isEmpty() || ignoreRange || !range.startsWith("bytes=") || !range.endsWith('-'))
    return reply;
  const qint64 size = bytes.size();
  const qint64 asked = range.mid(6, range.size() - 7).toLongLong();
  if (asked >= size) {
    reply = PeerReply::text(416, {}, {});
    reply.headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
    return reply;
  }
  const qint64 from = std::clamp<qint64>(asked + rangeShift, 0, size - 1);
  reply = PeerReply::text(206, bytes.mid(from), "application/octet-stream");
  reply.headers.append({"Content-Range", "bytes " + QByteArray::number(from) + "-" +
                                             QByteArray::number(size - 1) + "/" +
                                             QByteArray::number(size)});
  return reply;
}

std::unique_ptr<UpdateHostPeer> makeDevelopmentUpdateHost() {
  QFile file(sampleDir() + QStringLiteral("/update-installer.sh"));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the sample installer");
  auto host = std::make_unique<UpdateHostPeer>();
  const Release release = developmentRelease();
  const UpdateSigningKey key = UpdateSigningKey::development();
  // VELMORIN_DEV_TAMPERED_INSTALLER=1: each installer is served with one byte changed after it
  // was signed, as a file changed on its way would be.
  const bool tampered = qEnvironmentVariable("VELMORIN_DEV_TAMPERED_INSTALLER") == u"1";
  const auto put = [&](const QString& name, const QByteArray& bytes) {
    host->putSignedFile(name, bytes, key, release.code);
    if (!tampered) return;
    QByteArray changed = bytes;
    changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x20);
    host->putFile(name, changed);
  };
  put(installerName(release), file.readAll());
  if (const QByteArray setup = windowsSetup(); !setup.isEmpty())
    put(windowsSetupName(release), setup);
  return host;
}

void putSampleRelease(BackendPeer& backend, const QString& plainBase) {
  const Release release = developmentRelease();
  const auto put = [&](const QString& platform, const QString& installer) {
    backend.putDocument(
        QStringLiteral("app_versions"),
        {{QStringLiteral("$id"), platform},
         {QStringLiteral("latestVersionName"), release.name},
         {QStringLiteral("latestVersionCode"), release.code},
         {QStringLiteral("forceUpdate"), false},
         {QStringLiteral("updateUrl"), plainBase + QStringLiteral("/updates/") + installer},
         {QStringLiteral("releaseNotes"),
          QStringLiteral("- Faster connection to the servers\n- Fixed the tray icon after "
                         "sleep\nImprovements")},
         {QStringLiteral("minSupportedVersionCode"), 0},
         {QStringLiteral("publishedAt"),
          QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}});
  };
  put(QStringLiteral("linux"), installerName(release));
  if (!qEnvironmentVariableIsEmpty("VELMORIN_DEV_WINDOWS_SETUP"))
    put(QStringLiteral("windows"), windowsSetupName(release));
}

}  // namespace velmorin::peers
