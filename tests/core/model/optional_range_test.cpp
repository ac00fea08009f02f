#include "core/model/optional_range.h"
#include "core/model/region.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <unordered_set>

using namespace velmorin;

TEST(UtilOptionalRange, ParsesAndFormatsTheTextForms) {
  struct Case {
    QString text;
    bool allowEmpty;
    OptionalRange range;
    QString formatted;
  };
  const Case cases[] = {
      {"10-30", false, {10, 30}, "10-30"}, {"5", false, {5, std::nullopt}, "5"}, {"", true, {}, ""},
      {"0-0", false, {0, 0}, "0-0"},       {"30-10", false, {30, 10}, "30-10"},  // no ordering
                                                                                 // check
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const OptionalRange parsed = OptionalRange::parse(c.text, c.allowEmpty);
    EXPECT_EQ(parsed, c.range);
    EXPECT_EQ(parsed.format(), c.formatted);
  }
  // Only a maximum formats as a single number, which reads back as the minimum.
  const OptionalRange onlyMax{std::nullopt, 7};
  EXPECT_EQ(onlyMax.format(), "7");
  EXPECT_EQ(OptionalRange::parse(onlyMax.format()), (OptionalRange{7, std::nullopt}));
  EXPECT_EQ(optionalRangeToJson({10, 30}), "10-30");
}

TEST(UtilOptionalRange, RefusesTextsThatAreNoRange) {
  try {
    OptionalRange::parse("1-2-3");
    FAIL() << "1-2-3 parsed";
  } catch (const OptionalRangeFormatError& e) {
    EXPECT_STREQ(e.what(), "Invalid range: 1-2-3");
  }
  for (const char* text : {"", "10-", "-5", "a", "1-b", "99999999999"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(OptionalRange::parse(text), OptionalRangeFormatError);
  }
  EXPECT_THROW(OptionalRange::parse("-", true), OptionalRangeFormatError);
}

TEST(UtilOptionalRange, EqualRangesHashAlike) {
  std::unordered_set<OptionalRange> set{{1, 2}, {1, 2}, {std::nullopt, 2}, {2, std::nullopt}, {}};
  EXPECT_EQ(set.size(), 4u);
}

TEST(UtilRegion, NamesAndTranslationKeys) {
  QStringList names;
  for (Region r : kAllRegions) names << regionName(r);
  EXPECT_EQ(names, QStringList({"ru", "cn", "ir", "af", "id", "other"}));
  EXPECT_EQ(regionFromName("ir"), Region::ir);
  EXPECT_EQ(regionFromName("xx"), std::nullopt);
  const auto english = [](const QString& key) {
    return key == "settings.general.regions.af" ? QStringLiteral("Afghanistan (af)") : QString();
  };
  EXPECT_EQ(presentRegion(Region::af, english), "Afghanistan (af)");
  EXPECT_EQ(regionTextKey(Region::other), "settings.general.regions.other");
}
