// The ten exports with C linkage. Each answer lives in a per-thread buffer until the thread's
// next call; no exception leaves the library.
#include "common.h"
#include "engine.h"
#include "velmorin_engine.h"

#include <cstdlib>
#include <exception>
#include <string>

namespace {

using velmorin_engine::Engine;

/// The names listed in VELMORIN_ENGINE_FAIL (comma-separated) answer a forced error.
bool forcedToFail(std::string_view name) {
  const char* list = std::getenv("VELMORIN_ENGINE_FAIL");
  if (!list) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    if (rest.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

template <typename Call>
const char* answer(std::string_view name, Call&& call) {
  thread_local std::string buffer;
  try {
    if (forcedToFail(name)) {
      buffer = "error: " + std::string(name) + " failed (forced by VELMORIN_ENGINE_FAIL)";
    } else {
      buffer = velmorin_engine::toValidUtf8(call());
    }
  } catch (const std::exception& e) {
    buffer = velmorin_engine::toValidUtf8(std::string(name) + ": " + e.what());
  } catch (...) {
    buffer = std::string(name) + ": internal error";
  }
  return buffer.c_str();
}

}  // namespace

extern "C" {

void setupOnce(const VelmorinHostMessaging* host) {
  try {
    Engine::instance().setupOnce(host);
  } catch (...) {
  }
}

const char* setup(const char* baseDir, const char* workingDir, const char* tempDir,
                  int64_t statusPort, unsigned char debug) {
  return answer("setup", [&] {
    return Engine::instance().setup(baseDir, workingDir, tempDir, statusPort, debug != 0);
  });
}

const char* changeConfigOptions(const char* optionsJson) {
  return answer("changeConfigOptions",
                [&] { return Engine::instance().changeConfigOptions(optionsJson); });
}

const char* generateConfig(const char* path) {
  return answer("generateConfig", [&] { return Engine::instance().generateConfig(path); });
}

const char* start(const char* path, unsigned char disableMemoryLimit) {
  return answer("start", [&] { return Engine::instance().start(path, disableMemoryLimit != 0); });
}

const char* stop(void) {
  return answer("stop", [&] { return Engine::instance().stop(); });
}

const char* startCommandClient(int32_t command, int64_t port) {
  return answer("startCommandClient",
                [&] { return Engine::instance().startCommandClient(command, port); });
}

const char* stopCommandClient(int32_t command) {
  return answer("stopCommandClient", [&] { return Engine::instance().stopCommandClient(command); });
}

const char* selectOutbound(const char* groupTag, const char* outboundTag) {
  return answer("selectOutbound",
                [&] { return Engine::instance().selectOutbound(groupTag, outboundTag); });
}

const char* urlTest(const char* groupTag) {
  return answer("urlTest", [&] { return Engine::instance().urlTest(groupTag); });
}

}  // extern "C"
