// Outbound transports and TLS that our Go part dials instead of the core: gRPC, HTTP upgrade,
// HTTP/2 without TLS, and TLS with a browser's ClientHello (a fingerprint).
#pragma once

#include "config.h"

namespace velmorin_engine {

/// The spec our Go part dials for `outbound` ({"transport": {...}, "tls": {...} or null}), or
/// null when the core's own transport serves it. REALITY is not covered (null).
Json ownStreamSpec(const Json& outbound);

}  // namespace velmorin_engine
