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

/// Registers the URL scheme for the current user, so that opening a link starts `executable` with
/// the link as its first argument. Written again at every start, so a moved executable
/// re-registers itself. False when it could not be written. At `location`
/// (userUrlSchemeLocation()):
/// - Linux: the handler entry "<location>/applications/velmorinvpn-url-handler.desktop" (MimeType
///   x-scheme-handler/velmorinvpn), made the scheme's default with `xdg-mime` through `runner`
///   when that program is present; refused for an executable path with a line break.
/// - Windows: the current user's key "<location>\velmorinvpn" with the empty string value
///   "URL Protocol", and its "shell\open\command" whose default value is the quoted executable
///   path, a blank and "%1" in quotes.
bool registerUrlScheme(const QString& executable, const QString& location, CommandRunner& runner);

/// Linux: the user's data home, $XDG_DATA_HOME, else ~/.local/share. Windows: the current user's
/// "Software\Classes".
QString userUrlSchemeLocation();

/// The name of the handler entry.
inline const QString urlHandlerEntryName = QStringLiteral("velmorinvpn-url-handler.desktop");

/// Linux: `path` as one quoted argument of a desktop entry's Exec key (quoting and escaping rules
/// of the Desktop Entry Specification).
QString quotedExecArgument(const QString& path);

}  // namespace velmorin
