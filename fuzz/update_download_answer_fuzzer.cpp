// The judge of installer download answers and the signature file reader on arbitrary header
// texts: a partial file is only continued exactly at its end, only a 416 naming its own size
// completes it, and a signature is exactly 64 bytes.
#include "features/app_update/model/download_answer.h"
#include "fuzz_check.h"

#include <QList>

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // "<status>\n<offset>\n<Content-Range>\n<Content-Length>", each part optional.
  const QList<QByteArray> parts = input.split('\n');
  const int status = parts.value(0).toInt();
  const qint64 offset = qMax<qint64>(0, parts.value(1).toLongLong());
  const QByteArray range = parts.value(2);
  const QByteArray length = parts.value(3);
  const QString detail = QString::fromLatin1(input.toPercentEncoding());
  using A = DownloadAnswer::Action;
  const DownloadAnswer answer = judgeDownloadAnswer(status, offset, range, length);
  fuzz::check(answer.status == status, "the status changed", detail);
  if (answer.action == A::append) {
    fuzz::check(status == 206 && offset > 0, "appended without a range answer", detail);
    const QByteArray spec = range.trimmed().mid(6).trimmed();
    fuzz::check(parseHeaderInteger(spec.left(spec.indexOf('-'))) == offset,
                "appended at another offset", detail);
  }
  if (answer.action == A::complete)
    fuzz::check(status == 416 && offset > 0 && answer.total == offset,
                "completed a file of another size", detail);
  if (answer.action == A::writeFromStart)
    fuzz::check(status == 200 || status == 206, "wrote a failed answer", detail);
  if (answer.total && answer.action == A::append)
    fuzz::check(*answer.total > offset, "a total not beyond the offset", detail);
  if (status != 200 && status != 206 && status != 416)
    fuzz::check(answer.action == A::fail, "an error passed", detail);

  if (const auto signature = decodeInstallerSignature(input)) {
    fuzz::check(signature->signature.size() == 64, "a signature of the wrong size", detail);
    fuzz::check(signature->versionCode >= 1 && signature->versionCode <= kMaxVersionCode,
                "a negative or absurd version code", detail);
  }
  if (const auto number = parseHeaderInteger(input))
    fuzz::check(*number >= 0, "a negative header number", detail);
  return 0;
}
