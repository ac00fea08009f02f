// What the engine's C++ part asks of the operating system: files by UTF-8 path, the local time,
// and the checks of the transparent-proxy inbound. platform_posix.cpp and platform_windows.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace velmorin_engine {

/// A file system path from UTF-8 text (the engine's paths are UTF-8 on every system).
std::filesystem::path pathFromUtf8(const std::string& path);

/// Opens the file at the UTF-8 `path` for appending, not inherited by child processes; null with
/// errno set when it cannot.
std::FILE* openForAppending(const std::string& path);

/// The local calendar time of `when`.
std::tm localTime(std::time_t when);

/// Why this process may not run a transparent proxy, or "" when it may.
std::string transparentProxyRefusal();

/// Whether a TCP port can be had on the IPv4 `address` now.
bool tcpPortFree(const std::string& address, int64_t port);

/// Whether `name` is an IPv4 or IPv6 address written out rather than a host name.
bool isAddressLiteral(const std::string& name);

}  // namespace velmorin_engine
