#include "servers/local_http_server.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "supportdesk/ui/link_preview.h"
#include "supportdesk/ui/link_preview_fetcher.h"

#include <QTest>

#include <gtest/gtest.h>

namespace velmorin::supportdesk {
namespace {

using testing::LocalHttpServer;

TEST(ChatScreenPreview, ReaderTakesPlainValuesFromAnyHtml) {
  const QUrl page(QStringLiteral("https://site.test/blog/post"));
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
      {"<title>a\x01\x07" "b &#0;&#xD800;&#99999999;</title>",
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

const QByteArray kPage = R"(<html><head><title>Velmorin help</title>
<meta property="og:description" content="How to connect">
<meta property="og:image" content="/pic.png"></head><body>...</body></html>)";

LocalHttpServer::Reply page(QByteArray body = kPage) {
  return {200, std::move(body), "text/html; charset=utf-8", {}};
}

TEST(ChatScreenPreview, FetchReadsOnlyHtmlPagesWithinItsLimits) {
  const LinkPreviewFetcher::Limits limits{4096, Millis(10000)};
  LocalHttpServer server([&](const LocalHttpServer::Request& r) -> LocalHttpServer::Reply {
    if (r.path == "/page") return page();
    if (r.path == "/to-page") return {302, "", "text/html", {{"Location", "/page"}}};
    if (r.path == "/to-file") return {302, "", "text/html", {{"Location", "file:///etc/passwd"}}};
    if (r.path == "/big") return page(kPage + QByteArray(limits.maxBytes, ' '));
    if (r.path == "/text") return {200, kPage, "text/plain", {}};
    return {404, kPage, "text/html", {}};
  });
  LinkPreviewFetcher fetcher(Clock::system(), limits);

  const std::optional<LinkPreview> ok = test::await(fetcher.fetch(server.url("/page")));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (LinkPreview{server.url("/page"), "Velmorin help", "How to connect",
                              server.url("/pic.png")}));
  // A redirect to http(s) is followed (the picture is resolved against the page it reached).
  const std::optional<LinkPreview> redirected = test::await(fetcher.fetch(server.url("/to-page")));
  ASSERT_TRUE(redirected);
  EXPECT_EQ(redirected->link, server.url("/to-page"));
  EXPECT_EQ(redirected->image, server.url("/pic.png"));

  for (const char* path : {"/to-file", "/big", "/text", "/missing"})
    EXPECT_FALSE(test::await(fetcher.fetch(server.url(QString::fromLatin1(path))))) << path;
  const qsizetype asked = server.requests().size();
  EXPECT_FALSE(test::await(fetcher.fetch(
      QStringLiteral("ftp://127.0.0.1:%1/page").arg(server.port()))));
  EXPECT_EQ(server.requests().size(), asked);
}

TEST(ChatScreenPreview, ASlowPageGivesNoPreview) {
  FakeClock clock;
  testing::SilentServer silent;
  LinkPreviewFetcher fetcher(clock, {1024, Millis(10000)});
  bool done = false;
  std::optional<LinkPreview> result{LinkPreview{}};
  auto run = [&](QString link) -> QCoro::Task<> {
    result = co_await fetcher.fetch(link);
    done = true;
  };
  auto task = run(QStringLiteral("http://127.0.0.1:%1/").arg(silent.port()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return silent.bytesReceived() > 0; }, 5000));
  clock.advance(Millis(9999));
  EXPECT_FALSE(done);
  clock.advance(Millis(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  EXPECT_FALSE(result);
}

}  // namespace
}  // namespace velmorin::supportdesk
