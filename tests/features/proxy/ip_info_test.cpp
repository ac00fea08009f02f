#include "features/proxy/model/ip_info.h"

#include "core/localization/translations.h"
#include "features/proxy/model/proxy_failure.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace velmorin {
namespace {

const QString kThirdService = QStringLiteral("https://geo-three.example:8443/");

QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

using Reader = std::function<IpInfo(const QJsonObject&)>;
const Reader kOne = &IpInfo::fromGeoOneJson;
const Reader kTwo = &IpInfo::fromGeoTwoJson;
const Reader kThree = [](const QJsonObject& o) {
  return IpInfo::fromGeoThreeJson(o, kThirdService);
};
const Reader kFour = &IpInfo::fromGeoFourJson;

TEST(IpInfoReaders, ReadEachServicesAnswer) {
  struct Case {
    const char* name;
    Reader read;
    const char* answer;
    IpInfo expected;
  };
  const Case cases[] = {
      {"one",
       kOne,
       R"({"ip":"203.0.113.7","country_code":"DE","region":"Hesse","city":"Frankfurt",
           "timezone":"Europe/Berlin","asn":"AS64500","org":"Example Net","extra":1})",
       {"203.0.113.7", "DE", "Hesse", "Frankfurt", "Europe/Berlin", "AS64500", "Example Net"}},
      {"one, nulls",
       kOne,
       R"({"ip":"203.0.113.7","country_code":"DE","region":null,"city":null,"timezone":null,
           "asn":null,"org":null})",
       {"203.0.113.7", "DE"}},
      {"two, numeric asn",
       kTwo,
       R"({"ip":"2001:db8::1","country_code":"NL","region":null,"city":"Amsterdam",
           "timezone":"Europe/Amsterdam","asn":12345,"asn_organization":"Example BV"})",
       {"2001:db8::1", "NL", std::nullopt, "Amsterdam", "Europe/Amsterdam", "12345", "Example BV"}},
      {"two, null asn",
       kTwo,
       R"({"ip":"203.0.113.8","country_code":"NL","region":null,"city":null,"timezone":null,
           "asn":null,"asn_organization":null})",
       {"203.0.113.8", "NL"}},
      {"three",
       kThree,
       R"({"success":true,"ip":"203.0.113.9","country_code":"FR","region":"IDF","city":"Paris",
           "connection":{"asn":64501,"org":"Exemple SA"},"timezone":{"id":"Europe/Paris"}})",
       {"203.0.113.9", "FR", "IDF", "Paris", "Europe/Paris", "64501", "Exemple SA"}},
      {"three, null objects",
       kThree,
       R"({"ip":"203.0.113.9","country_code":"FR","region":null,"city":null,"connection":null,
           "timezone":null})",
       {"203.0.113.9", "FR"}},
      {"three, objects without members",
       kThree,
       R"({"ip":"203.0.113.9","country_code":"FR","region":null,"city":null,
           "connection":{"asn":null,"org":"Text"},"timezone":{}})",
       {"203.0.113.9", "FR", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Text"}},
      {"four",
       kFour,
       R"({"ip":"203.0.113.10","country":"IR","region":"Tehran","city":"Tehran",
           "timezone":"Asia/Tehran","org":"AS64502 Example"})",
       {"203.0.113.10", "IR", "Tehran", "Tehran", "Asia/Tehran", std::nullopt, "AS64502 Example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read(json(c.answer)), c.expected)
        << c.read(json(c.answer)).toString().toStdString();
  }
}

TEST(IpInfoReaders, RefuseAnswersOfTheWrongShape) {
  struct Case {
    Reader read;
    const char* answer;
    const char* message;
  };
  const Case cases[] = {
      // A member that may be null must still be there.
      {kOne, R"({"ip":"203.0.113.7","country_code":"DE"})", "invalid json for GeoOne"},
      {kOne,
       R"({"ip":7,"country_code":"DE","region":null,"city":null,"timezone":null,"asn":null,"org":null})",
       "invalid json for GeoOne"},
      {kOne,
       R"({"ip":"a","country_code":null,"region":null,"city":null,"timezone":null,"asn":null,"org":null})",
       "invalid json for GeoOne"},
      {kOne,
       R"({"ip":"a","country_code":"DE","region":null,"city":null,"timezone":null,"asn":64500,"org":null})",
       "invalid json for GeoOne"},
      // The second service writes the number as a number only.
      {kTwo,
       R"({"ip":"a","country_code":"NL","region":null,"city":null,"timezone":null,"asn":"12345","asn_organization":null})",
       "invalid json for GeoTwo"},
      {kTwo,
       R"({"ip":"a","country_code":"NL","region":null,"city":null,"timezone":null,"asn":1.5,"asn_organization":null})",
       "invalid json for GeoTwo"},
      {kTwo, R"({"ip":"a","country_code":"NL","region":null,"city":null,"timezone":null,"asn":1})",
       "invalid json for GeoTwo"},
      {kThree, R"({"success":false})", "geo-three.example returned an error: Unknown error"},
      {kThree, R"({"success":false,"message":null})",
       "geo-three.example returned an error: Unknown error"},
      {kThree, R"({"success":false,"message":"Rate limit reached"})",
       "geo-three.example returned an error: Rate limit reached"},
      {kThree, R"({"ip":"a","country_code":"FR","region":null,"city":null,"connection":null})",
       "invalid json for GeoThree"},
      {kThree,
       R"({"ip":"a","country_code":"FR","region":null,"city":null,"connection":[],"timezone":null})",
       "invalid json for GeoThree"},
      {kThree,
       R"({"ip":"a","country_code":"FR","region":null,"city":null,"connection":null,"timezone":{"id":3}})",
       "invalid json for GeoThree"},
      {kFour, R"({"ip":"a","country":"IR","region":null,"city":null,"org":null})",
       "invalid json for GeoFour"},
      {kFour,
       R"({"ip":"a","country_code":"IR","region":null,"city":null,"timezone":null,"org":null})",
       "invalid json for GeoFour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    try {
      c.read(json(c.answer));
      ADD_FAILURE() << "accepted";
    } catch (const IpInfoFormatError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(IpInfoReaders, RecordFormsAndEquality) {
  const IpInfo info{"203.0.113.7",   "DE",      "Hesse",     std::nullopt,
                    "Europe/Berlin", "AS64500", std::nullopt};
  EXPECT_EQ(info.toString(),
            "IpInfo(ip: 203.0.113.7, countryCode: DE, region: Hesse, city: null, timezone: "
            "Europe/Berlin, asn: AS64500, org: null)");
  EXPECT_EQ(QJsonDocument(info.toJson()).toJson(QJsonDocument::Compact),
            R"({"asn":"AS64500","city":null,"countryCode":"DE","ip":"203.0.113.7","org":null,)"
            R"("region":"Hesse","timezone":"Europe/Berlin"})");
  IpInfo emptyCity = info;
  emptyCity.city = QString();
  EXPECT_NE(emptyCity, info);
  EXPECT_NE(qHash(emptyCity), qHash(info));
  EXPECT_EQ(qHash(IpInfo(info)), qHash(info));
}

TEST(IpInfoReaders, ProxyFailureFormsAndEquality) {
  const auto english = Translations::build();
  const Translations& t = *english;
  EXPECT_EQ(ProxyFailure::unknownIp().toString(), "ProxyFailure.unknownIp()");
  EXPECT_EQ(ProxyFailure::serviceNotRunning().toString(), "ProxyFailure.serviceNotRunning()");
  EXPECT_EQ(ProxyFailure::unknownIp().present(t), (FailurePair{"Unknown", std::nullopt}));
  EXPECT_EQ(ProxyFailure::serviceNotRunning().present(t),
            (FailurePair{"Service is Not Running", std::nullopt}));
  const auto unable =
      ProxyFailure::unableToRetrieveIp(AnyError::of(QStringLiteral("down")), StackTrace());
  EXPECT_EQ(unable.present(t), (FailurePair{"Unexpected Error", std::nullopt}));
  EXPECT_EQ(unable.toString(), "ProxyFailure.unableToRetrieveIp(error: down, stackTrace: null)");
  EXPECT_EQ(unable,
            ProxyFailure::unableToRetrieveIp(AnyError::of(QStringLiteral("down")), StackTrace()));
  EXPECT_NE(unable, ProxyFailure::unexpected(AnyError::of(QStringLiteral("down")), StackTrace()));
  EXPECT_EQ(unable.unexpected(), nullptr);
  EXPECT_NE(ProxyFailure::unexpected(std::nullopt).unexpected(), nullptr);
}

}  // namespace
}  // namespace velmorin
