#include "core/platform/data_protector.h"

#include <windows.h>

#include <dpapi.h>

#include <memory>

namespace velmorin {
namespace {

struct LocalMemory {
  void operator()(BYTE* block) const { ::LocalFree(block); }
};

// One call of the system's data protection for the current user, with no user interface. The
// input and entropy stay in our own memory; the system's output block is always given back.
std::optional<QByteArray> transform(const QByteArray& bytes, const QByteArray& entropy,
                                    bool protecting) {
  QByteArray input = bytes;  // the blobs point at writable memory
  QByteArray salt = entropy;
  DATA_BLOB in{DWORD(input.size()), reinterpret_cast<BYTE*>(input.data())};
  DATA_BLOB extra{DWORD(salt.size()), reinterpret_cast<BYTE*>(salt.data())};
  DATA_BLOB out{0, nullptr};
  const BOOL done = protecting ? ::CryptProtectData(&in, nullptr, &extra, nullptr, nullptr,
                                                    CRYPTPROTECT_UI_FORBIDDEN, &out)
                               : ::CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr,
                                                      CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!done) return std::nullopt;
  const std::unique_ptr<BYTE, LocalMemory> owned(out.pbData);
  return QByteArray(reinterpret_cast<const char*>(out.pbData), qsizetype(out.cbData));
}

}  // namespace

// The key file's access list keeps other users out, but not a copy of the profile: the key is
// kept sealed by the system for this user.
std::optional<KeySeal> platformKeySeal(const QByteArray& entropy) {
  return KeySeal{
      .seal = [entropy](const QByteArray& key) { return WindowsDpapi::protectWith(key, entropy); },
      .open =
          [entropy](const QByteArray& sealed) {
            return WindowsDpapi::unprotectWith(sealed, entropy);
          }};
}

std::optional<QByteArray> WindowsDpapi::protectWith(const QByteArray& bytes,
                                                    const QByteArray& entropy) {
  return transform(bytes, entropy, true);
}

std::optional<QByteArray> WindowsDpapi::unprotectWith(const QByteArray& protectedBytes,
                                                      const QByteArray& entropy) {
  return transform(protectedBytes, entropy, false);
}

}  // namespace velmorin
