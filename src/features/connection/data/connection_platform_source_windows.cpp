#include "features/connection/data/connection_platform_source.h"

#include <windows.h>

#include <stdexcept>

namespace velmorin {

// Windows: the process is privileged when its token is elevated.
bool ConnectionPlatformSourceImpl::queryPrivilege() const {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
    throw std::runtime_error("cannot open the process token: error " +
                             std::to_string(::GetLastError()));
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool read =
      ::GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) != 0;
  const DWORD error = ::GetLastError();
  ::CloseHandle(token);
  if (!read)
    throw std::runtime_error("cannot read the token's elevation: error " + std::to_string(error));
  return elevation.TokenIsElevated != 0;
}

}  // namespace velmorin
