#include "utils/formatters.h"
#include "utils/country_names.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace velmorin;

namespace {

class DefaultLocale {
 public:
  explicit DefaultLocale(const QString& name) { QLocale::setDefault(QLocale(name)); }
  ~DefaultLocale() { QLocale::setDefault(saved_); }

 private:
  QLocale saved_;
};

}  // namespace

TEST(UtilByteFormatter, PicksTheLargestIecUnitWithTwoDecimalsAtMost) {
  DefaultLocale english("en_US");
  const std::pair<std::int64_t, const char*> sizes[] = {
      {0, "0B"},
      {1023, "1023B"},
      {1024, "1KiB"},
      {1536, "1.5KiB"},
      {1048576, "1MiB"},
      {1048575, "1024KiB"},  // 1023.999 rounds up within its unit
      {1234567, "1.18MiB"},
      {5LL * 1024 * 1024 * 1024 * 1024, "5TiB"},
      {std::numeric_limits<std::int64_t>::max(), "8EiB"},
  };
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(ByteFormatter::size(bytes), text) << bytes;
  EXPECT_EQ(ByteFormatter::speed(2048), "2KiB/s");
  EXPECT_EQ(ByteFormatter::speed(0), "0B/s");

  DefaultLocale german("de_DE");
  EXPECT_EQ(ByteFormatter::size(1536), "1,5KiB");
  EXPECT_EQ(ByteFormatter::size(1023 * 1024 + 512), "1023,5KiB");  // no grouping
}

TEST(UtilDateTimeFormatter, AbbreviatedMonthDayYearThen24HourTime) {
  const QDateTime time(QDate(2026, 12, 4), QTime(14, 5, 59));
  {
    DefaultLocale english("en_US");
    EXPECT_EQ(DateTimeFormatter::format(time), "Dec 4, 2026 14:05");
  }
  {
    DefaultLocale german("de_DE");
    EXPECT_EQ(DateTimeFormatter::format(time), "4. Dez. 2026 14:05");
  }
  {
    DefaultLocale japanese("ja_JP");  // the weekday follows the day sign here
    EXPECT_EQ(DateTimeFormatter::format(time), QString::fromUtf8("2026年12月4日 14:05"));
  }
}

TEST(UtilObscureIp, MasksTheMiddleOfAddresses) {
  EXPECT_EQ(obscureIp("203.0.113.5"), "203.*.*.5");
  EXPECT_EQ(obscureIp("2001:db8::1"), "2001:***::*");
  EXPECT_EQ(obscureIp("abc"), "*.*.*.*");
  EXPECT_EQ(obscureIp(""), "*.*.*.*");
  EXPECT_EQ(obscureIp("::ffff:10.0.0.1"), "::ffff:10.*.*.1");  // the dot rule comes first
}

TEST(UtilCountryNames, LooksUpCodesInAnyCase) {
  EXPECT_EQ(getCountryName("de"), "Germany");
  EXPECT_EQ(getCountryName("DE"), "Germany");
  EXPECT_EQ(getCountryName("xx"), "xx");
  EXPECT_EQ(getCountryName("ax"), QString::fromUtf8("Åland Islands"));
  EXPECT_EQ(getCountryName("CI"), QString::fromUtf8("Côte d'Ivoire"));
  EXPECT_EQ(getCountryName("zw"), "Zimbabwe");
}
