#pragma once

#include "features/shortcut/model/deep_link.h"

#include <QString>
#include <QStringList>

namespace velmorin {

/// Starts outside programs. Arguments always go as a list, never through a shell.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  /// Whether `program` is found on the search path.
  virtual bool isAvailable(const QString& program) const = 0;
  /// Starts `program` with `arguments` and does not wait; false when it could not start.
  virtual bool start(const QString& program, const QStringList& arguments) = 0;
};

/// Runs programs as detached processes.
class ProcessCommandRunner final : public CommandRunner {
 public:
  bool isAvailable(const QString& program) const override;
  bool start(const QString& program, const QStringList& arguments) override;
};

/// Registers the URL scheme for the current user: writes the handler entry
/// "<dataHome>/applications/velmorinvpn-url-handler.desktop" (MimeType
/// x-scheme-handler/velmorinvpn, opening `executable` with the link as its first argument) and
/// makes it the scheme's default with `xdg-mime` when that program is present. Written again at
/// every start, so a moved executable re-registers itself. False when the entry could not be
/// written (the executable path holds a line break or the folder is not writable).
bool registerUrlScheme(const QString& executable, const QString& dataHome, CommandRunner& runner);

/// The user's data home: $XDG_DATA_HOME, else ~/.local/share.
QString userDataHome();

/// The name of the handler entry.
inline const QString urlHandlerEntryName = QStringLiteral("velmorinvpn-url-handler.desktop");

/// `path` as one quoted argument of a desktop entry's Exec key (quoting and escaping rules of
/// the Desktop Entry Specification).
QString quotedExecArgument(const QString& path);

}  // namespace velmorin
