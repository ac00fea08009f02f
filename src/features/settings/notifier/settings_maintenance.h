#pragma once

#include "core/state/provider.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>

namespace velmorin {

class ProviderContainer;

/// The preferences a settings reset keeps, in this order.
inline const QStringList kResetKeptKeys = {QStringLiteral("locale"), QStringLiteral("region"),
                                           QStringLiteral("intro_completed")};

/// restartApp() of the running client.
void defaultRestartApp();
/// Relaunches the client and ends the process (restartApp); tests put a double in its place.
inline const auto restartAppProvider = Provider<std::function<void()>>(
    "restartAppProvider", [](Ref&) -> std::function<void()> { return defaultRestartApp; });

/// Who asks for the wipe: the settings page disconnects first; the boot gate (the engine does not
/// run yet) does not.
enum class ClearAllCaller { settingsPage, bootGate };

/// Forgets everything the client stored and relaunches: disconnects (settings page only, at most
/// 5 s), deletes every secure-store key, clears the preferences, then deletes the contents of the
/// application-support folder, the plain cookie jars of earlier installations, the auth folder
/// and the client's own temporary entries. Every step is guarded: a failure is a warning on the
/// "app" channel and the next step runs; the relaunch always follows.
QCoro::Task<> clearAllDataAndRestart(ProviderContainer& container, ClearAllCaller caller);

/// Returns every preference but kKeptKeys to its default and relaunches: disconnects (at most
/// 5 s), then removes every other key in one change of the loaded store. A store that cannot
/// write the change fails the task (PreferenceStoreError) and nothing is relaunched.
QCoro::Task<> resetAllSettingsAndRestart(ProviderContainer& container);

}  // namespace velmorin
