#include "core/platform/client_identity.h"

#include "core/platform/system_error_windows.h"

#include <cstdio>

namespace velmorin {

ClientIdentity clientIdentity(const QString& package, const QString& version) {
  ClientIdentity identity{.origin = QStringLiteral("appwrite-windows://") + package,
                          .userAgent = QStringLiteral("windows")};
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size)) {
    const QString error = systemErrorText(::GetLastError());
    std::fprintf(stderr, "Error getting device info: %s\n", error.toLocal8Bit().constData());
    return identity;
  }
  identity.userAgent = QStringLiteral("%1/%2 (Windows NT; %3)")
                           .arg(package, version, QString::fromWCharArray(name, int(size)));
  return identity;
}

}  // namespace velmorin
