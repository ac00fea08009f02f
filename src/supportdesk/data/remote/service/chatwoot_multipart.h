#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace velmorin::supportdesk {

/// The MIME type of an attachment by the extension of its path (the text after the last ".",
/// lower-cased); application/octet-stream for anything not in the table.
QByteArray mediaTypeForFile(const QString& path);

/// A file name as it may stand inside a quoted multipart header value: '"', CR and LF are
/// percent-encoded, as browsers do.
QByteArray escapeMultipartFileName(const QString& fileName);

struct MultipartFile {
  QString fileName;
  QByteArray mediaType;
  QByteArray bytes;
};

struct MultipartBody {
  QByteArray contentType;  // multipart/form-data; boundary=...
  QByteArray body;
};

/// A multipart form: the text fields in order, then one part named `fileField` per file.
MultipartBody buildMultipart(const QList<QPair<QByteArray, QString>>& fields,
                             const QByteArray& fileField, const QList<MultipartFile>& files);

}  // namespace velmorin::supportdesk
