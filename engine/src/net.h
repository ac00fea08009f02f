// Plain POSIX socket helpers. Every wait is bounded and gives way to a stop flag.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace velmorin_engine {

/// How long one slice of a wait lasts before the stop flag is looked at again.
inline constexpr int kPollSliceMs = 100;

/// A connected TCP socket (blocking, with a send time limit) or -1 with `error` set.
int connectTcp(const std::string& host, int port, std::chrono::milliseconds timeout,
               const std::atomic<bool>& stop, std::string& error);

/// Waits until `fd` can be read: 1 readable, 0 time limit or stop, -1 error.
int waitReadable(int fd, std::chrono::milliseconds timeout, const std::atomic<bool>& stop);

/// Sends all bytes; false when the peer is gone or the send time limit ran out.
bool sendAll(int fd, const char* data, size_t size);

void closeSocket(int fd);

}  // namespace velmorin_engine
