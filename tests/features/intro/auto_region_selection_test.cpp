/*
 * Checks how a region and a language are chosen for the user: from the country of the time zone
 * first, and from a geo IP service when the time zone gives no country. The first tests call the
 * country functions directly; the others run autoSelectRegion on the fixture's container and read
 * back the region, locale, direct DNS, stored values and log records. Tests that need the service
 * set geoIpUrl before the selection runs, then change the reply between cases. The last two tests
 * start the selection without waiting for it and move the fake clock themselves, in step with the
 * requests.
 */
#include "features/intro/notifier/auto_region_selection.h"

#include "features/intro/model/region_locale.h"
#include "servers/local_http_server.h"

#include "intro_test_support.h"
#include "support/wait.h"

#include <QTest>
#include <QTimeZone>

namespace velmorin {
namespace {

using namespace intro_test;
using namespace std::chrono_literals;
using testing::LocalHttpServer;

// Set before a selection so that a DNS reset to a region's default can be told from one left
// alone.
const QString kCustomDns = QStringLiteral("udp://192.0.2.53");

TEST(IntroChoice, MapsTheCountryCodeRussiaToRussianEverythingElseToEnglish) {
  struct Case {
    const char* code;
    RegionLocale expected;
  };
  const RegionLocale russian{Region::ru, AppLocale::ru};
  const RegionLocale other{Region::other, AppLocale::en};
  // The whole code is compared, ignoring case: "rU" matches, while "RUS" must not pass as a prefix
  // match. An empty code counts as any other country.
  for (const Case& c :
       {Case{"RU", russian}, Case{"ru", russian}, Case{"rU", russian}, Case{"DE", other},
        Case{"UA", other}, Case{"", other}, Case{"RUS", other}}) {
    EXPECT_EQ(regionLocaleOfCountry(c.code), c.expected) << c.code;
  }
}

TEST(IntroChoice, TakesTheCountryOfATimeZone) {
  EXPECT_EQ(countryCodeOfTimeZone(QTimeZone("Europe/Moscow")), "RU");
  EXPECT_EQ(countryCodeOfTimeZone(QTimeZone("Europe/Berlin")), "DE");
  // These must throw instead of returning an empty code, since an empty code maps to Region::other
  // and would pass for a real answer.
  for (const char* id : {"UTC", "Etc/GMT+3", "Nowhere/Special"}) {
    EXPECT_THROW(countryCodeOfTimeZone(QTimeZone(id)), NoTimeZoneCountryError) << id;
  }
}

// Windows names a zone that several countries share: the user's home country picks among them.
TEST(IntroChoice, TakesTheCountryOfAWindowsZone) {
  struct Case {
    const char* zone;
    QLocale::Territory home;
    const char* expected;
  };
  // The home country counts only if it uses the zone. Italy does, so it wins; Japan does not, so
  // the result is DE, the same as with no home country at all.
  for (const Case& c : {Case{"Russian Standard Time", QLocale::AnyTerritory, "RU"},
                        Case{"Russian Standard Time", QLocale::Germany, "RU"},
                        Case{"W. Europe Standard Time", QLocale::Italy, "IT"},
                        Case{"W. Europe Standard Time", QLocale::Japan, "DE"},
                        Case{"W. Europe Standard Time", QLocale::AnyTerritory, "DE"}}) {
    EXPECT_EQ(countryCodeOfWindowsZone(c.zone, c.home), c.expected) << c.zone << " " << c.home;
  }
  // The home country alone is no answer: even with Russia given, a zone without a country throws.
  for (const char* zone : {"UTC", "No Such Standard Time"})
    EXPECT_THROW(countryCodeOfWindowsZone(zone, QLocale::Russia), NoTimeZoneCountryError) << zone;
}

// The helpers keep to the "IntroPage" logger and one severity, so lines from the HTTP client
// cannot upset the exact comparisons of warnings().
class IntroAutoSelect : public IntroFixture {
 protected:
  void select() { run(autoSelectRegion(*container)); }
  QStringList warnings() { return messages("IntroPage", LogSeverity::Warning); }
  QStringList debugLines() { return messages("IntroPage", LogSeverity::Debug); }
};

TEST_F(IntroAutoSelect, TimeZoneInRussiaChoosesRussianAndResetsTheDirectDnsWithoutARequest) {
  // Nothing should reach this server; it runs so that a stray request would be recorded and fail
  // the check below.
  LocalHttpServer geo;
  geoIpUrl = geo.url("/geoip/");
  chooseBefore(Region::other, AppLocale::de, kCustomDns);
  timeZoneCountry = "RU";
  select();
  EXPECT_EQ(region(), Region::ru);
  EXPECT_EQ(locale(), AppLocale::ru);
  EXPECT_EQ(directDns(), ConfigOptions::directDnsAddressFor(Region::ru));
  // Without this, equal defaults for both regions would let the check above pass for the wrong
  // region.
  EXPECT_NE(directDns(), ConfigOptions::directDnsAddressFor(Region::other));
  EXPECT_TRUE(geo.requests().isEmpty());
  EXPECT_TRUE(debugLines().contains("Timezone Region: Region.ru Locale: AppLocale.ru"));
  EXPECT_TRUE(warnings().isEmpty());
  EXPECT_EQ(load()->getString("region"), "ru");
  EXPECT_EQ(load()->getString("locale"), "ru");
}

TEST_F(IntroAutoSelect, TimeZoneElsewhereChoosesEnglishAndOther) {
  chooseBefore(Region::ru, AppLocale::ru, kCustomDns);
  // A German zone gives English, not German: only Russia has a language of its own here.
  timeZoneCountry = "DE";
  select();
  EXPECT_EQ(region(), Region::other);
  EXPECT_EQ(locale(), AppLocale::en);
  EXPECT_EQ(directDns(), ConfigOptions::directDnsAddressFor(Region::other));
  EXPECT_TRUE(debugLines().contains("Timezone Region: Region.other Locale: AppLocale.en"));
}

TEST_F(IntroAutoSelect, WithoutATimeZoneCountryTheGeoServiceDecidesAndTheDnsStays) {
  // One server for every case: the container reads the service's address once.
  QByteArray answer;
  LocalHttpServer geo([&](const auto&) { return LocalHttpServer::Reply{200, answer}; });
  geoIpUrl = geo.url("/geoip/");
  struct Case {
    QByteArray answer;
    Region region;
    AppLocale locale;
  };
  // A JSON object without a country code, or with a number in its place, still counts as an answer
  // and gives Region::other. Replies that are no object at all change nothing, as a later test
  // shows.
  for (const Case& c :
       {Case{R"({"country_code":"RU"})", Region::ru, AppLocale::ru},
        Case{R"({"country_code":"ru","country":"Russia"})", Region::ru, AppLocale::ru},
        Case{R"({"country_code":"NL"})", Region::other, AppLocale::en},
        Case{R"({"ip":"192.0.2.7"})", Region::other, AppLocale::en},
        Case{R"({"country_code":7})", Region::other, AppLocale::en}}) {
    SCOPED_TRACE(c.answer.toStdString());
    answer = c.answer;
    const qsizetype before = geo.requests().size();
    // The starting region always differs from the expected one (cn before ru, ru before other), so
    // a selection that did nothing would fail.
    chooseBefore(c.region == Region::ru ? Region::cn : Region::ru, AppLocale::de, kCustomDns);
    // Cleared for each case because warnings() is compared as a whole list below.
    printer->records.clear();

    select();
    EXPECT_EQ(region(), c.region);
    EXPECT_EQ(locale(), c.locale);
    EXPECT_EQ(directDns(), kCustomDns);
    ASSERT_EQ(geo.requests().size(), before + 1);
    EXPECT_EQ(geo.requests().last().method, "GET");
    EXPECT_EQ(geo.requests().last().path, "/geoip/");
    EXPECT_EQ(geo.requests().last().header("user-agent"), GeoIp::userAgent().toUtf8());
    EXPECT_EQ(warnings(), QStringList{"Could not get the local country code based on timezone"});
    // An expected failure: logged without a stack trace.
    EXPECT_TRUE(find("IntroPage", LogSeverity::Warning, "Could not get")->stackTrace.isEmpty());
    EXPECT_TRUE(debugLines().contains(QStringLiteral("Region: Region.%1 Locale: AppLocale.%2")
                                          .arg(regionName(c.region), languageCode(c.locale))));
  }
}

TEST_F(IntroAutoSelect, LogsTheRequestAndItsStatusButNeverTheAnswer) {
  const QByteArray answer =
      R"({"ip":"203.0.113.7","country_code":"RU","city":"Kazan","latitude":55.79})";
  LocalHttpServer geo([&](const auto&) { return LocalHttpServer::Reply{200, answer}; });
  geoIpUrl = geo.url("/geoip/");
  select();
  // Shows that the answer was read and used; otherwise its absence from the log would prove
  // nothing.
  ASSERT_EQ(region(), Region::ru);

  const QStringList http = messages("AppHttpClient", LogSeverity::Debug);
  EXPECT_TRUE(http.contains("--> GET " + geoIpUrl)) << http.join('\n').toStdString();
  EXPECT_TRUE(http.contains("<-- GET " + geoIpUrl + " 200 OK")) << http.join('\n').toStdString();
  // Looks through the records of all loggers, and through the error text too, since a message can
  // be harmless while its error quotes the body.
  for (const LogRecord& r : printer->records) {
    const QString text = r.message + ' ' + r.error.toString();
    for (const char* secret : {"203.0.113.7", "Kazan", "55.79"}) {
      EXPECT_FALSE(text.contains(secret))
          << r.loggerName.toStdString() << ": " << text.toStdString();
    }
  }
}

TEST_F(IntroAutoSelect, UnusableAnswersLeaveRegionAndLanguageAsTheyWere) {
  LocalHttpServer::Reply reply;
  LocalHttpServer geo([&](const auto&) { return reply; });
  geoIpUrl = geo.url("/geoip/");
  struct Case {
    LocalHttpServer::Reply reply;
    const char* warning;
  };
  // The 203 reply carries a body that gives Russia when sent with 200, so its status alone must
  // rule it out.
  for (const Case& c :
       {Case{{204, ""}, "Request failed with status: 204"},
        Case{{203, R"({"country_code":"RU"})"}, "Request failed with status: 203"},
        Case{{404, "not here"}, "Could not get the local country code from ip"},
        Case{{200, "RU Moscow 203.0.113.7"}, "Could not get the local country code from ip"},
        Case{{200, R"(["RU"])"}, "Could not get the local country code from ip"}}) {
    SCOPED_TRACE(c.warning);
    reply = c.reply;
    const qsizetype before = geo.requests().size();
    // No country leads to cn or German, so finding both afterwards means that nothing was written
    // over them.
    chooseBefore(Region::cn, AppLocale::de, kCustomDns);
    printer->records.clear();

    select();
    EXPECT_EQ(region(), Region::cn);
    EXPECT_EQ(locale(), AppLocale::de);
    EXPECT_EQ(directDns(), kCustomDns);
    EXPECT_EQ(geo.requests().size(), before + 1);  // none of them is retried
    EXPECT_EQ(warnings(),
              (QStringList{"Could not get the local country code based on timezone", c.warning}));
    // Matters for the plain text reply: the error for unreadable JSON must not quote the body.
    for (const LogRecord& r : printer->records) {
      EXPECT_FALSE((r.message + r.error.toString()).contains("Moscow")) << r.message.toStdString();
    }
  }
}

// Runs autoSelectRegion while the test moves the fake clock.
struct Selection {
  // The container is passed as a parameter, not captured: a coroutine keeps its parameters in its
  // own frame, while captures would die with this temporary lambda, before the selection has
  // finished.
  explicit Selection(ProviderContainer& container)
      : probe([](ProviderContainer& c) -> QCoro::Task<bool> {
          co_await autoSelectRegion(c);
          co_return true;
        }(container)) {}
  bool done() const { return probe.done(); }
  test::TaskProbe<bool> probe;
};

TEST_F(IntroAutoSelect, ASilentServiceTimesOutAfterTwoSecondsOnEachTryAndChangesNothing) {
  testing::SilentServer geo;
  geoIpUrl = QStringLiteral("http://127.0.0.1:%1/geoip/").arg(geo.port());
  chooseBefore(Region::cn, AppLocale::de, kCustomDns);

  Selection selection(*container);
  // The limit starts again with every sign of progress, and the last one (the request sent)
  // comes after the server has the request; so no try ends before 2 s after that moment, and
  // the next one not before the retry wait after it.
  const Millis waits[] = {1000ms, 2000ms, 3000ms, 0ms};
  // Counts the tries started so far by the client's request lines in the log.
  const auto tries = [&] {
    return messages("AppHttpClient", LogSeverity::Debug).filter("--> GET").size();
  };
  // The byte count is compared with its value at the previous try, so only new bytes show that the
  // next request has arrived.
  qint64 received = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Time stands still until the server has the request.
    ASSERT_TRUE(test::waitUntil([&] { return geo.bytesReceived() > received; }));
    received = geo.bytesReceived();
    Millis waited{0};
    // Runs until the next try is logged or the selection ends, so the time measured covers the
    // timeout and the retry wait: at least 2 + 1 = 3 s for the first try and 2 + 0 = 2 s for the
    // last. The 60 s cap keeps a stuck selection from looping forever.
    while (!selection.done() && tries() == attempt + 1 && waited < 60s) {
      test::drainEvents();
      clock.advance(100ms);
      waited += 100ms;
    }
    EXPECT_GE(waited, GeoIp::kTimeout + waits[attempt]) << "try " << attempt + 1;
  }
  ASSERT_TRUE(test::waitUntil([&] { return selection.done(); }));
  EXPECT_EQ(geo.connections(), 4);
  EXPECT_EQ(region(), Region::cn);
  EXPECT_EQ(locale(), AppLocale::de);
  EXPECT_EQ(directDns(), kCustomDns);
  EXPECT_EQ(warnings(), (QStringList{"Could not get the local country code based on timezone",
                                     "Could not get the local country code from ip"}));
  const LogRecord* failure =
      find("IntroPage", LogSeverity::Warning, "Could not get the local country code from ip");
  ASSERT_TRUE(failure);
  // The 2 s limit ended the last try, not the client's usual 15 s.
  EXPECT_TRUE(failure->error.toString().contains("No answer within 2 s"))
      << failure->error.toString().toStdString();
}

TEST_F(IntroAutoSelect, WithoutNetworkBothWarningsAreLoggedAfterTheRetries) {
  geoIpUrl = QStringLiteral("http://127.0.0.1:%1/geoip/").arg(testing::closedLocalPort());
  Selection selection(*container);
  // Each try is refused at once; only the waits of 1, 2 and 3 s between them take time. The
  // clock moves only while no try is on its way, however long a refusal takes to come.
  const auto lines = [&](const char* prefix) {
    return messages("AppHttpClient", LogSeverity::Debug).filter(QLatin1String(prefix)).size();
  };
  // Waits for the first request line; before it both counts are 0, hence equal, and the loop below
  // would move the clock too early.
  ASSERT_TRUE(test::waitUntil([&] { return selection.done() || lines("--> GET") > 0; }));
  Millis elapsed{0};
  while (!selection.done() && elapsed < 60s) {
    // Equal counts mean that each request logged has also ended, so the selection is either
    // waiting to retry or about to finish.
    ASSERT_TRUE(
        test::waitUntil([&] { return selection.done() || lines("<-- GET") == lines("--> GET"); }));
    if (selection.done()) break;
    clock.advance(100ms);
    test::drainEvents();
    elapsed += 100ms;
  }
  ASSERT_TRUE(selection.done());
  // The waits add up to 1 + 2 + 3 = 6 s. The upper limit leaves room for the 100 ms steps but not
  // for a further wait.
  EXPECT_GE(elapsed, 6s);
  EXPECT_LE(elapsed, 7s);
  EXPECT_EQ(warnings(), (QStringList{"Could not get the local country code based on timezone",
                                     "Could not get the local country code from ip"}));
  EXPECT_EQ(region(), Region::other);
  // Region::other could also come from a selection, so the missing keys are what show that nothing
  // was stored.
  EXPECT_FALSE(load()->containsKey("region"));
  EXPECT_FALSE(load()->containsKey("locale"));
}

}  // namespace
}  // namespace velmorin
