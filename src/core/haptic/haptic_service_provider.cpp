#include "core/haptic/haptic_service_provider.h"

#include "core/preferences/shared_preferences.h"

namespace velmorin {

namespace {

class StoreReader final : public BoolPreferenceReader {
 public:
  explicit StoreReader(std::shared_ptr<PreferenceStore> store) : store_(std::move(store)) {}
  std::optional<bool> readBool(const QString& key) const override {
    try {
      return store_->getBool(key);
    } catch (...) {
      return std::nullopt;  // a value of another kind reads as absent
    }
  }

 private:
  std::shared_ptr<PreferenceStore> store_;
};

}  // namespace

std::shared_ptr<HapticService> makeHapticService(Ref& ref) {
  const StoreReader reader(ref.read(sharedPreferencesProvider).requireValue());
  return std::make_shared<HapticService>(reader);
}

}  // namespace velmorin
