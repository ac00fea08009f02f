/*
 * Checks how a link in a chat text becomes a preview: finding the link, reading title, description
 * and picture from the HTML, and fetching the page within limits on size, time, content type and
 * address. The first two tests run tables of inputs through plain functions. The others run
 * LinkPreviewFetcher, mostly against servers on this machine; where an answer from loopback is
 * wanted they pass kAnyAddress, and the test of the address rules leaves the default policy in
 * place.
 */
#include "core/http_client/app_http_client.h"
#include "servers/local_http_server.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/wait.h"
#include "supportdesk/ui/link_preview.h"
#include "supportdesk/ui/link_preview_fetcher.h"

#include <QTest>

#include <gtest/gtest.h>

namespace velmorin::supportdesk {
namespace {

using testing::LocalHttpServer;

TEST(ChatScreenPreview, ReaderTakesPlainValuesFromAnyHtml) {
  const QUrl page(QStringLiteral("https://site.test/blog/post"));
  // Longer than a title may be. The row with a null html stands for a page with this title and
  // expects its first 199 letters and an ellipsis, 200 characters in all.
  const QString longTitle = QString(500, u'a');
  struct Case {
    const char* html;
    QString title, description, image;
  };
  const Case cases[] = {
      {R"(<html><head><meta property="og:title" content="Tom &amp; Jerry&#39;s &#x1F600;">
          <meta property="og:description" content="Line one
          line   two"><meta property="og:image" content="/img/a.png"></head></html>)",
       QStringLiteral("Tom & Jerry's \U0001F600"), "Line one line two",
       "https://site.test/img/a.png"},
      // Fallbacks: the page's title and description.
      {"<title> Plain \n title </title><meta name=description content='Desc'>", "Plain title",
       "Desc", ""},
      {R"(<meta name="twitter:title" content="Card"><title>Page</title>)", "Card", "", ""},
      // Names in any case, unquoted values, the first of a property wins.
      {"<META PROPERTY=og:title CONTENT=First><meta property=\"og:title\" content=\"Second\">",
       "First", "", ""},
      // Markup in values is dropped, also when escaped.
      {R"(<meta property="og:description" content="&lt;b&gt;bold&lt;/b&gt; <i>x</i>">)", "",
       "bold x", ""},
      // Metas inside scripts, styles and comments are not the page's.
      {R"(<script>var s = '<meta property="og:title" content="evil">';</script>
          <style>/* <meta property="og:title" content="css"> */</style>
          <!-- <meta property="og:title" content="hidden"> -->
          <meta property="og:title" content="real">)",
       "real", "", ""},
      // Only http(s) pictures; a protocol-relative one takes the page's scheme.
      {R"h(<meta property="og:image" content="javascript:alert(1)">
          <meta name="twitter:image" content="//cdn.test/b.png">)h",
       "", "", "https://cdn.test/b.png"},
      {R"(<meta property="og:image" content="file:///etc/passwd"><meta property="og:title" content="t">)",
       "t", "", ""},
      {R"(<meta property="og:image" content="data:image/png;base64,AAAA">)", "", "", ""},
      // Control characters go, bad references become U+FFFD, long texts are cut.
      {"<title>a\x01\x07"
       "b &#0;&#xD800;&#99999999;</title>",
       QStringLiteral("ab \uFFFD\uFFFD\uFFFD"), "", ""},
      {nullptr, longTitle.left(199) + QChar(0x2026), "", ""},
      // Broken documents read as far as they go.
      {"<title>Never closed", "Never closed", "", ""},
      {R"(<meta property="og:title" content="open)", "open", "", ""},
      {"<<<>>><a<b =<meta = content=x <!-- ", "", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    const QByteArray html =
        c.html ? QByteArray(c.html) : "<title>" + longTitle.toUtf8() + "</title>";
    const LinkPreview preview = readLinkPreview(html, page);
    EXPECT_EQ(preview.title, c.title) << html.constData();
    EXPECT_EQ(preview.description, c.description) << html.constData();
    EXPECT_EQ(preview.image, c.image) << html.constData();
    // The reader leaves the link empty; in the fetch tests below it holds the address that was
    // asked for.
    EXPECT_TRUE(preview.link.isEmpty());
  }
}

TEST(ChatScreenPreview, OnlyHttpLinksInATextArePreviewed) {
  const std::pair<const char*, std::optional<QString>> cases[] = {
      {"see https://site.test/a?b=1.", "https://site.test/a?b=1"},
      {"(http://site.test/wiki/x_(y))", "http://site.test/wiki/x_(y)"},
      {"<HTTPS://Site.test/x>", "HTTPS://Site.test/x"},
      {"ftp://a.test first, then http://b.test/ok!", "http://b.test/ok"},
      {"ftp://site.test/x", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"data:text/html,<a href=x>", std::nullopt},
      {"xhttp://site.test", std::nullopt},
      {"http:// site.test", std::nullopt},
      {"www.site.test", std::nullopt},
  };
  for (const auto& [text, link] : cases)
    EXPECT_EQ(previewLinkIn(QString::fromUtf8(text)), link) << text;
}

// The picture is a relative path, so the tests can tell which address it was resolved against.
const QByteArray kPage = R"(<html><head><title>Velmorin help</title>
<meta property="og:description" content="How to connect">
<meta property="og:image" content="/pic.png"></head><body>...</body></html>)";

// The local test servers are on loopback, which the real policy refuses.
const LinkPreviewFetcher::AddressPolicy kAnyAddress = [](const QHostAddress&) { return true; };

LocalHttpServer::Reply page(QByteArray body = kPage) {
  return {200, std::move(body), "text/html; charset=utf-8", {}};
}

TEST(ChatScreenPreview, FetchReadsOnlyHtmlPagesWithinItsLimits) {
  // kPage fits well within 4096 bytes. "/big" adds 4096 spaces to it and so passes the limit by
  // the length of kPage.
  const LinkPreviewFetcher::Limits limits{4096, Millis(10000)};
  // "/text" and the 404 answer carry the same readable HTML as "/page", so a missing preview there
  // comes from the content type or the status and not from the body.
  LocalHttpServer server([&](const LocalHttpServer::Request& r) -> LocalHttpServer::Reply {
    if (r.path == "/page") return page();
    if (r.path == "/to-page") return {302, "", "text/html", {{"Location", "/page"}}};
    if (r.path == "/to-file") return {302, "", "text/html", {{"Location", "file:///etc/passwd"}}};
    if (r.path == "/big") return page(kPage + QByteArray(limits.maxBytes, ' '));
    if (r.path == "/text") return {200, kPage, "text/plain", {}};
    return {404, kPage, "text/html", {}};
  });
  LinkPreviewFetcher fetcher(Clock::system(), limits, {}, kAnyAddress);

  const std::optional<LinkPreview> ok = test::await(fetcher.fetch(server.url("/page")));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (LinkPreview{server.url("/page"), "Velmorin help", "How to connect",
                              server.url("/pic.png")}));
  // A redirect to http(s) is followed (the picture is resolved against the page it reached).
  const std::optional<LinkPreview> redirected = test::await(fetcher.fetch(server.url("/to-page")));
  ASSERT_TRUE(redirected);
  // The preview keeps the link that was asked for, not the address the redirect led to.
  EXPECT_EQ(redirected->link, server.url("/to-page"));
  EXPECT_EQ(redirected->image, server.url("/pic.png"));

  for (const char* path : {"/to-file", "/big", "/text", "/missing"})
    EXPECT_FALSE(test::await(fetcher.fetch(server.url(QString::fromLatin1(path))))) << path;
  // The count taken before and after shows that an ftp link is refused without a request to the
  // server, rather than asked for and then dropped.
  const qsizetype asked = server.requests().size();
  EXPECT_FALSE(
      test::await(fetcher.fetch(QStringLiteral("ftp://127.0.0.1:%1/page").arg(server.port()))));
  EXPECT_EQ(server.requests().size(), asked);
}

// The time limit runs on the clock handed to the fetcher, so a FakeClock can stop one millisecond
// short of it (9999 of 10000) and then step onto it.
TEST(ChatScreenPreview, ASlowPageGivesNoPreview) {
  FakeClock clock;
  testing::SilentServer silent;
  LinkPreviewFetcher fetcher(clock, {1024, Millis(10000)}, {}, kAnyAddress);
  bool done = false;
  // Starts out holding an empty preview, so the last check proves that fetch() returned nothing
  // and not that the result was never assigned.
  std::optional<LinkPreview> result{LinkPreview{}};
  // A coroutine lambda finds its captures through the lambda object, so `run` has to live as long
  // as its task. The link is taken by value and so lives in the coroutine itself.
  auto run = [&](QString link) -> QCoro::Task<> {
    result = co_await fetcher.fetch(link);
    done = true;
  };
  auto task = run(QStringLiteral("http://127.0.0.1:%1/").arg(silent.port()));
  // Bytes at the server show that the fetch is under way before the clock is moved.
  ASSERT_TRUE(test::waitUntil([&] { return silent.bytesReceived() > 0; }));
  clock.advance(Millis(9999));
  EXPECT_FALSE(done);
  clock.advance(Millis(1));
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  EXPECT_FALSE(result);
}

// Only public addresses are fetched: literal addresses of every kind that is not, and a name
// whose DNS answer is loopback, never reach the server; a public one passes the policy.
TEST(ChatScreenPreview, OnlyPublicAddressesAreFetched) {
  for (const char* address : {"127.0.0.1", "127.8.9.10", "10.1.2.3", "172.16.5.4", "172.31.255.1",
                              "192.168.1.1", "169.254.1.1", "100.64.0.1", "0.0.0.0", "224.0.0.1",
                              "255.255.255.255", "::1", "::", "fe80::1", "fc00::1", "fd12:3456::1",
                              "ff02::1", "::ffff:127.0.0.1", "::ffff:10.0.0.1"})
    EXPECT_FALSE(isPublicAddress(QHostAddress(QString::fromLatin1(address)))) << address;
  for (const char* address :
       {"93.184.216.34", "8.8.8.8", "172.32.0.1", "2606:4700::1111", "::ffff:1.1.1.1"})
    EXPECT_TRUE(isPublicAddress(QHostAddress(QString::fromLatin1(address)))) << address;

  LocalHttpServer server([](const LocalHttpServer::Request&) { return page(); });
  QStringList looked;
  // Knows one name, which leads to loopback, and notes each name it is asked for.
  const LinkPreviewFetcher::Resolver dns =
      [&looked](QString host) -> QCoro::Task<QList<QHostAddress>> {
    looked << host;
    if (host == QStringLiteral("news.example"))
      co_return QList<QHostAddress>{QHostAddress::LocalHost};
    co_return QList<QHostAddress>{};
  };
  // No policy is passed, so the fetcher applies its default one. The page served here is the one
  // that gives a preview in the tests with kAnyAddress.
  LinkPreviewFetcher fetcher(Clock::system(), {}, dns);
  for (const QString& link :
       {server.url("/page"), QStringLiteral("http://localhost:%1/page").arg(server.port()),
        QStringLiteral("http://[::1]:%1/page").arg(server.port()),
        QStringLiteral("http://news.example:%1/page").arg(server.port()),
        QStringLiteral("http://10.0.0.1:%1/page").arg(server.port()),
        QStringLiteral("http://192.168.0.1:%1/page").arg(server.port())})
    EXPECT_FALSE(test::await(fetcher.fetch(link))) << link.toStdString();
  EXPECT_TRUE(server.requests().isEmpty()) << "a refused address was fetched";
  // The name was looked up, so the link was refused for the address it led to and not for its
  // spelling.
  EXPECT_TRUE(looked.contains(QStringLiteral("news.example")));
}

// The name is resolved once and the request goes to the checked address, with the name in the
// Host header; while the mixed port is open the fetch goes through it.
TEST(ChatScreenPreview, FetchesTheCheckedAddressAndGoesThroughTheMixedPort) {
  LocalHttpServer server([](const LocalHttpServer::Request&) { return page(); });
  // Every name leads to the local server, so "help.example" needs no real DNS entry; kAnyAddress
  // then lets the loopback answer pass.
  const LinkPreviewFetcher::Resolver dns = [](QString) -> QCoro::Task<QList<QHostAddress>> {
    co_return QList<QHostAddress>{QHostAddress::LocalHost};
  };
  LinkPreviewFetcher fetcher(Clock::system(), {}, dns, kAnyAddress);
  const QString link = QStringLiteral("http://help.example:%1/page").arg(server.port());
  const std::optional<LinkPreview> direct = test::await(fetcher.fetch(link));
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->title, QStringLiteral("Velmorin help"));
  // The picture is resolved against the name in the link, not against the address connected to.
  EXPECT_EQ(direct->image, QStringLiteral("http://help.example:%1/pic.png").arg(server.port()));
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests().first().header("host"),
            QStringLiteral("help.example:%1").arg(server.port()).toUtf8());

  // Reports its port once, while being watched, so `port` has to be set before followMixedPort()
  // is called.
  struct Port final : MixedPortSource {
    int port = 0;
    Subscription watchMixedPort(std::function<void(int)> onPort) override {
      onPort(port);
      return {};
    }
  };
  testing::LocalHttpProxy proxy;
  Port mixed;
  mixed.port = proxy.port();
  fetcher.followMixedPort(mixed);
  (void)test::await(fetcher.fetch(link));
  ASSERT_EQ(proxy.requestLines().size(), 1);
  // The proxy is given the checked address and not the name, so it has no name to resolve a second
  // time.
  EXPECT_TRUE(proxy.requestLines().first().startsWith(
      QStringLiteral("GET http://127.0.0.1:%1/page").arg(server.port()).toUtf8()))
      << proxy.requestLines().first().toStdString();
  // Still the one request of the direct fetch: the second fetch ended at the proxy.
  EXPECT_EQ(server.requests().size(), 1) << "not through the mixed port";
}

}  // namespace
}  // namespace velmorin::supportdesk
