// Outbound transports and TLS that our Go part dials instead of the core: gRPC, HTTP upgrade,
// HTTP/2 without TLS, and TLS with a browser's ClientHello (a fingerprint; WebSocket included).
#pragma once

#include "config.h"

namespace velmorin_engine {

/// The spec our Go part dials for `outbound` ({"transport": {...}, "tls": {...} or null}), or
/// null when the core's own transport serves it. REALITY is not covered (null).
Json ownStreamSpec(const Json& outbound);

/// The WebSocket transport's headers with a text value.
Json webSocketHeaders(const Json& transport);

}  // namespace velmorin_engine
