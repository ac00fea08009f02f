#pragma once

#include <QString>

#include <stdexcept>

namespace velmorin {

/// The autostart entry could not be written or removed.
class AutoStartError : public std::runtime_error {
 public:
  explicit AutoStartError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

/// Launch at login of one executable under one application name: the XDG autostart entry
/// "<folder>/<appName>.desktop" whose Exec starts the executable.
class AutoStartEntry {
 public:
  AutoStartEntry(QString folder, QString appName, QString executable);

  /// The entry's file.
  QString path() const;
  /// On exactly when the entry exists, is not hidden, and its Exec program is this executable
  /// (quoted or not).
  bool isEnabled() const;
  /// Creates or overwrites the entry. Throws AutoStartError.
  void enable() const;
  /// Removes the entry when it is on; an entry for another executable stays. Throws
  /// AutoStartError.
  void disable() const;

 private:
  QString folder_;
  QString appName_;
  QString executable_;
};

/// The program of a desktop entry's Exec value (its first argument, unquoted and unescaped as the
/// Desktop Entry Specification says); empty when there is none.
QString execProgram(const QString& execValue);

/// The autostart folder: $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
QString userAutostartFolder();

}  // namespace velmorin
