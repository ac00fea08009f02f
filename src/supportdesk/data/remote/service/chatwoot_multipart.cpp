#include "supportdesk/data/remote/service/chatwoot_multipart.h"

#include <QRandomGenerator>

namespace velmorin::supportdesk {

QByteArray mediaTypeForFile(const QString& path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return "application/octet-stream";
  const QString ext = path.mid(dot + 1).toLower();
  static const QList<QPair<QStringList, QByteArray>> table = {
      {{QStringLiteral("jpg"), QStringLiteral("jpeg")}, "image/jpeg"},
      {{QStringLiteral("png")}, "image/png"},
      {{QStringLiteral("gif")}, "image/gif"},
      {{QStringLiteral("webp")}, "image/webp"},
      {{QStringLiteral("bmp")}, "image/bmp"},
      {{QStringLiteral("heic")}, "image/heic"},
      {{QStringLiteral("mp4")}, "video/mp4"},
      {{QStringLiteral("mov")}, "video/quicktime"},
      {{QStringLiteral("pdf")}, "application/pdf"},
      {{QStringLiteral("txt"), QStringLiteral("log")}, "text/plain"},
      {{QStringLiteral("zip")}, "application/zip"},
  };
  for (const auto& [extensions, type] : table)
    if (extensions.contains(ext)) return type;
  return "application/octet-stream";
}

QByteArray escapeMultipartFileName(const QString& fileName) {
  QByteArray out;
  for (const char c : fileName.toUtf8()) {
    if (c == '"')
      out += "%22";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

MultipartBody buildMultipart(const QList<QPair<QByteArray, QString>>& fields,
                             const QByteArray& fileField, const QList<MultipartFile>& files) {
  // A random boundary that the parts do not contain.
  QByteArray boundary;
  do {
    boundary = "----velmorin" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
  } while ([&] {
    for (const auto& f : files)
      if (f.bytes.contains(boundary)) return true;
    for (const auto& [name, value] : fields)
      if (value.toUtf8().contains(boundary)) return true;
    return false;
  }());
  QByteArray body;
  for (const auto& [name, value] : fields) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
            value.toUtf8() + "\r\n";
  }
  for (const MultipartFile& f : files) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fileField +
            "\"; filename=\"" + escapeMultipartFileName(f.fileName) +
            "\"\r\nContent-Type: " + f.mediaType + "\r\n\r\n" + f.bytes + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return {"multipart/form-data; boundary=" + boundary, body};
}

}  // namespace velmorin::supportdesk
