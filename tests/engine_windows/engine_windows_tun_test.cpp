// The engine library's VPN mode on Windows (run under Wine by run_engine_windows_tun_test.sh,
// beside the tests' stand-in wintun.dll, with the recording stand-in of the IP helper). The
// script joins the stand-in adapter's session to a Linux TUN device whose packets come from this
// program's own sockets bound to the adapter's addresses, so what they send enters the engine's
// stack through the adapter as a Windows program's traffic would.
//
// Usage: engine_windows_tun_test <libcore.dll> <working folder> <mode> [arguments]
//   crash <ss port> <password>: starts the VPN mode and ends the process without stopping;
//   run <ss port> <password> <far address> <direct address> <DNS port>: the cases below;
//   clean: a stop while nothing runs, which removes what a killed run left.
// Prints "page port proxied|direct <n> (<case>)" per case for the script, which finds the proxied
// ports in ss-server's log and the direct ones not, and one line per check; exits 0 when every
// check passed.
#include "engine_windows_support.h"

#include <fstream>
#include <random>
#include <sstream>

namespace {

using namespace engine_windows;

constexpr int64_t kStatusPort = 1;
constexpr char kAdapterAddress[] = "172.19.0.1";  // the full configuration's
constexpr char kAdapterDns[] = "172.19.0.2";      // the DNS server the engine gives the adapter
constexpr char kAdapterAddress6[] = "fdfe:dcba:9876::1";
constexpr char kAnswer[] = "10.77.0.9";  // what the script's DNS server answers
constexpr size_t kPayload = 1 << 20;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string recordOf(const char* variable) {
  char path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableA(variable, path, sizeof path);
  return n > 0 && n < sizeof path ? readFile(path) : std::string();
}

/// The stand-ins' records: the adapters, and the addresses, routes and DNS servers set.
std::string adapters() { return recordOf("VELMORIN_WINTUN_STANDIN_RECORD"); }
std::string settings() { return recordOf("VELMORIN_IPHELPER_RECORD"); }

/// The recorded settings that outlive an adapter (addresses, routes, DNS servers); its interface
/// settings (MTU, metric) go with it.
std::string lasting() {
  std::istringstream lines(settings());
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("interface ", 0) != 0) out += line + "\n";
  }
  return out;
}

/// The LUID of the adapter named `name` in the record ("" for none).
std::string luidOf(const std::string& name) {
  std::istringstream lines(adapters());
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, adapter, guid, luid;
    if (words >> kind >> adapter >> guid >> luid && adapter == name) return luid;
  }
  return "";
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

/// An echo server on every address: each connection gets back what it sends.
struct EchoServer : TcpServer {
  EchoServer()
      : TcpServer(INADDR_ANY, [](SOCKET client) {
          char buffer[16384];
          for (int n; (n = recv(client, buffer, sizeof buffer, 0)) > 0;) {
            if (!sendAll(client, std::string(buffer, n))) break;
          }
        }) {}
};

/// A socket whose source is the adapter's address (the script routes it into the adapter).
SOCKET adapterSocket(int family, int type) {
  SOCKET s = socket(family, type, 0);
  DWORD timeout = static_cast<DWORD>(std::chrono::milliseconds(kBound).count());
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  sockaddr_storage from{};
  int size = 0;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&from);
    in->sin_family = AF_INET;
    inet_pton(AF_INET, kAdapterAddress, &in->sin_addr);
    size = sizeof *in;
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&from);
    in6->sin6_family = AF_INET6;
    inet_pton(AF_INET6, kAdapterAddress6, &in6->sin6_addr);
    size = sizeof *in6;
  }
  bind(s, reinterpret_cast<sockaddr*>(&from), size);
  return s;
}

sockaddr_in addressOf(const std::string& ip, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
  return to;
}

/// Sends `data` through the adapter to the echo server at `ip` and answers what comes back.
std::string echoThroughAdapter(const std::string& ip, uint16_t port, const std::string& data) {
  SOCKET s = adapterSocket(AF_INET, SOCK_STREAM);
  const sockaddr_in to = addressOf(ip, port);
  if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    std::printf("  connect to %s:%u: error %d\n", ip.c_str(), port, WSAGetLastError());
    closesocket(s);
    return "";
  }
  std::thread writer([&] {
    sendAll(s, data);
    shutdown(s, SD_SEND);
  });
  std::string back = receiveExactly(s, data.size());
  writer.join();
  closesocket(s);
  return back;
}

/// One DNS question for `name`'s address.
std::string dnsQuery(const std::string& name) {
  std::string q("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  size_t start = 0;
  while (start <= name.size()) {
    const size_t dot = std::min(name.find('.', start), name.size());
    q += static_cast<char>(dot - start);
    q += name.substr(start, dot - start);
    start = dot + 1;
  }
  q += std::string("\x00\x00\x01\x00\x01", 5);
  return q;
}

/// Asks the adapter's DNS server for `name` through the adapter; answers the first address in the
/// answer, or "".
std::string resolveThroughAdapter(const std::string& name) {
  SOCKET s = adapterSocket(AF_INET, SOCK_DGRAM);
  const sockaddr_in to = addressOf(kAdapterDns, 53);
  const std::string query = dnsQuery(name);
  sendto(s, query.data(), static_cast<int>(query.size()), 0, reinterpret_cast<const sockaddr*>(&to),
         sizeof to);
  char answer[512];
  const int n = recv(s, answer, sizeof answer, 0);
  closesocket(s);
  // The last four bytes of an answer with one A record are its address.
  if (n < static_cast<int>(query.size()) + 16 || answer[7] == 0) return "";
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, answer + n - 4, text, sizeof text);
  return text;
}

/// Connects through the adapter over IPv6; answers the connect's error (0 when it connected).
int connect6ThroughAdapter(const std::string& ip, uint16_t port) {
  SOCKET s = adapterSocket(AF_INET6, SOCK_STREAM);
  sockaddr_in6 to{};
  to.sin6_family = AF_INET6;
  to.sin6_port = htons(port);
  inet_pton(AF_INET6, ip.c_str(), &to.sin6_addr);
  const int result = connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  const int error = result == 0 ? 0 : WSAGetLastError();
  closesocket(s);
  return error;
}

struct Engine {
  Library lib{};
  Messages messages;
  VelmorinHostMessaging host{&messages, &Messages::post};
  std::string configPath;

  bool open(const std::string& libraryPath, const std::string& folder) {
    if (!engine_windows::open(libraryPath, lib)) return false;
    lib.setupOnce(&host);
    configPath = folder + "\\config.json";
    return std::string(lib.setup(folder.c_str(), (folder + "\\work").c_str(), folder.c_str(),
                                 kStatusPort, 0)) == "";
  }
  bool writeConfig(const std::string& ssPort, const std::string& password) {
    return writeFile(configPath,
                     "{\"outbounds\":[{\"type\":\"shadowsocks\",\"tag\":\"ss\",\"server\":"
                     "\"127.0.0.1\",\"server_port\":" +
                         ssPort + ",\"method\":\"aes-256-gcm\",\"password\":\"" + password +
                         "\"}],\"route\":{\"final\":\"ss\"}}");
  }
  /// Starts with `options`; answers the status text that ended the wait ("" on none).
  std::string start(const std::string& options) {
    if (std::string(lib.changeConfigOptions(options.c_str())) != "") return "options refused";
    const size_t mark = messages.count(kStatusPort);
    if (std::string(lib.start(configPath.c_str(), 0)) != "") return "start refused";
    const std::string started = messages.waitFor(kStatusPort, mark, "\"Started\"");
    if (started.empty()) {
      std::lock_guard lock(messages.mutex);
      for (const auto& t : messages.texts[kStatusPort]) std::printf("  status: %s\n", t.c_str());
    }
    return started;
  }
  bool stop() {
    const size_t mark = messages.count(kStatusPort);
    return std::string(lib.stop()) == "" &&
           !messages.waitFor(kStatusPort, mark, "\"Stopped\"").empty();
  }
};

std::string vpnOptions(const std::string& rules, const std::string& dnsPort = "0",
                       const std::string& farAddress = "") {
  std::string options =
      "{\"log-level\":\"debug\",\"enable-tun\":true,\"mixed-port\":" + std::to_string(freePort()) +
      ",\"mtu\":1400,\"strict-route\":true,\"ipv6-mode\":\"ipv4_only\",\"block-ads\":false,"
      "\"bypass-lan\":false,\"region\":\"other\",\"rules\":[" +
      rules + "]";
  if (!farAddress.empty())
    options += ",\"remote-dns-address\":\"udp://" + farAddress + ":" + dnsPort + "\"";
  return options + "}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::printf("usage: %s <libcore.dll> <working folder> crash|run|clean [arguments]\n", argv[0]);
    return 2;
  }
  const std::string libraryPath = argv[1], folder = argv[2], mode = argv[3];
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  Engine engine;
  if (!engine.open(libraryPath, folder)) return 1;

  if (mode == "crash" && argc == 6) {
    check(engine.writeConfig(argv[4], argv[5]), "configuration written");
    check(!engine.start(vpnOptions("")).empty(), "the VPN mode started (to be killed)");
    check(countOf(adapters(), "adapter velmorin-tun ") == 1, "the adapter exists");
    std::fflush(stdout);
    // Ends as a killed process does: none of the engine's code runs.
    TerminateProcess(GetCurrentProcess(), failures == 0 ? 9 : 1);
  }
  if (mode == "clean") {
    check(countOf(adapters(), "adapter velmorin-tun ") == 1 && !lasting().empty(),
          "a killed run left its adapter and settings");
    check(engine.stop(), "a stop while nothing runs");
    check(adapters().empty(), "no adapter is left: " + adapters());
    check(lasting().empty(), "no address, route or DNS server is left: " + lasting());
  }
  if (mode == "run" && argc == 9) {
    const std::string ssPort = argv[4], password = argv[5], farAddress = argv[6],
                      directAddress = argv[7], dnsPort = argv[8];
    check(engine.writeConfig(ssPort, password), "configuration written");
    check(countOf(adapters(), "adapter velmorin-tun ") == 1, "a killed run left its adapter");
    EchoServer echo;
    const std::string self = programName();

    // Everything through the tunnel, but the "always direct" address.
    const std::string started = engine.start(vpnOptions(
        "{\"ip\":\"" + directAddress + "/32\",\"outbound\":\"bypass\"}", dnsPort, farAddress));
    check(!started.empty(), "the VPN mode starts with the stand-in driver");
    check(countOf(adapters(), "adapter velmorin-tun ") == 1,
          "one adapter: the one a killed run left was replaced: " + adapters());
    // Only the new adapter's settings: the killed run's went with its adapter.
    const std::string luid = luidOf("velmorin-tun");
    const std::string expected = "interface " + luid + " ipv4 mtu 1400 metric 0\n";
    check(lasting() == "address " + luid + " 172.19.0.1/28\ndns " + luid + " ipv4 172.19.0.2\n" +
                           "route " + luid + " 0.0.0.0/1 on-link\nroute " + luid +
                           " 128.0.0.0/1 on-link\nroute " + luid + " ::/1 on-link\nroute " + luid +
                           " 8000::/1 on-link\n",
          "the adapter's address (no IPv6 with IPv6 off), DNS server and routes (IPv6 too: strict "
          "routing): " +
              lasting());
    check(countOf(settings(), expected) == 1, "the adapter's MTU and metric: " + settings());

    std::mt19937 random(7);
    std::string payload(kPayload, '\0');
    for (char& c : payload) c = static_cast<char>(random());
    EchoServer proxied;
    std::printf("page port proxied %u (1 MiB through the adapter)\n", proxied.port());
    check(echoThroughAdapter(farAddress, proxied.port(), payload) == payload,
          "1 MiB sent into the adapter comes back whole through the server");
    std::printf("page port proxied %s (DNS through the adapter)\n", dnsPort.c_str());
    check(resolveThroughAdapter("probe.velmorinvpn.com") == kAnswer,
          "a DNS query sent into the adapter is answered through the server");
    EchoServer always;
    std::printf("page port direct %u (always direct)\n", always.port());
    check(echoThroughAdapter(directAddress, always.port(), "direct") == "direct",
          "an always-direct address is reached directly");
    const int refused = connect6ThroughAdapter("fd77::2", echo.port());
    check(refused == WSAECONNREFUSED,
          "IPv6 into the adapter is refused with IPv6 off (error " + std::to_string(refused) + ")");
    check(engine.stop(), "stop");
    check(adapters().empty(), "stop removes the adapter: " + adapters());
    check(lasting().empty(), "stop removes the addresses, routes and DNS servers: " + lasting());

    // This program excluded: its connections through the adapter go directly.
    check(!engine.start(vpnOptions("{\"process-name\":\"" + self + "\",\"outbound\":\"bypass\"}"))
               .empty(),
          "the VPN mode starts with this program excluded");
    EchoServer excluded;
    std::printf("page port direct %u (this program excluded)\n", excluded.port());
    check(echoThroughAdapter(farAddress, excluded.port(), "excluded") == "excluded",
          "an excluded program's connection is carried directly");
    check(engine.stop(), "stop");

    // A route the system refuses: the start is refused with the route and the reason, and what
    // it had set is taken back.
    SetEnvironmentVariableA("VELMORIN_IPHELPER_REFUSE", "CreateIpForwardEntry2");
    const size_t mark = engine.messages.count(kStatusPort);
    check(std::string(engine.lib.changeConfigOptions(vpnOptions("").c_str())) == "" &&
              std::string(engine.lib.start(engine.configPath.c_str(), 0)) == "",
          "a start whose route is refused answers at once");
    const std::string refusedRoute = engine.messages.waitFor(kStatusPort, mark, "\"Stopped\"");
    check(refusedRoute.find("the VPN mode could not add the route to 0.0.0.0/1 into the adapter: "
                            "CreateIpForwardEntry2 to 0.0.0.0/1: Access") != std::string::npos,
          "the refusal names the route and the system's reason: " + refusedRoute);
    check(adapters().empty(), "the refused start removed its adapter: " + adapters());
    check(lasting().empty(), "the refused start removed its address and DNS server: " + lasting());
    SetEnvironmentVariableA("VELMORIN_IPHELPER_REFUSE", nullptr);
  }
  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks FAILED");
  return failures == 0 ? 0 : 1;
}
