// The options import from the clipboard on arbitrary text: the import ends; it answers false
// exactly when the text is not JSON or nests deeper than JSON from outside may; afterwards the
// options still assemble and their JSON is valid. One run of the client (preference folder and
// secure store in memory) serves every input: an input that stored anything is undone by the
// options reset, which must leave the stores as the fresh run had them, so that each input starts
// from the same state. (A fresh run per input spends nearly all its time building the providers,
// and fuzzes a few inputs a second.)
#include "build_settings.h"
#include "core/appwrite/appwrite_client.h"
#include "core/preferences/preference_store.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/clock_provider.h"
#include "core/storage/secure_storage.h"
#include "core/storage/secure_storage_provider.h"
#include "core/utils/json_nesting.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/notifier/config_option_actions.h"
#include "features/connection/data/connection_repository_provider.h"
#include "features/connection/fake_connection_repository.h"
#include "features/connection/notifier/config_option_notifier.h"
#include "fuzz_check.h"
#include "singbox/model/singbox_config_option.h"
#include "support/fake_clock.h"
#include "support/task_probe.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using namespace velmorin;

namespace {

using Json = nlohmann::ordered_json;

// Turns the event loop until `task` ends (the preference store writes on a worker); a task that
// has not ended after a few seconds is a hang.
template <typename T>
const test::TaskProbe<T>& finish(test::TaskProbe<T>& probe, std::string_view what) {
  QDeadlineTimer deadline(5000);
  while (!probe.done()) {
    if (deadline.hasExpired()) fuzz::fail(what);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return probe;
}

void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The options reset, as a task with a value for the probe.
QCoro::Task<bool> resetOptions(std::shared_ptr<ConfigOptionActions> actions) {
  co_await actions->resetOption();
  co_return true;
}

// What the stores hold: the preferences and the secure values.
struct Stored {
  QMap<QString, PreferenceValue> preferences;
  QMap<QString, QString> secure;
  bool operator==(const Stored&) const = default;
};

struct Run {
  QTemporaryDir dir{fuzz::memoryTemplate()};
  std::shared_ptr<SecureStorage> secure = std::make_shared<SecureStorage>(
      dir.filePath(QStringLiteral("secure/secure.bin")),
      DataProtector(dir.filePath(QStringLiteral("keys/k.key")), settings::kDpapiEntropy));
  FakeClock clock;
  std::unique_ptr<ProviderContainer> container;
  std::shared_ptr<PreferenceStore> preferences;
  ProviderSubscription subscription;
  Stored fresh;
  // The options whose JSON was last found sound: written out again only when they changed.
  std::optional<SingboxConfigOption> checked;

  Run() {
    fuzz::check(dir.isValid(), "no temporary folder");
    const QString folder = dir.path();
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        sharedPreferencesProvider.overrideWith(
            [folder](Ref) { return loadSharedPreferences(folder); }),
        secureStorageProvider.overrideWithValue(secure),
        connectionRepositoryProvider.overrideWithValue(
            std::make_shared<test::FakeConnectionRepository>()),
        clockProvider.overrideWithValue(&clock),
        // No backend: the server list the selection starts fails locally, and no connect
        // outlives the container.
        appwriteClientProvider.overrideWithValue(AppwriteClient::unconfigured())});
    test::TaskProbe loaded(container->future(sharedPreferencesProvider));
    preferences = finish(loaded, "the preference store did not load").value();
    subscription = container->listen(configOptionNotifierProvider, [](const AsyncValue<bool>&) {});
    settle();
    fresh = stored();
  }
  ~Run() {
    subscription.cancel();
    container.reset();
  }

  Stored stored() const {
    Stored s;
    for (const QString& key : preferences->keys())
      s.preferences.insert(key, *preferences->get(key));
    s.secure = secure->readAll();
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = fuzz::inputText(data, size);
  const std::string utf8 = text.toStdString();
  const bool isJson = Json::accept(utf8);
  const bool importable = isJson && jsonNestingWithin(utf8);
  static Run run;
  ProviderContainer& container = *run.container;

  test::TaskProbe imported(container.read(configOptionActionsProvider)->importJson(text));
  fuzz::check(!finish(imported, "the import did not end").threw(), "the import threw", text);
  const char* const wrong = importable ? "JSON text was refused"
                            : isJson   ? "JSON nested too deep was imported"
                                       : "text that is not JSON was imported";
  fuzz::check(imported.value() == importable, wrong, text);
  settle();

  test::TaskProbe assembled(container.future(ConfigOptions::singboxConfigOptions));
  fuzz::check(!finish(assembled, "the options did not assemble").threw(),
              "the options do not assemble after the import", text);
  if (!run.checked || !(*run.checked == assembled.value())) {
    std::string dumped;
    try {
      dumped = assembled.value().toJson().dump();
    } catch (const Json::exception& e) {
      fuzz::fail("the options cannot be written as JSON",
                 text + QStringLiteral(" -> ") + QString::fromUtf8(e.what()));
    }
    fuzz::check(Json::accept(dumped), "the options are not valid JSON",
                QString::fromStdString(dumped));
    fuzz::check(Json::accept(assembled.value().format().toStdString()),
                "the exported options are not valid JSON", assembled.value().format());
    run.checked = assembled.value();
  }

  if (run.stored() != run.fresh) {
    test::TaskProbe reset(resetOptions(container.read(configOptionActionsProvider)));
    fuzz::check(!finish(reset, "the reset did not end").threw(), "the reset threw", text);
    settle();
    fuzz::check(run.stored() == run.fresh, "the reset leaves imported options stored", text);
  }
  return 0;
}
