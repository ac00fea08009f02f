// A stand-in for a Windows tool the client starts (built as powershell.exe and
// CheckNetIsolation.exe): it records how it was called and answers what the test laid out.
// Everything lives in the folder named by VELMORIN_STANDIN_DIR, as files named after the tool:
//   <tool>.args    written: the arguments, one a line
//   <tool>.calls   appended: one line per call
//   <tool>.script  written: the decoded text of "-EncodedCommand" (Base64 of UTF-16LE), as UTF-8
//   <tool>.list    written: the file a script reads with ReadAllLines('<path>'), copied
//   <tool>.stdout, <tool>.stderr, <tool>.exit   read: the answer (default: nothing, exit code 0)
// Plain C++, so that one source serves the Linux and the Windows builds.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#ifndef STANDIN_NAME
#error "STANDIN_NAME names the tool"
#endif

namespace {

std::string folder;

std::string file(const std::string& ending) { return folder + "/" + STANDIN_NAME + ending; }

std::optional<std::string> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeAll(const std::string& path, const std::string& text, bool append = false) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out << text;
}

/// Standard Base64 with padding; none when anything else stands in it.
std::optional<std::string> decodeBase64(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 4) {
    unsigned value = 0;
    int pad = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++pad;
        value <<= 6;
        continue;
      }
      const size_t at = kAlphabet.find(c);
      if (at == std::string::npos || pad > 0) return std::nullopt;
      value = (value << 6) | unsigned(at);
    }
    bytes += char((value >> 16) & 0xff);
    if (pad < 2) bytes += char((value >> 8) & 0xff);
    if (pad < 1) bytes += char(value & 0xff);
  }
  return bytes;
}

void appendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xc0 | (code >> 6));
    out += char(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += char(0xe0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3f));
    out += char(0x80 | (code & 0x3f));
  } else {
    out += char(0xf0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3f));
    out += char(0x80 | ((code >> 6) & 0x3f));
    out += char(0x80 | (code & 0x3f));
  }
}

/// UTF-16LE bytes as UTF-8 (a byte-order mark stays in the text); none when malformed.
std::optional<std::string> utf16leToUtf8(const std::string& bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    unsigned unit = unsigned(static_cast<unsigned char>(bytes[i])) |
                    unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (unit >= 0xd800 && unit < 0xdc00) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      const unsigned low = unsigned(static_cast<unsigned char>(bytes[i + 2])) |
                           unsigned(static_cast<unsigned char>(bytes[i + 3])) << 8;
      if (low < 0xdc00 || low >= 0xe000) return std::nullopt;
      unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
      i += 2;
    } else if (unit >= 0xdc00 && unit < 0xe000) {
      return std::nullopt;
    }
    appendUtf8(out, unit);
  }
  return out;
}

/// The path of "ReadAllLines('<path>')" in a script, its doubled quotes made single.
std::optional<std::string> listFileOf(const std::string& script) {
  const std::string start = "ReadAllLines('";
  size_t at = script.find(start);
  if (at == std::string::npos) return std::nullopt;
  std::string path;
  for (at += start.size(); at < script.size(); ++at) {
    if (script[at] != '\'') {
      path += script[at];
    } else if (at + 1 < script.size() && script[at + 1] == '\'') {
      path += '\'';
      ++at;
    } else {
      return path;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("VELMORIN_STANDIN_DIR");
  if (!dir || !*dir) {
    std::cerr << STANDIN_NAME << " stand-in: VELMORIN_STANDIN_DIR is not set\n";
    return 9;
  }
  folder = dir;
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(argv[i]) + "\n";
  writeAll(file(".args"), args);
  writeAll(file(".calls"), "call\n", true);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) != "-EncodedCommand") continue;
    const auto bytes = decodeBase64(argv[i + 1]);
    const auto script = bytes ? utf16leToUtf8(*bytes) : std::nullopt;
    if (!script) {
      std::cerr << "Cannot decode the encoded command\n";
      return 1;
    }
    writeAll(file(".script"), *script);
    if (const auto list = listFileOf(*script)) {
      const auto paths = readAll(*list);
      if (!paths) {
        std::cerr << "Cannot read " << *list << "\n";
        return 1;
      }
      writeAll(file(".list"), *paths);
    }
  }
  if (const auto out = readAll(file(".stdout"))) std::cout << *out << std::flush;
  if (const auto err = readAll(file(".stderr"))) std::cerr << *err << std::flush;
  const auto code = readAll(file(".exit"));
  return code ? std::atoi(code->c_str()) : 0;
}
