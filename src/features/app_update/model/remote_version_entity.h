#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velmorin {

/// A version document that cannot be read: a required attribute missing, or an attribute of the
/// wrong type or form.
class RemoteVersionFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The newest release of the client as the backend's version document describes it.
struct RemoteVersionEntity {
  QString latestVersionName;
  qint64 latestVersionCode = 0;
  bool forceUpdate = false;
  QString updateUrl;
  std::optional<QString> releaseNotes;
  qint64 minSupportedVersionCode = 0;
  QDateTime publishedAt;

  /// Reads the document's attributes (other members are ignored). "latestVersionName",
  /// "latestVersionCode" and "updateUrl" are required; "forceUpdate" defaults to false,
  /// "minSupportedVersionCode" to 0, "releaseNotes" to none and "publishedAt" (ISO 8601) to
  /// `readAt`. An absent optional attribute may also be null. Throws RemoteVersionFormatError.
  static RemoteVersionEntity fromDocument(const QJsonObject& attributes, const QDateTime& readAt);

  /// "RemoteVersionEntity(latestVersionName: ..., ..., publishedAt: ...)".
  QString toString() const;

  friend bool operator==(const RemoteVersionEntity&, const RemoteVersionEntity&) = default;
};

size_t qHash(const RemoteVersionEntity& version, size_t seed = 0);

}  // namespace velmorin
