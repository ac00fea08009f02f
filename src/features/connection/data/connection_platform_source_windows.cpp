#include "features/connection/data/connection_platform_source.h"

#include "core/logger/logger.h"
#include "core/platform/system_error_windows.h"

#include <windows.h>

namespace velmorin {

bool isProcessElevated(void* process) {
  const auto unknown = [](const char* what) {
    Logger::named(QStringLiteral("ConnectionPlatformSourceImpl"))
        .warning(QLatin1String(what) + systemErrorText(::GetLastError()));
    return false;
  };
  HANDLE token = nullptr;
  if (!::OpenProcessToken(static_cast<HANDLE>(process), TOKEN_QUERY, &token))
    return unknown("cannot open the process token, counted as not elevated: ");
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool read =
      ::GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) != 0;
  const DWORD error = ::GetLastError();
  ::CloseHandle(token);
  if (!read) {
    ::SetLastError(error);
    return unknown("cannot read the token's elevation, counted as not elevated: ");
  }
  return elevation.TokenIsElevated != 0;
}

// Windows: the process is privileged when its token is elevated.
bool ConnectionPlatformSourceImpl::queryPrivilege() const {
  return isProcessElevated(::GetCurrentProcess());
}

}  // namespace velmorin
