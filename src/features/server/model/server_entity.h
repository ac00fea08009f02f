#pragma once

#include <QHashFunctions>
#include <QString>

class QJsonObject;

namespace velmorin {

/// One server of the catalogue: the backend document id, its place and its share link.
class ServerEntity {
 public:
  /// The id of the automatic choice.
  static inline const QString kAutoId = QStringLiteral("AUTO");

  ServerEntity(QString id, QString country, QString city, QString url)
      : id_(std::move(id)), country_(std::move(country)), city_(std::move(city)), url_(std::move(url)) {}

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

  /// Premium servers have an id that reads as a whole number no greater than 99 (white space
  /// around it ignored, an optional sign, decimal digits or "0x" and hexadecimal digits, within
  /// the signed 64-bit range): "07" and "-3" are premium, "100" and "x9" are not.
  bool isPremium() const;

  friend bool operator==(const ServerEntity&, const ServerEntity&) = default;

 private:
  QString id_;
  QString country_;
  QString city_;
  QString url_;
};

size_t qHash(const ServerEntity& server, size_t seed = 0);

}  // namespace velmorin
