#pragma once

#include <QString>

#include <stdexcept>

namespace velmorin {

/// The autostart entry could not be written or removed.
class AutoStartError : public std::runtime_error {
 public:
  explicit AutoStartError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

/// Launch at login of one executable under one application name, at `location`
/// (userAutoStartLocation()):
/// - Linux: the XDG autostart entry "<location>/<appName>.desktop" whose Exec starts the
///   executable; on when it is not hidden and its Exec program is this executable (quoted or not).
/// - Windows: the string value <appName> of the current user's key <location> (the Run key) holding
///   the executable's path in double quotes; on when it holds this path, quoted or not.
class AutoStartEntry {
 public:
  AutoStartEntry(QString location, QString appName, QString executable);

  /// Linux: the entry's file; Windows: the key and the value's name.
  QString path() const;
  /// Whether the entry starts this executable.
  bool isEnabled() const;
  /// Creates or overwrites the entry. Throws AutoStartError.
  void enable() const;
  /// Removes the entry when it is on; an entry for another executable stays. Throws
  /// AutoStartError.
  void disable() const;

 private:
  QString location_;
  QString appName_;
  QString executable_;
};

/// Linux: the program of a desktop entry's Exec value (its first argument, unquoted and unescaped
/// as the Desktop Entry Specification says); empty when there is none.
QString execProgram(const QString& execValue);

/// Linux: the autostart folder, $XDG_CONFIG_HOME/autostart, else ~/.config/autostart. Windows:
/// the current user's Run key, "Software\Microsoft\Windows\CurrentVersion\Run".
QString userAutoStartLocation();

}  // namespace velmorin
