#pragma once

// The test inspector: a line protocol on a local socket through which functional tests drive the
// real window. Only development and test builds contain it (CMake option VELMORIN_INSPECTOR); it
// listens only when the environment names a socket:
//
//   VELMORIN_INSPECTOR=/path/to/socket velmorinvpn
//
// or, where the test cannot reach the local socket (a Windows build under Wine driven from the
// host: there a local socket is a named pipe), a loopback TCP port and a token of at least 32
// characters, which a connection sends as its first line (answered {"ok": true}; anything else
// closes the connection):
//
//   VELMORIN_INSPECTOR=tcp:127.0.0.1:PORT VELMORIN_INSPECTOR_TOKEN=... velmorinvpn
//
// Each request is one line of JSON, each answer one line of JSON ({"ok": true, ...} or
// {"ok": false, "error": "..."}). Controls are found by a query object:
//   "name"   the object name or the accessible name
//   "text"   the text property, exactly; "contains": a part of it
//   "under"  the object name or accessible name of an ancestor
//   "all"    true: hidden items too (default: only items shown on the screen)
// Operations ("op"):
//   find     {query}             → "items": [{objectName, accessibleName, accessibleDescription,
//                                   className, text, visible, enabled, checked, x, y, width,
//                                   height, windowWidth}]
//   property {query, property}   → "value" of the first match
//   reveal   {query}             → the nearest scrolling ancestor scrolls the first match into view
//   click    {query}             → a left click in the middle of the first shown match
//   type     {query, text}       → focuses the first match and types the text as key presses
//   key      {key}               → one key press on the focused window ("Escape", "Return", "Tab")
//   actions                      → "actions": the texts of the tray menu's entries
//   trigger  {text}              → chooses the tray menu's entry with that text
//   tree                         → "tree": every shown item, one per line (for failure reports)
//   log      {text}              → nothing but a line in the client's output (test step markers)

namespace velmorin::inspector {

/// Starts listening when VELMORIN_INSPECTOR names a socket path or a loopback port; does nothing
/// otherwise.
/// Call once after the application object exists; the server lives as long as the application.
void startIfRequested();

}  // namespace velmorin::inspector
