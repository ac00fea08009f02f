# Local development and test profile: every peer is a server of our own on 127.0.0.1.
# Values here end up in gen/build_settings.h; no key or entropy is written in the sources.
set(VELMORIN_SUPPORT_EMAIL "support@example.com")
set(VELMORIN_EXAMPLE_DOMAIN "example.com")
set(VELMORIN_EXAMPLE_IPV4 "192.0.2.1")
set(VELMORIN_EXAMPLE_EMAIL "user@example.com")
# Release channel key ("" = general, "google-play").
set(VELMORIN_RELEASE "")
# Data-protection entropy: exactly 19 ASCII characters. Never change it for a shipped profile,
# or data protected earlier can no longer be unprotected.
set(VELMORIN_DPAPI_ENTROPY "velmorin-dpapi-2026")
