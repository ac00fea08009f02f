#include "platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace velmorin_engine {

std::filesystem::path pathFromUtf8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::FILE* openForAppending(const std::string& path) {
  // "N": the handle is not inherited by the plugin programs the engine starts.
  return _wfopen(pathFromUtf8(path).c_str(), L"aN");
}

std::tm localTime(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

std::string transparentProxyRefusal() { return "a transparent proxy needs Linux's TPROXY"; }

bool tcpPortFree(const std::string& address, int64_t port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<u_short>(port));
  if (port <= 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1)
    return false;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  bool free = false;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) {
    free = ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    closesocket(s);
  }
  WSACleanup();
  return free;
}

bool isAddressLiteral(const std::string& name) {
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, name.c_str(), address) == 1 ||
         inet_pton(AF_INET6, name.c_str(), address) == 1;
}

}  // namespace velmorin_engine
