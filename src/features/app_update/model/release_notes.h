#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace velmorin {

/// One line of release notes as the new-version dialog shows it: a marker ("-", "•", "1.")
/// drawn larger beside the text, or the whole line alone.
struct ReleaseNoteLine {
  std::optional<QString> marker;
  QString text;
  friend bool operator==(const ReleaseNoteLine&, const ReleaseNoteLine&) = default;
};

/// The lines of `notes`: split at line feeds, blank lines left out; a line of at least two
/// characters with a space has the text before its first space as marker and the rest as text.
QList<ReleaseNoteLine> releaseNoteLines(const QString& notes);

}  // namespace velmorin
