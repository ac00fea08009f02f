// The options import from the clipboard on arbitrary text, each input in a fresh run of the client
// over a fresh preference folder and secure store: the import ends; it answers false exactly when
// the text is not JSON; afterwards the options still assemble and their JSON is valid.
#include "build_settings.h"
#include "core/appwrite/appwrite_client.h"
#include "core/model/task_probe.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/clock_provider.h"
#include "core/storage/secure_storage.h"
#include "core/storage/secure_storage_provider.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/notifier/config_option_actions.h"
#include "features/connection/data/connection_repository_provider.h"
#include "features/connection/fake_connection_repository.h"
#include "features/connection/notifier/config_option_notifier.h"
#include "fuzz_check.h"
#include "singbox/model/singbox_config_option.h"
#include "support/fake_clock.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <memory>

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = fuzz::inputText(data, size);
  const bool isJson = Json::accept(text.toStdString());

  static const QString place = fuzz::memoryTemplate();
  QTemporaryDir dir(place);
  fuzz::check(dir.isValid(), "no temporary folder");
  const QString folder = dir.path();
  auto secure = std::make_shared<SecureStorage>(
      dir.filePath(QStringLiteral("secure/secure.bin")),
      DataProtector(dir.filePath(QStringLiteral("keys/k.key")), settings::kDpapiEntropy));
  FakeClock clock;
  ProviderContainer container(std::vector<Override>{
      sharedPreferencesProvider.overrideWith(
          [folder](Ref) { return loadSharedPreferences(folder); }),
      secureStorageProvider.overrideWithValue(secure),
      connectionRepositoryProvider.overrideWithValue(
          std::make_shared<test::FakeConnectionRepository>()),
      clockProvider.overrideWithValue(&clock),
      // No backend: the server list the selection starts fails locally, and no connect outlives
      // the container.
      appwriteClientProvider.overrideWithValue(AppwriteClient::unconfigured())});
  test::TaskProbe loaded(container.future(sharedPreferencesProvider));
  finish(loaded, "the preference store did not load");
  ProviderSubscription subscription =
      container.listen(configOptionNotifierProvider, [](const AsyncValue<bool>&) {});
  settle();

  test::TaskProbe imported(container.read(configOptionActionsProvider)->importJson(text));
  fuzz::check(!finish(imported, "the import did not end").threw(), "the import threw", text);
  fuzz::check(imported.value() == isJson,
              isJson ? "JSON text was refused" : "text that is not JSON was imported", text);
  settle();

  test::TaskProbe assembled(container.future(ConfigOptions::singboxConfigOptions));
  fuzz::check(!finish(assembled, "the options did not assemble").threw(),
              "the options do not assemble after the import", text);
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
  subscription.cancel();
  return 0;
}
