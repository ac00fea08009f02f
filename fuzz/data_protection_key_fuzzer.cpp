// Data protection with an arbitrary key file: only a whole key unprotects, and only what it
// protected; a damaged key is reported and never replaced.
#include "core/platform/windows_dpapi.h"
#include "fuzz_check.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace velmorin;

namespace {

const QByteArray kEntropy("fuzz-entropy-19char");

struct Place {
  QTemporaryDir dir;
  QString keyFile = dir.filePath(QStringLiteral("keys/data-protection.key"));
  QByteArray key;     // the key that protected `sealed`
  QByteArray sealed;  // "secret" under `key`
  Place() {
    sealed = DataProtector(keyFile, kEntropy).protect("secret").value_or(QByteArray());
    QFile file(keyFile);
    if (file.open(QIODevice::ReadOnly)) key = file.readAll();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Place place;
  fuzz::check(place.key.size() == 32 && !place.sealed.isEmpty(), "no key was made");
  const QByteArray keyBytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  {
    QFile file(place.keyFile);
    fuzz::check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the key");
    file.write(keyBytes);
  }
  const DataProtector protector(place.keyFile, kEntropy);
  const bool whole = keyBytes.size() == 32;
  fuzz::check(protector.keyIsDamaged() == !whole, "a damaged key is not reported");
  const auto opened = protector.unprotect(place.sealed);
  fuzz::check(opened.has_value() == (keyBytes == place.key), "another key unprotects");
  if (opened) fuzz::check(*opened == "secret", "the key unprotects other bytes");

  const auto resealed = protector.protect(keyBytes);
  fuzz::check(resealed.has_value() == whole, "protecting with a damaged key");
  if (resealed) fuzz::check(protector.unprotect(*resealed) == keyBytes, "no round trip");
  QFile file(place.keyFile);
  fuzz::check(file.open(QIODevice::ReadOnly) && file.readAll() == keyBytes,
              "the key file was replaced");
  return 0;
}
