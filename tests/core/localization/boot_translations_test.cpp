#include "core/localization/boot_translations.h"

#include "core/async/clock.h"
#include "core/localization/translations.h"
#include "support/fake_clock.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmorin {
namespace {

using namespace std::chrono_literals;

/// The preference store as the boot translations see it: answers after `delay`.
class FakeLocaleStore final : public SavedLocaleReader {
 public:
  enum class Answer { value, nothing, error };
  FakeLocaleStore(FakeClock& clock, Answer answer, QString value, Millis delay)
      : clock_(clock), answer_(answer), value_(std::move(value)), delay_(delay) {}

  QCoro::Task<std::optional<QString>> readSavedLocale() override {
    co_await clock_.sleep(delay_);
    if (answer_ == Answer::error) throw std::runtime_error("store unavailable");
    if (answer_ == Answer::nothing) co_return std::nullopt;
    co_return QString(value_);
  }

 private:
  FakeClock& clock_;
  Answer answer_;
  QString value_;
  Millis delay_;
};

TEST(I18nBootTranslations, ChoosesTheSavedLocaleElseTheDeviceLanguage) {
  using A = FakeLocaleStore::Answer;
  struct Case {
    const char* what;
    A answer;
    const char* saved;
    Millis delay;
    QLocale device;
    AppLocale expected;
  };
  const std::vector<Case> cases{
      {"saved locale", A::value, "de", 0ms, QLocale("fr_FR"), AppLocale::de},
      {"saved locale just in time", A::value, "ar", 2999ms, QLocale("fr_FR"), AppLocale::ar},
      {"nothing saved", A::nothing, "", 0ms, QLocale("ja_JP"), AppLocale::ja},
      {"nothing saved, device language not ours", A::nothing, "", 0ms, QLocale("he_IL"),
       AppLocale::en},
      {"saved name is no locale", A::value, "xx", 0ms, QLocale("it_IT"), AppLocale::it},
      {"store fails", A::error, "", 0ms, QLocale("ko_KR"), AppLocale::ko},
      {"store too slow", A::value, "de", 3001ms, QLocale("nl_NL"), AppLocale::nl},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    FakeLocaleStore store(clock, c.answer, QString::fromLatin1(c.saved), c.delay);
    auto task = initBootTranslations(store, clock, c.device);
    clock.advance(10s);
    ASSERT_TRUE(task.isReady()) << c.what;
    EXPECT_EQ(bootT().locale(), c.expected) << c.what;
    EXPECT_EQ(clock.pendingTimers(), 0) << c.what;
  }
}

TEST(I18nBootTranslations, TheBootRootIsKeptUntilTheNextChoice) {
  FakeClock clock;
  FakeLocaleStore store(clock, FakeLocaleStore::Answer::value, "uk", 0ms);
  auto task = initBootTranslations(store, clock, QLocale::c());
  clock.advance(1ms);
  const auto root = bootTranslations();
  EXPECT_EQ(root->locale(), AppLocale::uk);
  EXPECT_EQ(&bootT(), root.get());
  EXPECT_EQ(&bootT().bootstrap(), &root->bootstrap());
}

}  // namespace
}  // namespace velmorin
