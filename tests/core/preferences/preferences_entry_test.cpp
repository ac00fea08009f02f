#include "core/preferences/preferences_notifier.h"

#include "prefs_test_support.h"

#include <QSignalSpy>

#include <stdexcept>

namespace velmorin {
namespace {

using namespace prefs_test;

using PrefsEntry = PrefsFixture;
using PrefsNotifier = PrefsFixture;

enum class Size { small, large };
QString name(Size s) { return s == Size::small ? QStringLiteral("small") : QStringLiteral("large"); }
Size sizeFromName(const QString& n) {
  if (n == "small") return Size::small;
  if (n == "large") return Size::large;
  throw std::invalid_argument("no such size");
}

PreferencesEntry<Size, QString> sizeEntry(std::shared_ptr<PreferenceStore> store) {
  return PreferencesEntry<Size, QString>(std::move(store), "size", Size::small, sizeFromName,
                                         [](const Size& s) { return name(s); });
}

const QString kBoolLogger = QStringLiteral("PreferencesEntry<bool, bool>");

TEST_F(PrefsEntry, ReadGivesTheStoredValueOrTheDefault) {
  auto store = load();
  PreferencesEntry<bool> quit(store, "quit_on_close", true);
  EXPECT_TRUE(quit.read());
  ASSERT_TRUE(run(store->setBool("quit_on_close", false)));
  EXPECT_FALSE(quit.read());
  EXPECT_EQ(messages(kBoolLogger, LogLevel::Debug).value(0),
            "getting persisted preference [quit_on_close](bool)");

  PreferencesEntry<QStringList> list(store, "apps", {"x"});
  EXPECT_EQ(list.read(), QStringList{"x"});
  ASSERT_TRUE(run(store->setStringList("apps", {"a", "b"})));
  EXPECT_EQ(list.read(), (QStringList{"a", "b"}));

  ASSERT_TRUE(run(store->setString("size", "large")));
  EXPECT_EQ(sizeEntry(store).read(), Size::large);
}

// Every failure of a read gives the default; errors are logged as warnings, a value the
// validator rejects is not.
TEST_F(PrefsEntry, FailedReadGivesTheDefault) {
  auto store = load();
  ASSERT_TRUE(run(store->setString("quit_on_close", "yes")));
  ASSERT_TRUE(run(store->setString("size", "huge")));
  ASSERT_TRUE(run(store->setInt("port", 70000)));
  ASSERT_TRUE(run(store->setInt("big", qint64(1) << 40)));

  const PreferencesEntry<bool> wrongKind(store, "quit_on_close", true);
  const PreferencesEntry<int> rejected(store, "port", 2080, {}, {},
                                       [](const int& p) { return p <= 65535; });
  const PreferencesEntry<int> throwingValidator(
      store, "port", 2080, {}, {}, [](const int&) -> bool { throw std::runtime_error("boom"); });
  const PreferencesEntry<int> outOfRange(store, "big", 1);

  EXPECT_TRUE(wrongKind.read());
  const LogRecord* warning =
      find(kBoolLogger, LogLevel::Warning, "error getting preference[quit_on_close]: ");
  ASSERT_NE(warning, nullptr);
  EXPECT_TRUE(warning->error.as<PreferenceTypeError>());
  EXPECT_FALSE(warning->stackTrace.isEmpty());

  EXPECT_EQ(sizeEntry(store).read(), Size::small);
  EXPECT_NE(find("PreferencesEntry<Size, QString>", LogLevel::Warning,
                 "error getting preference[size]: "),
            nullptr);

  printer->records.clear();
  EXPECT_EQ(rejected.read(), 2080);
  EXPECT_TRUE(messages("PreferencesEntry<int, int>", LogLevel::Warning).isEmpty());
  EXPECT_EQ(throwingValidator.read(), 2080);
  EXPECT_EQ(outOfRange.read(), 1);
  EXPECT_EQ(messages("PreferencesEntry<int, int>", LogLevel::Warning).size(), 2);
}

TEST_F(PrefsEntry, WriteStoresTheMappedFormAndRefusesWhatTheValidatorRejects) {
  auto store = load();
  EXPECT_TRUE(run(sizeEntry(store).write(Size::large)));
  EXPECT_EQ(store->getString("size"), "large");
  EXPECT_EQ(messages("PreferencesEntry<Size, QString>", LogLevel::Debug).last(),
            "updating preference [size](Size) to [large]");

  PreferencesEntry<int> port(store, "port", 2080, {}, {}, [](const int& p) { return p <= 65535; });
  EXPECT_TRUE(run(port.write(8080)));
  const QByteArray before = fileBytes();
  EXPECT_FALSE(run(port.write(70000)));
  EXPECT_EQ(store->getInt("port"), 8080);
  EXPECT_EQ(fileBytes(), before);
  EXPECT_EQ(messages("PreferencesEntry<int, int>", LogLevel::Warning),
            QStringList{"invalid value [70000] for preference [port](int)"});
}

struct Opaque {
  friend bool operator==(const Opaque&, const Opaque&) = default;
};

TEST_F(PrefsEntry, WriteNeverThrows) {
  auto store = load();
  // A stored form the store cannot hold.
  PreferencesEntry<bool, Opaque> opaque(store, "opaque", false, {},
                                        [](const bool&) { return Opaque{}; });
  EXPECT_FALSE(run(opaque.write(true)));
  const LogRecord* w = find("PreferencesEntry<bool, Opaque>", LogLevel::Warning,
                            "error updating preference[opaque]: Invalid Type");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->error.as<PreferenceFormatError>());

  PreferencesEntry<int> throwing(store, "port", 1, {}, {},
                                 [](const int&) -> bool { throw std::runtime_error("boom"); });
  EXPECT_FALSE(run(throwing.write(5)));
  EXPECT_FALSE(store->containsKey("port"));
  EXPECT_FALSE(store->containsKey("opaque"));
}

TEST_F(PrefsEntry, WriteRawMapsTheStoredFormAndFailsWhenItCannot) {
  auto store = load();
  EXPECT_EQ(run(sizeEntry(store).writeRaw("large")), Size::large);
  EXPECT_EQ(store->getString("size"), "large");
  EXPECT_THROW(run(sizeEntry(store).writeRaw("huge")), std::invalid_argument);
  EXPECT_EQ(store->getString("size"), "large");

  PreferencesEntry<int> port(store, "port", 2080, {}, {}, [](const int& p) { return p <= 65535; });
  EXPECT_EQ(run(port.writeRaw(70000)), std::nullopt);
  EXPECT_EQ(run(port.writeRaw(443)), 443);
}

TEST_F(PrefsEntry, RemoveDropsTheKey) {
  auto store = load();
  PreferencesEntry<bool> quit(store, "quit_on_close", true);
  ASSERT_TRUE(run(quit.write(false)));
  run(quit.remove());
  EXPECT_FALSE(store->containsKey("quit_on_close"));
  EXPECT_FALSE(load()->containsKey("quit_on_close"));
  EXPECT_TRUE(quit.read());
}

TEST_F(PrefsNotifier, UpdatePublishesOnlyAcceptedChanges) {
  auto store = load();
  PreferencesNotifier<int> port(
      PreferencesEntry<int>(store, "port", 2080, {}, {}, [](const int& p) { return p <= 65535; }));
  QSignalSpy changed(&port, &PreferencesNotifierBase::stateChanged);
  EXPECT_EQ(port.state(), 2080);

  EXPECT_TRUE(run(port.update(8080)));
  EXPECT_EQ(port.state(), 8080);
  EXPECT_EQ(changed.count(), 1);

  EXPECT_FALSE(run(port.update(70000)));  // refused
  EXPECT_TRUE(run(port.update(8080)));    // same value
  EXPECT_EQ(port.state(), 8080);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(store->getInt("port"), 8080);

  // A write by other code is not seen by the notifier.
  ASSERT_TRUE(run(store->setInt("port", 9090)));
  EXPECT_EQ(port.state(), 8080);
  EXPECT_EQ(PreferencesNotifier<int>(port.entry()).state(), 9090);
}

TEST_F(PrefsNotifier, UpdateRawPublishesTheMappedValue) {
  auto store = load();
  PreferencesNotifier<Size, QString> size(sizeEntry(store));
  run(size.updateRaw("large"));
  EXPECT_EQ(size.state(), Size::large);
  EXPECT_THROW(run(size.updateRaw("huge")), std::invalid_argument);
  EXPECT_EQ(size.state(), Size::large);
}

TEST_F(PrefsNotifier, ResetRemovesTheKeyAndFallsBackToTheDefault) {
  auto store = load();
  ASSERT_TRUE(run(store->setBool("quit_on_close", false)));
  PreferencesNotifier<bool> quit(PreferencesEntry<bool>(store, "quit_on_close", true));
  QSignalSpy changed(&quit, &PreferencesNotifierBase::stateChanged);
  EXPECT_FALSE(quit.state());
  run(quit.reset());
  EXPECT_TRUE(quit.state());
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(store->containsKey("quit_on_close"));
}

TEST_F(PrefsNotifier, NotifierGoneBeforeItsWriteEndsIsHarmless) {
  auto store = load();
  auto quit =
      std::make_unique<PreferencesNotifier<bool>>(PreferencesEntry<bool>(store, "quit", true));
  auto pending = quit->update(false);
  quit.reset();
  EXPECT_TRUE(run(std::move(pending)));
  EXPECT_EQ(store->getBool("quit"), false);
}

}  // namespace
}  // namespace velmorin
