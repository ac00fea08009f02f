#pragma once

#include <QString>

namespace velmorin {

/// The environment the state container runs in; fixed by the entry routine.
enum class Environment { prod };

/// The value's name ("prod").
QString name(Environment environment);

/// Release channel of the build.
enum class Release { general, googlePlay };

/// The channel's key: "" for general, "google-play".
QString key(Release release);
/// The value's name ("general", "googlePlay").
QString name(Release release);

/// The release whose key equals the build's release setting, else Release::general.
Release readRelease();

}  // namespace velmorin
