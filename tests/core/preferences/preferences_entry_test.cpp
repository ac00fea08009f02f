#include "core/preferences/preferences_notifier.h"

#include "prefs_test_support.h"

#include <stdexcept>

namespace velmorin {
namespace {

using namespace prefs_test;

using PrefsEntry = PrefsFixture;
using PrefsNotifier = PrefsContainerFixture;

enum class Size { small, large };
QString name(Size s) {
  return s == Size::small ? QStringLiteral("small") : QStringLiteral("large");
}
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
  EXPECT_EQ(messages(kBoolLogger, LogSeverity::Debug).value(0),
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
      find(kBoolLogger, LogSeverity::Warning, "error getting preference[quit_on_close]: ");
  ASSERT_NE(warning, nullptr);
  EXPECT_TRUE(warning->error.as<PreferenceTypeError>());
  EXPECT_FALSE(warning->stackTrace.isEmpty());

  EXPECT_EQ(sizeEntry(store).read(), Size::small);
  EXPECT_NE(find("PreferencesEntry<Size, QString>", LogSeverity::Warning,
                 "error getting preference[size]: "),
            nullptr);

  printer->records.clear();
  EXPECT_EQ(rejected.read(), 2080);
  EXPECT_TRUE(messages("PreferencesEntry<int, int>", LogSeverity::Warning).isEmpty());
  EXPECT_EQ(throwingValidator.read(), 2080);
  EXPECT_EQ(outOfRange.read(), 1);
  EXPECT_EQ(messages("PreferencesEntry<int, int>", LogSeverity::Warning).size(), 2);
}

TEST_F(PrefsEntry, WriteStoresTheMappedFormAndRefusesWhatTheValidatorRejects) {
  auto store = load();
  EXPECT_TRUE(run(sizeEntry(store).write(Size::large)));
  EXPECT_EQ(store->getString("size"), "large");
  EXPECT_EQ(messages("PreferencesEntry<Size, QString>", LogSeverity::Debug).last(),
            "updating preference [size](Size) to [large]");

  PreferencesEntry<int> port(store, "port", 2080, {}, {}, [](const int& p) { return p <= 65535; });
  EXPECT_TRUE(run(port.write(8080)));
  const QByteArray before = fileBytes();
  EXPECT_FALSE(run(port.write(70000)));
  EXPECT_EQ(store->getInt("port"), 8080);
  EXPECT_EQ(fileBytes(), before);
  EXPECT_EQ(messages("PreferencesEntry<int, int>", LogSeverity::Warning),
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
  const LogRecord* w = find("PreferencesEntry<bool, Opaque>", LogSeverity::Warning,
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

const auto portProvider = PreferencesNotifier<int>::create(
    "port", 2080, {.validator = [](const int& p) { return p <= 65535; }});
const auto sizeProvider = PreferencesNotifier<Size, QString>::create(
    "size", Size::small, {.mapFrom = sizeFromName, .mapTo = [](const Size& s) { return name(s); }});

TEST_F(PrefsNotifier, BuildingBeforeTheStoreHasLoadedFails) {
  EXPECT_THROW(container->read(portProvider), NoValueError);
  store();
  EXPECT_EQ(container->read(portProvider), 2080);
}

TEST_F(PrefsNotifier, UpdatePublishesOnlyAcceptedChanges) {
  auto prefs = store();
  QList<int> published;
  auto subscription = container->listen(portProvider, [&](const int& v) { published << v; });
  auto& port = container->notifier(portProvider);

  EXPECT_TRUE(run(port.update(8080)));
  EXPECT_FALSE(run(port.update(70000)));  // refused
  EXPECT_TRUE(run(port.update(8080)));    // no change
  EXPECT_EQ(published, QList<int>{8080});
  EXPECT_EQ(prefs->getInt("port"), 8080);

  // A write by other code is seen once the provider is rebuilt.
  ASSERT_TRUE(run(prefs->setInt("port", 9090)));
  EXPECT_EQ(container->read(portProvider), 8080);
  container->invalidate(portProvider);
  EXPECT_EQ(container->read(portProvider), 9090);
}

TEST_F(PrefsNotifier, UpdateRawPublishesTheMappedValue) {
  store();
  auto& size = container->notifier(sizeProvider);
  run(size.updateRaw("large"));
  EXPECT_EQ(container->read(sizeProvider), Size::large);
  EXPECT_THROW(run(size.updateRaw("huge")), std::invalid_argument);
  EXPECT_EQ(container->read(sizeProvider), Size::large);
}

TEST_F(PrefsNotifier, ResetRemovesTheKeyAndFallsBackToTheDefault) {
  auto prefs = store();
  ASSERT_TRUE(run(prefs->setInt("port", 443)));
  QList<int> published;
  auto subscription = container->listen(portProvider, [&](const int& v) { published << v; });
  EXPECT_EQ(container->read(portProvider), 443);
  run(container->notifier(portProvider).reset());
  EXPECT_EQ(container->read(portProvider), 2080);
  EXPECT_EQ(published, QList<int>{2080});
  EXPECT_FALSE(prefs->containsKey("port"));
}

TEST_F(PrefsNotifier, DefaultMayBeComputedWhenBuilt) {
  const auto computed = PreferencesNotifier<int>::create(
      "a", 1, {.defaultValueFunction = [](Ref&) -> std::optional<int> { return 7; }});
  const auto none = PreferencesNotifier<int>::create(
      "b", 1, {.defaultValueFunction = [](Ref&) -> std::optional<int> { return std::nullopt; }});
  store();
  EXPECT_EQ(container->read(computed), 7);
  EXPECT_EQ(container->read(none), 1);
}

TEST_F(PrefsNotifier, AutoDisposedNotifierGoneBeforeItsWriteEndsIsHarmless) {
  const auto quitProvider = PreferencesNotifier<bool>::createAutoDispose("quit", true);
  auto prefs = store();
  std::optional<QCoro::Task<bool>> pending;
  {
    auto subscription = container->listen(quitProvider, [](const bool&) {});
    pending.emplace(container->notifier(quitProvider).update(false));
  }
  container->flushDisposals();
  EXPECT_FALSE(container->exists(quitProvider));
  EXPECT_TRUE(run(std::move(*pending)));
  EXPECT_EQ(prefs->getBool("quit"), false);
  EXPECT_FALSE(container->read(quitProvider));
}

}  // namespace
}  // namespace velmorin
