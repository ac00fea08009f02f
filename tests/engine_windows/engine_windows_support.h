// What the engine library's Windows tests share: opening libcore.dll, the messages it posts,
// checks, and plain socket and file helpers.
#pragma once

#include "velmorin_engine.h"

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine_windows {

constexpr auto kBound = std::chrono::seconds(60);  // the generous bound of every wait

inline int failures = 0;

inline void check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

/// What the engine posts, per port.
struct Messages {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<int64_t, std::vector<std::string>> texts;

  static int post(void* context, int64_t port, const char* text) {
    auto* self = static_cast<Messages*>(context);
    if (text) {
      std::lock_guard lock(self->mutex);
      self->texts[port].push_back(text);
      self->changed.notify_all();
    }
    return 1;
  }
  /// Waits until a text of `port` from index `from` on contains `part`; answers it or "".
  std::string waitFor(int64_t port, size_t from, const std::string& part) {
    std::unique_lock lock(mutex);
    std::string found;
    changed.wait_for(lock, kBound, [&] {
      const auto& list = texts[port];
      for (size_t i = from; i < list.size(); ++i) {
        if (list[i].find(part) != std::string::npos) {
          found = list[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }
  size_t count(int64_t port) {
    std::lock_guard lock(mutex);
    return texts[port].size();
  }
};

struct Library {
  VelmorinSetupOnceFn setupOnce;
  VelmorinSetupFn setup;
  VelmorinChangeConfigOptionsFn changeConfigOptions;
  VelmorinGenerateConfigFn generateConfig;
  VelmorinStartFn start;
  VelmorinStopFn stop;
  VelmorinStartCommandClientFn startCommandClient;
  VelmorinStopCommandClientFn stopCommandClient;
  VelmorinSelectOutboundFn selectOutbound;
  VelmorinUrlTestFn urlTest;
};

inline std::wstring wide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(size > 0 ? size - 1 : 0, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
  return out;
}

inline bool open(const std::string& path, Library& lib) {
  HMODULE module = LoadLibraryExW(wide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    std::printf("LoadLibrary %s failed: %lu\n", path.c_str(), GetLastError());
    return false;
  }
  bool all = true;
  const auto find = [&](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
        reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!slot) std::printf("missing export %s\n", name);
    all = all && slot;
  };
  find(lib.setupOnce, "setupOnce");
  find(lib.setup, "setup");
  find(lib.changeConfigOptions, "changeConfigOptions");
  find(lib.generateConfig, "generateConfig");
  find(lib.start, "start");
  find(lib.stop, "stop");
  find(lib.startCommandClient, "startCommandClient");
  find(lib.stopCommandClient, "stopCommandClient");
  find(lib.selectOutbound, "selectOutbound");
  find(lib.urlTest, "urlTest");
  return all;
}

inline SOCKET connectTo(uint16_t port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  DWORD timeout = static_cast<DWORD>(std::chrono::milliseconds(kBound).count());
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  if (connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

inline bool sendAll(SOCKET s, const std::string& data) {
  return send(s, data.data(), static_cast<int>(data.size()), 0) == static_cast<int>(data.size());
}

inline std::string receiveAll(SOCKET s) {
  std::string out;
  char buffer[4096];
  for (int n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, n);
  return out;
}

inline std::string receiveExactly(SOCKET s, size_t size) {
  std::string out;
  char buffer[512];
  while (out.size() < size) {
    const int n = recv(s, buffer, static_cast<int>(std::min(sizeof buffer, size - out.size())), 0);
    if (n <= 0) break;
    out.append(buffer, n);
  }
  return out;
}

/// This program's executable file name, as the owner tables name it.
inline std::string programName() {
  wchar_t path[MAX_PATH];
  const DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, size);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  return std::string(name.begin(), name.end());  // ASCII: the build names it
}

inline std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

inline bool writeFile(const std::string& path, const std::string& text) {
  std::FILE* f = _wfopen(wide(path).c_str(), L"wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

inline uint16_t freePort() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof at;
  bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
  getsockname(s, reinterpret_cast<sockaddr*>(&at), &size);
  closesocket(s);
  return ntohs(at.sin_port);
}

/// A TCP server on `address` (host order) at a port of its own: each connection is served by
/// `serve` on a thread of its own, then closed.
class TcpServer {
 public:
  TcpServer(u_long address, std::function<void(SOCKET)> serve) {
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(address);
    int size = sizeof at;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      return;
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this, serve] {
      for (;;) {
        SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        std::thread([client, serve] {
          serve(client);
          shutdown(client, SD_SEND);
          closesocket(client);
        }).detach();
      }
    });
  }
  ~TcpServer() {
    closesocket(listener_);
    if (thread_.joinable()) thread_.join();
  }
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;
  uint16_t port() const { return port_; }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace engine_windows
