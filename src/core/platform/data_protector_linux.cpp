#include "core/platform/data_protector.h"

namespace velmorin {

// The key file is the user's own by its modes: it holds the bare key.
std::optional<KeySeal> platformKeySeal(const QByteArray&) { return std::nullopt; }

// The user's own key file stands where the system's data protection would be.
std::optional<QByteArray> WindowsDpapi::protectWith(const QByteArray& bytes,
                                                    const QByteArray& entropy) {
  return DataProtector(DataProtector::standardKeyFile(), entropy).protect(bytes);
}

std::optional<QByteArray> WindowsDpapi::unprotectWith(const QByteArray& protectedBytes,
                                                      const QByteArray& entropy) {
  return DataProtector(DataProtector::standardKeyFile(), entropy).unprotect(protectedBytes);
}

}  // namespace velmorin
