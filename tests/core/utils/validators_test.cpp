#include "core/utils/validators.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>

#include "core/utils/text_direction.h"

using namespace velmorin;

TEST(UtilValidators, IsPortAcceptsOnlyPlainNumbersFrom1To65535) {
  for (const char* ok : {"1", "80", "8080", "65535", "9999", "10000", "65529"}) {
    EXPECT_TRUE(isPort(ok)) << ok;
  }
  for (const char* bad : {"", "0", "65536", "70000", "08080", "080", " 80", "80 ", "+80", "-1",
                          "8o", "123456", "99999"}) {
    EXPECT_FALSE(isPort(bad)) << bad;
  }
}

TEST(UtilValidators, IsUrlTable) {
  for (const char* ok :
       {"https://example.com", "  HTTPS://EXAMPLE.COM/Path?q=1  ", "http://192.168.1.1:8080/x",
        "ftp://user:pw@files.example.org", "http://a-b.c-d.example.com", "http://example.com1",
        "http://пример.рф", "https://example.com anything after the host", "http://a@b@example.com",
        "http://1.2.3.4567"}) {
    EXPECT_TRUE(isUrl(QString::fromUtf8(ok))) << ok;
  }
  for (const char* bad :
       {"example.com", "http://localhost", "http://localhost:8080", "mailto:x@example.com",
        "http://-a.com", "http://a-.com", "http://a--b.com", "http://a..com", "http://example.c",
        "http://xn--p1ai.com", "http://exa mple.com", "https://example.com\nx", "http://1.2.3",
        "http://@example.com", ""}) {
    EXPECT_FALSE(isUrl(QString::fromUtf8(bad))) << bad;
  }
}

// The pattern the validator stands for, with ECMAScript's \s, "." and \uXXXX spelt out for PCRE.
// Only used here, on short generated texts.
bool referenceIsUrl(const QString& text) {
  static const QString ws = QStringLiteral(
      "\\x{9}-\\x{d}\\x{20}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}"
      "\\x{205f}\\x{3000}\\x{feff}");
  static const QString x = QStringLiteral("[a-z\\x{a1}-\\x{ffff}0-9]");
  static const QString t = QStringLiteral("[a-z\\x{a1}-\\x{ffff}]");
  static const QRegularExpression re(
      QStringLiteral(
          "^(?:(?:https?|ftp)://)(?:[^%1]+(?::[^%1]*)?@)?(?:(?:[0-9]{1,3}\\.){3}[0-9]{1,3}"
          "|(?:(?:%2+-?)*%2+)(?:\\.(?:%2+-?)*%2+)*(?:\\.(?:%3{2,})))(?::[0-9]{2,5})?"
          "(?:/[^%1]*)?#?[^\\n\\r\\x{2028}\\x{2029}]*$")
          .arg(ws, x, t));
  QString trimmed = text;
  static const QRegularExpression edges(QStringLiteral("^[%1\\x{85}]+|[%1\\x{85}]+$").arg(ws));
  trimmed.remove(edges);
  return re.match(trimmed.toLower()).hasMatch();
}

TEST(UtilValidators, IsUrlAgreesWithThePatternOnGeneratedTexts) {
  const QList<QString> pieces = {"a", "b",  "1", "2",      "-",  ".",       "@",        ":", "/",
                                 " ", "\n", "é", "\u2028", "co", "http://", "https://", "#", "12."};
  QRandomGenerator random(42);
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    QString text = random.bounded(10) ? QStringLiteral("http://") : QString();
    const int n = random.bounded(1, 12);
    for (int j = 0; j < n; ++j) text += pieces[random.bounded(pieces.size())];
    const bool expected = referenceIsUrl(text);
    accepted += expected;
    ASSERT_EQ(isUrl(text), expected) << text.toStdString();
  }
  EXPECT_GT(accepted, 100);  // the texts reach both answers
}

TEST(UtilValidators, IsUrlIsFastOnLongTextsWithoutADottedHost) {
  // The backtracking pattern takes exponential time on these; the matcher answers at once.
  const QString letters = QStringLiteral("http://") + QString(10000, u'a');
  EXPECT_FALSE(isUrl(letters));
  EXPECT_FALSE(isUrl(QStringLiteral("http://") + QString("a-").repeated(5000) + "!"));
  EXPECT_FALSE(isUrl(QStringLiteral("http://") + QString("a@").repeated(5000)));
  EXPECT_TRUE(isUrl(letters + ".com"));
}

TEST(UtilTextDirection, EstimatesFromTheWords) {
  EXPECT_EQ(fieldTextDirection(""), std::nullopt);
  EXPECT_EQ(fieldTextDirection("hello world"), Qt::LeftToRight);
  EXPECT_EQ(fieldTextDirection(QString::fromUtf8("مرحبا بالعالم")), Qt::RightToLeft);
  EXPECT_EQ(textDirection(QString::fromUtf8("سلام دنیا")), Qt::RightToLeft);
  EXPECT_EQ(textDirection(QString::fromUtf8("שלום VPN")), Qt::RightToLeft);  // half the words
  EXPECT_EQ(textDirection(QString::fromUtf8("connect to שלום now please")), Qt::LeftToRight);
  EXPECT_EQ(textDirection("12345 !!"), Qt::LeftToRight);
}
