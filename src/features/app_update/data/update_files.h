#pragma once

// The installer files in the download folder: their names and the removal of stale ones.

#include <QDir>
#include <QSet>
#include <QString>
#include <QUrl>

namespace velmorin {

class Logger;

/// The extension of the installer named by `updateUrl`: the one of the URL path's last segment
/// when it is a known installer extension (".apk", ".exe", ".msi", ".dmg", ".pkg",
/// ".appimage" in any case, kept as written), else ".exe".
QString installerExtension(const QString& updateUrl);

/// "velmorinvpn-update-<code><extension>".
QString installerFileName(qint64 versionCode, const QString& updateUrl);

/// Whether a file name is one of an installer or its partial file.
bool isUpdateFileName(const QString& name);

/// Whether the client may download from or open `url`: https, or http on a loopback address
/// (the development update host).
bool isAllowedUpdateUrl(const QUrl& url);

/// Removes installer files and update folders from `dir` (not recursively), except the paths in
/// `keep`. Each removal is logged (debug) on `log`; failures are warnings, nothing is thrown.
void cleanupStaleUpdateFiles(const QDir& dir, const QSet<QString>& keep, const Logger& log);

}  // namespace velmorin
