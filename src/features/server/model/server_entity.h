#pragma once

#include <QHashFunctions>
#include <QString>

class QJsonObject;

namespace velmorin {

class Translations;

/// One server of the catalogue: the backend document id, its place and its share link.
class ServerEntity {
 public:
  /// The id of the automatic choice.
  static inline const QString kAutoId = QStringLiteral("AUTO");

  /// A new record: equal in value to any other with the same four fields, but not identical().
  ServerEntity(QString id, QString country, QString city, QString url);

  /// The automatic choice: id "AUTO", everything else empty. The initial selection and the
  /// fallback when the selected server leaves the list.
  static const ServerEntity& automatic();

  /// A server from a backend server document: the id from "$id"; "country" and "city" default to
  /// "Unknown", "config" to the empty text when absent or null. Throws std::invalid_argument when
  /// one of them holds something other than text.
  static ServerEntity fromAppwriteDocument(const QJsonObject& document);

  const QString& id() const { return id_; }
  /// "Unknown" when the document has none.
  const QString& country() const { return country_; }
  /// "Unknown" when the document has none.
  const QString& city() const { return city_; }
  /// The share link; empty when the document has none.
  const QString& url() const { return url_; }

  /// The text the server is shown and tagged by: the automatic choice (id "AUTO" in any letter
  /// case) gives `server.automatic`; any other the id, ": ", the country, then ", " and the city
  /// unless the city is empty or "Unknown".
  QString displayName(const Translations& translations) const;

  /// Premium servers have an id that reads as a whole number no greater than 99 (white space
  /// around it ignored, an optional sign, decimal digits or "0x" and hexadecimal digits, within
  /// the signed 64-bit range): "07" and "-3" are premium, "100" and "x9" are not.
  bool isPremium() const;

  /// Value equality over the four fields.
  friend bool operator==(const ServerEntity& a, const ServerEntity& b) {
    return a.id_ == b.id_ && a.country_ == b.country_ && a.city_ == b.city_ && a.url_ == b.url_;
  }
  /// Whether both are copies of one record (made by the same constructor call). The selection
  /// tells its listeners of every record that is not identical to the current one, so that
  /// picking a server again from a reloaded list counts as a change.
  friend bool identical(const ServerEntity& a, const ServerEntity& b) {
    return a.instance_ == b.instance_;
  }

 private:
  QString id_;
  QString country_;
  QString city_;
  QString url_;
  quint64 instance_;
};

size_t qHash(const ServerEntity& server, size_t seed = 0);

}  // namespace velmorin
