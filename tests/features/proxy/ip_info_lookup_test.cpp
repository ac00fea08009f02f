#include "features/proxy/data/ip_info_lookup.h"

#include "core/http_client/http_client_error.h"
#include "ip_info_test_support.h"

namespace velmorin::ip_info_test {
namespace {

class IpInfoLookupTest : public IpInfoFixture {
 protected:
  Result<ProxyFailure, IpInfo> lookUp(CancelToken token = {}) {
    return run(container->read(ipInfoLookupProvider)->getCurrentIpInfo(token).run());
  }
  QStringList debugLines() const {
    return messages(QStringLiteral("IpInfoLookup"), LogSeverity::Debug);
  }
  QString asked(int i) const { return "getting current ip info using [" + geo.url(i) + "]"; }
  QString failed(int i) const { return "failed getting ip info using [" + geo.url(i) + "]"; }
  const LogRecord* failure(int i) const {
    return find("IpInfoLookup", LogSeverity::Debug, failed(i));
  }
};

TEST_F(IpInfoLookupTest, AsksTheServicesInOrderAtTheirPaths) {
  const QStringList paths{"/json/", "/geoip/", "/", "/json/"};
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(geo.url(i).endsWith(paths[i])) << geo.url(i).toStdString();

  const auto result = lookUp();
  ASSERT_TRUE(result.isRight());
  EXPECT_EQ(result.right(), (IpInfo{"203.0.113.1", "DE", "Hesse", "Frankfurt am Main",
                                    "Europe/Berlin", "AS64500", "Example Transit"}));
  EXPECT_EQ(geo.totalRequests(), 1);
  EXPECT_EQ(geo.servers[0]->requests()[0].path, "/json/");
  EXPECT_EQ(geo.servers[0]->requests()[0].header("user-agent"), "VelmorinVPN/test");
  EXPECT_EQ(debugLines(), QStringList{asked(0)});
}

TEST_F(IpInfoLookupTest, PassesOverEachFailingServiceToTheNext) {
  struct Case {
    const char* name;
    QList<LocalHttpServer::Reply> before;  // the first services' answers; the rest answer well
    IpInfo expected;
    QList<bool> loggedFailures;
  };
  const IpInfo two{"203.0.113.2",      "NL",    "North Holland",  "Amsterdam",
                   "Europe/Amsterdam", "64501", "Example Hosting"};
  const IpInfo three{"203.0.113.3",  "FR",    "Ile-de-France", "Paris",
                     "Europe/Paris", "64502", "Exemple Reseau"};
  const IpInfo four{"203.0.113.4",         "IR", "Tehran", "Tehran", "Asia/Tehran", std::nullopt,
                    "AS64503 Example Pars"};
  const Case cases[] = {
      {"region missing", {{200, R"({"ip":"198.51.100.1","country_code":"DE"})"}}, two, {true}},
      {"not found", {{404, "nope"}}, two, {true}},
      {"no body: no log line", {{204, ""}}, two, {false}},
      {"not an object", {{200, "[1,2]"}}, two, {true}},
      {"not JSON", {{200, "<html>"}}, two, {true}},
      {"refused", {{403, "x"}, {401, "x"}}, three, {true, true}},
      {"asn as text, then an error answer",
       {{200, "{}"},
        {200,
         R"({"ip":"a","country_code":"NL","region":null,"city":null,"timezone":null,"asn":"12345","asn_organization":null})"},
        {200, R"({"success":false})"}},
       four,
       {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 4; ++i)
      geo.replies[i] =
          i < c.before.size() ? c.before[i] : LocalHttpServer::Reply{200, kGoodAnswers[i]};
    printer->records.clear();
    const auto result = lookUp();
    ASSERT_TRUE(result.isRight()) << result.left().toString().toStdString();
    EXPECT_EQ(result.right(), c.expected);
    for (int i = 0; i < c.loggedFailures.size(); ++i) {
      EXPECT_EQ(failure(i) != nullptr, c.loggedFailures[i]) << i;
    }
  }
  // The third service's own error text reaches the log.
  const LogRecord* third = failure(2);
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(third->error.toString().endsWith("returned an error: Unknown error"))
      << third->error.toString().toStdString();
  EXPECT_FALSE(third->stackTrace.isEmpty());
}

TEST_F(IpInfoLookupTest, FailsWithTheLastErrorWhenEveryServiceFails) {
  geo.failAll();
  geo.replies[3] = {200, R"({"ip":"a","country":"IR","region":null,"city":null,"org":null})"};
  const auto result = lookUp();
  ASSERT_TRUE(result.isLeft());
  const ProxyFailure& outer = result.left();
  ASSERT_NE(outer.unexpected(), nullptr);
  const ProxyFailure* inner = outer.error()->as<ProxyFailure>();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->kind(), ProxyFailure::Kind::unableToRetrieveIp);
  ASSERT_TRUE(inner->error());
  ASSERT_NE(inner->error()->as<IpInfoFormatError>(), nullptr);
  EXPECT_EQ(inner->error()->as<IpInfoFormatError>()->message(), "invalid json for GeoFour");
  EXPECT_EQ(geo.totalRequests(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_NE(failure(i), nullptr) << i;

  // Answers without a body carry no error: none is passed on.
  geo.replies = {LocalHttpServer::Reply{204, ""}, {204, ""}, {204, ""}, {204, ""}};
  const auto empty = lookUp();
  ASSERT_TRUE(empty.isLeft());
  const auto& none = empty.left().error()->as<ProxyFailure>()->error();
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(static_cast<bool>(*none));
}

TEST_F(IpInfoLookupTest, ACancelledLookupSendsNothingAndFails) {
  CancelToken token;
  token.cancel();
  const auto result = lookUp(token);
  ASSERT_TRUE(result.isLeft());
  EXPECT_EQ(geo.totalRequests(), 0);
  const auto* inner = result.left().error()->as<ProxyFailure>();
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(inner->error()->as<HttpClientError>(), nullptr);
  EXPECT_EQ(inner->error()->as<HttpClientError>()->kind(), HttpErrorKind::cancel);
}

}  // namespace
}  // namespace velmorin::ip_info_test
