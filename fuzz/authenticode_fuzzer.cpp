// The code signature reader on an arbitrary program file: it either names one signer (a 32-byte
// certificate hash) or refuses the file with its own error, never anything else.
#include "features/app_update/data/authenticode.h"
#include "fuzz_check.h"

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray image(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    const AuthenticodeSigner signer = readAuthenticodeSigner(image);
    fuzz::check(signer.certificateSha256.size() == 32, "a signer without a 32-byte hash");
    fuzz::check(image.size() >= 64, "a signer of a file shorter than its headers");
  } catch (const AuthenticodeError&) {
  }
  return 0;
}
