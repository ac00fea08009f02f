#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velmorin {

/// What the file dialog lists besides folders.
enum class PickableFiles { any, executables };

/// The desktop's dialog for opening one existing file, starting in the user's home folder; none
/// when the user cancels.
QCoro::Task<std::optional<QString>> pickExistingFile(QString title,
                                                     PickableFiles files = PickableFiles::any);

}  // namespace velmorin
