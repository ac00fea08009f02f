#pragma once

// The PowerShell scripts through which Windows lists the running programs, extracts their icons
// and shows the file dialog, the way they are handed over ("-EncodedCommand"), and the readers of
// what they print (outside input: bounded, never trusted).

#include "features/per_app_proxy/data/desktop_app_sources.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <stdexcept>
#include <vector>

namespace velmorin::powershell {

/// Lists each running process's executable once per lower-cased file name as one compact JSON
/// array of {"name", "path", "system"}.
extern const QString kProcessListScript;
/// Prints one compact JSON object: executable file name -> Base64 of its icon as PNG, for the
/// paths listed in the file named where kIconListFile stands.
extern const QString kIconScript;
/// The placeholder of kIconScript for the list file's path.
inline constexpr char16_t kIconListFile[] = u"__LIST_FILE__";
/// Shows the file dialog for programs and prints the chosen path.
extern const QString kPickerScript;

/// Base64 (with padding) of the script's UTF-16 code units, little-endian, without a byte-order
/// mark: the argument of "-EncodedCommand".
QString encodeCommand(const QString& script);

/// kIconScript for the list file at `listFile` (a native path): its single quotes are doubled, so
/// the path stays one single-quoted literal.
QString iconScriptFor(const QString& listFile);

/// The file name of a Windows path: the text after its last "\", "/" or drive colon.
QString windowsFileName(const QString& path);

/// What the scripts print cannot be read.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Reads the process list: the programs in their order, `system` true only for JSON true, the
/// name defaulting to the file name. Elements that are no object or have no path are skipped.
/// Throws ReadError when the text is no JSON array.
std::vector<RunningProgram> readProcessList(const QByteArray& json);

/// Reads the icon map: lower-cased file name -> PNG bytes. Throws ReadError when the text is no
/// JSON object or a value is no Base64 text.
QHash<QString, QByteArray> readIconMap(const QByteArray& json);

}  // namespace velmorin::powershell
