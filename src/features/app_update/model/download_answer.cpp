#include "features/app_update/model/download_answer.h"

#include <limits>

namespace velmorin {
namespace {

struct ContentRange {
  std::optional<qint64> first;  // absent for "bytes */size"
  std::optional<qint64> last;
  std::optional<qint64> size;  // absent for "/*"
};

// "bytes 10-99/100", "bytes 10-99/*", "bytes */100".
std::optional<ContentRange> parseContentRange(const QByteArray& header) {
  const QByteArray text = header.trimmed();
  if (!text.startsWith("bytes ")) return std::nullopt;
  const QByteArray spec = text.mid(6).trimmed();
  const qsizetype slash = spec.indexOf('/');
  if (slash < 0) return std::nullopt;
  const QByteArray range = spec.left(slash);
  const QByteArray size = spec.mid(slash + 1);
  ContentRange r;
  if (size != "*") {
    r.size = parseHeaderInteger(size);
    if (!r.size) return std::nullopt;
  }
  if (range == "*") return r.size ? std::optional(r) : std::nullopt;
  const qsizetype dash = range.indexOf('-');
  if (dash < 0) return std::nullopt;
  r.first = parseHeaderInteger(range.left(dash));
  r.last = parseHeaderInteger(range.mid(dash + 1));
  if (!r.first || !r.last || *r.last < *r.first) return std::nullopt;
  if (r.size && *r.last >= *r.size) return std::nullopt;
  return r;
}

}  // namespace

std::optional<qint64> parseHeaderInteger(const QByteArray& header) {
  const QByteArray text = header.trimmed();
  if (text.isEmpty() || text.size() > 18) return std::nullopt;
  qint64 value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

DownloadAnswer judgeDownloadAnswer(int status, qint64 offset, const QByteArray& contentRange,
                                   const QByteArray& contentLength) {
  using A = DownloadAnswer::Action;
  DownloadAnswer answer;
  answer.status = status;
  const std::optional<qint64> length = parseHeaderInteger(contentLength);
  const auto totalFrom = [&](qint64 base) -> std::optional<qint64> {
    if (!length || *length < 1 || *length > std::numeric_limits<qint64>::max() - base)
      return std::nullopt;
    return *length + base;
  };
  const std::optional<ContentRange> range = parseContentRange(contentRange);
  switch (status) {
    case 200:
      answer.action = A::writeFromStart;
      answer.rangeIgnored = offset > 0;
      answer.total = totalFrom(0);
      return answer;
    case 206:
      if (range && range->first == offset) {
        answer.action = offset > 0 ? A::append : A::writeFromStart;
        answer.total = totalFrom(offset);
      } else {
        answer.action = offset > 0 ? A::restartWithoutRange : A::fail;
      }
      return answer;
    case 416:
      if (offset > 0 && range && !range->first && range->size == offset) {
        answer.action = A::complete;
        answer.total = offset;
      } else {
        answer.action = offset > 0 ? A::restartWithoutRange : A::fail;
      }
      return answer;
    default:
      answer.action = A::fail;
      return answer;
  }
}

std::optional<InstallerSignature> decodeInstallerSignature(const QByteArray& text) {
  const QList<QByteArray> lines = text.trimmed().split('\n');
  if (lines.size() != 2) return std::nullopt;
  const auto decoded =
      QByteArray::fromBase64Encoding(lines[0].trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != 64) return std::nullopt;
  static const QByteArray kPrefix = "version-code:";
  const QByteArray code = lines[1].trimmed();
  if (!code.startsWith(kPrefix)) return std::nullopt;
  const std::optional<qint64> versionCode = parseHeaderInteger(code.mid(kPrefix.size()));
  if (!versionCode || *versionCode < 1 || *versionCode > kMaxVersionCode) return std::nullopt;
  return InstallerSignature{decoded.decoded, *versionCode};
}

QByteArray signedVersionSuffix(qint64 versionCode) {
  return "\nversion-code: " + QByteArray::number(versionCode) + "\n";
}

}  // namespace velmorin
