#include "features/server/model/server_entity.h"
#include "singbox/model/log_level.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

ServerEntity withId(const char* id) {
  return ServerEntity(QString::fromUtf8(id), QStringLiteral("Germany"), QStringLiteral("Berlin"),
                      QStringLiteral("vless://x@h:1"));
}

TEST(EngineSharedTypes, ServerIsPremiumWhenItsIdIsAWholeNumberUpTo99) {
  for (const char* id :
       {"1", "99", "07", "0", "-5", " 42 ", "+3", "0x63", "0X1f", "-9223372036854775808"}) {
    EXPECT_TRUE(withId(id).isPremium()) << id;
  }
  for (const char* id : {"100", "0x64", "x9", "", "AUTO", "1.5", "9 9", "0x", "+", "٣",
                         "9223372036854775808", "-9223372036854775809"}) {
    EXPECT_FALSE(withId(id).isPremium()) << id;
  }
}

TEST(EngineSharedTypes, AutomaticServerAndEquality) {
  EXPECT_EQ(ServerEntity::automatic(), ServerEntity(QStringLiteral("AUTO"), {}, {}, {}));
  EXPECT_FALSE(ServerEntity::automatic().isPremium());
  EXPECT_NE(withId("1"), ServerEntity(QStringLiteral("1"), QStringLiteral("Germany"),
                                      QStringLiteral("Berlin"), QString()));
  EXPECT_EQ(qHash(withId("1")), qHash(withId("1")));
}

TEST(EngineSharedTypes, LogLevels) {
  ASSERT_EQ(kLogLevels.size(), 7u);
  QStringList names;
  for (const LogLevel l : kLogLevels) {
    names.append(logLevelName(l));
    EXPECT_EQ(logLevelFromName(logLevelName(l)), l);
    EXPECT_EQ(logLevelWord(l), logLevelName(l).toUpper());
    EXPECT_EQ(toString(l), "LogLevel." + logLevelName(l));
  }
  EXPECT_EQ(names.join(u','), "trace,debug,info,warn,error,fatal,panic");
  EXPECT_EQ(logLevelFromName(QStringLiteral("WARN")), std::nullopt);
  EXPECT_EQ(kLogLevelChoices.back(), LogLevel::warn);
}

}  // namespace
}  // namespace velmorin
