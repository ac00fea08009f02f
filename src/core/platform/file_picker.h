#pragma once

#include <QCoroTask>
#include <QDir>
#include <QString>

#include <optional>

namespace velmorin {

/// The desktop's dialog for opening one existing file; none when the user cancels. `filter`
/// narrows what the dialog lists (executables, say).
QCoro::Task<std::optional<QString>> pickExistingFile(QString title,
                                                     std::optional<QDir::Filters> filter = {});

}  // namespace velmorin
