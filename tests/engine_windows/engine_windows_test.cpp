// The engine library on Windows (run under Wine by run_engine_windows_test.sh): opens libcore.dll
// by its full path as the client does, starts a shadowsocks outbound to the ss-server the script
// runs on loopback, fetches a page of this program's own through the mixed port (HTTP proxy and
// SOCKS5), stops; does so again under per-application rules in the exclude and include modes
// (this program's connections found in the system's owner tables); and checks that a start in
// the VPN mode is refused with the Wintun reason.
//
// Usage: engine_windows_test <libcore.dll> <working folder> <ss-server port> <password>
// Prints "page port proxied|direct <n> (<case>)" per case (the script looks for the proxied ports
// in ss-server's log, and for the direct ones not) and one line per check; exits 0 when every
// check passed.
#include "engine_windows_support.h"

namespace {

using namespace engine_windows;

constexpr int64_t kStatusPort = 1;
constexpr char kPageBody[] = "served on Windows through the engine";

/// A page on loopback: answers every connection with one HTTP answer and closes it.
struct PageServer : TcpServer {
  PageServer()
      : TcpServer(INADDR_LOOPBACK, [](SOCKET client) {
          char request[4096];
          recv(client, request, sizeof request, 0);
          const std::string body = kPageBody;
          sendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body);
        }) {}
};

std::string bodyOf(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

/// The page through the mixed port as an HTTP proxy.
std::string fetchThroughHttpProxy(uint16_t mixedPort, uint16_t pagePort) {
  SOCKET s = connectTo(mixedPort);
  if (s == INVALID_SOCKET) return "(no connection to the mixed port)";
  const std::string host = "127.0.0.1:" + std::to_string(pagePort);
  sendAll(s,
          "GET http://" + host + "/ HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
  std::string answer = receiveAll(s);
  closesocket(s);
  return answer;
}

/// The page through the mixed port as a SOCKS5 proxy.
std::string fetchThroughSocks5(uint16_t mixedPort, uint16_t pagePort) {
  SOCKET s = connectTo(mixedPort);
  if (s == INVALID_SOCKET) return "(no connection to the mixed port)";
  std::string answer;
  const std::string request{'\x05',
                            '\x01',
                            '\x00',
                            '\x01',
                            '\x7f',
                            '\x00',
                            '\x00',
                            '\x01',
                            static_cast<char>(pagePort >> 8),
                            static_cast<char>(pagePort & 0xff)};
  if (sendAll(s, std::string("\x05\x01\x00", 3)) &&
      receiveExactly(s, 2) == std::string("\x05\x00", 2) && sendAll(s, request) &&
      receiveExactly(s, 10).substr(0, 2) == std::string("\x05\x00", 2) &&
      sendAll(s, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")) {
    answer = receiveAll(s);
  }
  closesocket(s);
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::printf("usage: %s <libcore.dll> <working folder> <ss-server port> <password>\n", argv[0]);
    return 2;
  }
  const std::string libraryPath = argv[1], folder = argv[2], ssPort = argv[3], password = argv[4];
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);

  Library lib{};
  if (!open(libraryPath, lib)) return 1;
  check(true, "libcore.dll opened by its full path, all ten exports found");

  Messages messages;
  VelmorinHostMessaging host{&messages, &Messages::post};
  lib.setupOnce(&host);
  // A working folder whose name is not ASCII: the engine's paths are UTF-8.
  const std::string working = folder + "\\работа";
  check(
      std::string(lib.setup(folder.c_str(), working.c_str(), folder.c_str(), kStatusPort, 0)) == "",
      "setup");
  check(GetFileAttributesW(wide(working + "\\box.log").c_str()) != INVALID_FILE_ATTRIBUTES,
        "box.log is in the working folder");

  const uint16_t mixedPort = freePort();
  const std::string configPath = folder + "\\config.json";
  check(writeFile(configPath,
                  "{\"outbounds\":[{\"type\":\"shadowsocks\",\"tag\":\"ss\",\"server\":"
                  "\"127.0.0.1\",\"server_port\":" +
                      ssPort + ",\"method\":\"aes-256-gcm\",\"password\":\"" + password +
                      "\"}],\"route\":{\"final\":\"ss\"}}"),
        "configuration written");

  // One run per case: the page of the case's own port through the mixed port; the script then
  // finds the proxied pages' ports in ss-server's log, and not the direct ones'.
  const std::string self = programName();
  struct Case {
    const char* name;
    std::string rules;  // the options' per-application rule, as the client writes it
    bool proxied;
  };
  const Case cases[] = {
      {"no rule", "", true},
      {"exclude mode, this program listed",
       "{\"process-name\":\"" + self + "\",\"outbound\":\"bypass\"}", false},
      {"exclude mode, other programs listed",
       "{\"process-name\":\"a.exe,b.exe\",\"outbound\":\"bypass\"}", true},
      {"include mode, this program listed (letter case changed)",
       "{\"process-name\":\"a.exe," + upper(self) + "\",\"invert\":true,\"outbound\":\"bypass\"}",
       true},
      {"include mode, other programs listed",
       "{\"process-name\":\"a.exe,b.exe\",\"invert\":true,\"outbound\":\"bypass\"}", false},
  };
  for (const Case& c : cases) {
    PageServer page;
    std::printf("page port %s %u (%s)\n", c.proxied ? "proxied" : "direct", page.port(), c.name);
    const std::string options =
        "{\"log-level\":\"info\",\"mixed-port\":" + std::to_string(mixedPort) +
        ",\"block-ads\":false,\"bypass-lan\":false,\"region\":\"other\",\"rules\":[" + c.rules +
        "]}";
    check(std::string(lib.changeConfigOptions(options.c_str())) == "",
          std::string("changeConfigOptions: ") + c.name);
    if (c.rules.empty()) {
      const std::string full = lib.generateConfig(configPath.c_str());
      check(full.rfind("error", 0) != 0 && full.find("\"mixed\"") != std::string::npos,
            "generateConfig answers the full configuration");
    }
    size_t mark = messages.count(kStatusPort);
    check(std::string(lib.start(configPath.c_str(), 0)) == "", "start answers at once");
    const std::string started = messages.waitFor(kStatusPort, mark, "\"Started\"");
    check(!started.empty(), "the status port says Started");
    if (started.empty()) {
      std::lock_guard lock(messages.mutex);
      for (const auto& t : messages.texts[kStatusPort]) std::printf("  status: %s\n", t.c_str());
    }
    const std::string viaHttp = fetchThroughHttpProxy(mixedPort, page.port());
    check(bodyOf(viaHttp) == kPageBody,
          std::string("a page through the mixed port (HTTP proxy), ") + c.name + ": " +
              viaHttp.substr(0, viaHttp.find("\r\n")));
    if (c.rules.empty()) {
      const std::string viaSocks = fetchThroughSocks5(mixedPort, page.port());
      check(bodyOf(viaSocks) == kPageBody, "a page through the mixed port (SOCKS5)");
    }
    mark = messages.count(kStatusPort);
    check(std::string(lib.stop()) == "", "stop answers");
    check(!messages.waitFor(kStatusPort, mark, "\"Stopped\"").empty(),
          "the status port says Stopped");
    check(connectTo(mixedPort) == INVALID_SOCKET, "the mixed port is closed after stop");
  }

  // The VPN mode: Wine runs programs elevated, and no Wintun driver is here.
  const std::string tunOptions = "{\"mixed-port\":" + std::to_string(mixedPort) +
                                 ",\"enable-tun\":true,\"block-ads\":false,\"bypass-lan\":false}";
  check(std::string(lib.changeConfigOptions(tunOptions.c_str())) == "", "VPN mode options");
  const size_t mark = messages.count(kStatusPort);
  check(std::string(lib.start(configPath.c_str(), 0)) == "", "VPN mode start answers at once");
  const std::string refused = messages.waitFor(kStatusPort, mark, "\"Stopped\"");
  check(refused.find("the VPN mode needs the Wintun driver") != std::string::npos,
        "the VPN mode start is refused with the Wintun reason: " + refused);

  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks FAILED");
  return failures == 0 ? 0 : 1;
}
