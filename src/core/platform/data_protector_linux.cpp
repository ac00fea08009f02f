#include "core/platform/data_protector.h"

namespace velmorin {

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
