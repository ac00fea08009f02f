#include "platform.h"

#include "common.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace velmorin_engine {

std::filesystem::path pathFromUtf8(const std::string& path) { return path; }

std::FILE* openForAppending(const std::string& path) { return std::fopen(path.c_str(), "ae"); }

std::tm localTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

std::string transparentProxyRefusal() {
  if (geteuid() == 0) return {};
  std::string error;
  const auto status = readWholeFile("/proc/self/status", error);
  const size_t at = status ? status->find("CapEff:") : std::string::npos;
  if (at != std::string::npos) {
    const uint64_t capabilities = std::strtoull(status->c_str() + at + 7, nullptr, 16);
    if ((capabilities >> 12) & 1) return {};  // CAP_NET_ADMIN
  }
  return "a transparent proxy needs root or CAP_NET_ADMIN";
}

bool tcpPortFree(const std::string& address, int64_t port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  if (port <= 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1)
    return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  ::close(fd);
  return free;
}

bool isAddressLiteral(const std::string& name) {
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, name.c_str(), address) == 1 ||
         inet_pton(AF_INET6, name.c_str(), address) == 1;
}

}  // namespace velmorin_engine
