// The reader of the backend's version document on arbitrary text: it either fails with its own
// error or gives a record that holds what the document said.
#include "features/app_update/model/remote_version_entity.h"
#include "fuzz_check.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = fuzz::inputText(data, size);
  const QJsonObject document = QJsonDocument::fromJson(text.toUtf8()).object();
  const QDateTime readAt(QDate(2026, 12, 15), QTime(1, 0), Qt::UTC);
  try {
    const RemoteVersionEntity v = RemoteVersionEntity::fromDocument(document, readAt);
    fuzz::check(
        document.value(QStringLiteral("latestVersionName")).toString() == v.latestVersionName,
        "the version name changed", text);
    fuzz::check(document.value(QStringLiteral("updateUrl")).toString() == v.updateUrl,
                "the URL changed", text);
    fuzz::check(v.publishedAt.isValid(), "an invalid publication time was kept", text);
    fuzz::check(double(v.latestVersionCode) ==
                    document.value(QStringLiteral("latestVersionCode")).toDouble(),
                "the version code changed", text);
    fuzz::check(!v.toString().isEmpty(), "no text form", text);
  } catch (const RemoteVersionFormatError&) {
  }
  return 0;
}
