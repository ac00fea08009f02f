#pragma once

#include "core/preferences/preference_store.h"
#include "core/state/async_provider.h"

#include <QCoroTask>

#include <memory>

namespace velmorin {

/// Loads the preference store for the whole run (logger "preferences"). A file that cannot be
/// loaded is moved aside as "preferences.json.damaged" (".damaged-2", ... when that name is
/// taken) and the store starts empty; when it cannot be moved aside, the second load fails the
/// task and the file stays untouched.
QCoro::Task<std::shared_ptr<PreferenceStore>> loadSharedPreferences(
    QString folder = PreferenceStore::defaultFolder());

/// The loaded preference store, kept for the run. Tests override it to load from a temporary
/// folder: `sharedPreferencesProvider.overrideWith([dir](Ref) { return loadSharedPreferences(dir);
/// })`.
inline const auto sharedPreferencesProvider = FutureProvider<std::shared_ptr<PreferenceStore>>(
    "sharedPreferencesProvider", [](Ref) { return loadSharedPreferences(); });

}  // namespace velmorin
