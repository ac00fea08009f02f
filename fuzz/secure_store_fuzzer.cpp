// The secure store reader on arbitrary file contents, as found on the disk (first byte even) or
// sealed with the right key (odd, so that the reader of the decrypted text is reached): it
// reads the entries or keeps the file aside and starts afresh; it never throws.
#include "core/storage/secure_storage.h"
#include "fuzz_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace velmorin;

namespace {

struct Place {
  QTemporaryDir dir{fuzz::memoryTemplate()};
  QString storeFile = dir.filePath(QStringLiteral("secure/secure_storage.bin"));
  DataProtector protector{dir.filePath(QStringLiteral("keys/data-protection.key")),
                          QByteArray("fuzz-entropy-19char")};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Place place;
  if (size == 0) return 0;
  const QByteArray input(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
  const bool sealed = (data[0] & 1) != 0;
  QByteArray bytes = input;
  if (sealed) {
    const auto protectedBytes = place.protector.protect(input);
    fuzz::check(protectedBytes.has_value(), "cannot seal with a sound key");
    bytes = *protectedBytes;
  }
  QDir().mkpath(QFileInfo(place.storeFile).absolutePath());
  {
    QFile file(place.storeFile);
    fuzz::check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the store");
    file.write(bytes);
  }
  SecureStorage store(place.storeFile, place.protector);
  try {
    const QMap<QString, QString> entries = store.readAll();
    fuzz::check(QFile::exists(place.storeFile) || entries.isEmpty(),
                "entries read from a store that was kept aside");
    fuzz::check(sealed || !QFile::exists(place.storeFile),
                "bytes sealed with no key were read as a store");
    store.write(QStringLiteral("k"), QStringLiteral("v"));
    fuzz::check(store.read(QStringLiteral("k")) == QStringLiteral("v"),
                "a fresh store loses a value");
  } catch (const SecureStorageError& e) {
    fuzz::fail("the store did not heal", QString::fromUtf8(e.what()));
  }
  QFile::remove(place.storeFile);
  QFile::remove(place.storeFile + QStringLiteral(".damaged"));
  return 0;
}
