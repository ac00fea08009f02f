#pragma once

#include <QString>

class QQmlApplicationEngine;

namespace velmorin {

/// Developer switch: shows the application shell on its own, without the boot gate, in the
/// interface language `languageCode` ("en", "ar", ...), on a fresh preference store of its own
/// (intro passed, dark theme) that is deleted on exit. Returns false when the window failed to
/// load. Window size and position come from Qt's -qwindowgeometry argument.
bool showShellPreview(QQmlApplicationEngine& engine, const QString& languageCode);

}  // namespace velmorin
