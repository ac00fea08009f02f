#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velmorin {

/// An answer of an IP-information service that does not have the expected shape.
class IpInfoFormatError : public std::runtime_error {
 public:
  explicit IpInfoFormatError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

/// The exit IP of the running connection and where it is: one lookup's result.
struct IpInfo {
  /// The address as the service wrote it.
  QString ip;
  /// The service's two-letter country code.
  QString countryCode;
  std::optional<QString> region;
  std::optional<QString> city;
  /// A time-zone name.
  std::optional<QString> timezone;
  /// The autonomous system number as text.
  std::optional<QString> asn;
  /// The network's or provider's name.
  std::optional<QString> org;

  // Readers of the four IP-information services' answers (decoded JSON objects). Each member
  // they read must be present, also where its value may be null; a missing member or a value of
  // another kind throws IpInfoFormatError "invalid json for <service>".
  static IpInfo fromGeoOneJson(const QJsonObject& json);
  static IpInfo fromGeoTwoJson(const QJsonObject& json);
  /// Also throws "<host of `serviceUrl`> returned an error: <message>" when "success" is false.
  static IpInfo fromGeoThreeJson(const QJsonObject& json, const QString& serviceUrl);
  static IpInfo fromGeoFourJson(const QJsonObject& json);

  /// {"ip", "countryCode", "region", "city", "timezone", "asn", "org"}; absent fields are null.
  QJsonObject toJson() const;
  /// "IpInfo(ip: ..., countryCode: ..., region: ..., ...)", absent fields as "null".
  QString toString() const;

  friend bool operator==(const IpInfo&, const IpInfo&) = default;
};

size_t qHash(const IpInfo& info, size_t seed = 0);

}  // namespace velmorin
