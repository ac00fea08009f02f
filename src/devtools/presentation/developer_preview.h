#pragma once

#include <optional>

class QQmlApplicationEngine;

namespace velmorin {

class ProviderContainer;

/// The one developer switch, VELMORIN_PREVIEW, shows a piece of the client alone:
///   gallery[:<theme mode>]        the component gallery (light, dark, black, system)
///   boot:<screen>[:<theme mode>]  the boot gate with stand-ins (proxy, nointernet, stages, fatal)
///   shell:<language code>         the shell without the boot gate, on a throw-away store
///   intro                         the first-run intro
///   per-app-proxy                 the per-app routing page on this machine's processes
///   chat                          the help-desk chat screen, signed out, on the configured desk
///   tv-login                      the sign-in page as a TV device shows it
///   /<route location>             that route's page in a bare window ("/settings/vpn-exceptions")
/// Returns the exit code once the preview's window closed; nothing when the switch is not set.
bool developerPreviewRequested();
std::optional<int> runDeveloperPreview(QQmlApplicationEngine& engine, ProviderContainer& container);

}  // namespace velmorin
