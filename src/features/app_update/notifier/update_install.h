#pragma once

#include "core/state/provider.h"
#include "features/app_update/model/remote_version_entity.h"

#include <QCoroTask>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace velmorin {

class ProviderContainer;

/// Ends the process at once with the code given (the quit steps are not run).
inline const auto updateProcessExitProvider = Provider<std::function<void(int)>>(
    "updateProcessExitProvider", [](Ref&) -> std::function<void(int)> {
      return [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
      };
    });

/// Installs the downloaded installer of `version` at `installer`: fetches and checks its
/// detached signature ("<update URL>.sig"; a file that fails is deleted and downloaded afresh
/// once, which must then pass), disconnects the
/// engine (2 s at most), runs it, and on exit code 0 deletes it and ends the process with 0.
/// Throws what went wrong: a failed check, a start failure, or "Installer failed with exit code:
/// <code>\n<error output>".
QCoro::Task<> installDownloadedUpdate(ProviderContainer& container, RemoteVersionEntity version,
                                      QString installer);

}  // namespace velmorin
