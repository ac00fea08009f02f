// Small helpers shared by the engine's parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmorin_engine {

/// The text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string toValidUtf8(std::string_view text);

/// The whole content of a file, or nullopt with `error` set to the reason.
std::optional<std::string> readWholeFile(const std::string& path, std::string& error);

std::string toLower(std::string_view text);

/// Log levels in order of verbosity; the names are the option values of "log-level".
enum class Level { trace, debug, info, warn, error, fatal, panic };
const char* levelWord(Level level);  // "TRACE" ... "PANIC"
std::optional<Level> levelFromName(std::string_view name);

}  // namespace velmorin_engine
