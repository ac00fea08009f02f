# Local development and test profile: every peer is a server of our own on 127.0.0.1.
# Values here end up in gen/build_settings.h; no key or entropy is written in the sources.
set(VELMORIN_SUPPORT_EMAIL "support@example.com")
set(VELMORIN_EXAMPLE_DOMAIN "example.com")
set(VELMORIN_EXAMPLE_IPV4 "192.0.2.1")
set(VELMORIN_EXAMPLE_EMAIL "user@example.com")
# Host of the plain-HTTP connectivity check (path "/generate_204", answers 204) used by the
# engine's URL tests.
set(VELMORIN_CONNECTION_TEST_HOST "127.0.0.1")
# Release channel key ("" = general, "google-play").
set(VELMORIN_RELEASE "")
# Data-protection entropy: exactly 19 ASCII characters. Never change it for a shipped profile,
# or data protected earlier can no longer be unprotected.
set(VELMORIN_DPAPI_ENTROPY "velmorin-dpapi-2026")
# Key of the encrypted configuration copy "config.json": exactly 32 ASCII characters.
set(VELMORIN_CONFIG_ENCRYPTION_KEY "velmorin-local-config-key-32chrs")
# Public DNS resolvers (IPv4) of the engine options' defaults: the general one ("remote-dns-address"
# as udp://, and "direct-dns-address" outside the regions cn and ru) and the direct ones of cn and ru.
set(VELMORIN_DNS_RESOLVER_IPV4 "127.0.0.1")
set(VELMORIN_DNS_RESOLVER_CN_IPV4 "127.0.0.2")
set(VELMORIN_DNS_RESOLVER_RU_IPV4 "127.0.0.3")
# The port the engine asks those three resolvers on.
set(VELMORIN_ENGINE_DNS_PORT "53")
# Built-in bypass list: the service's own two host names and three server addresses, in the
# syntax of the VPN exceptions, joined with ",". Always sent past the tunnel.
set(VELMORIN_BUILT_IN_BYPASS_LIST "velmorin.test,api.velmorin.test,198.51.100.1,198.51.100.2,198.51.100.3")
# Public geo-IP service of the first-run intro: a GET answers a JSON object with "country_code".
# Nothing listens here in the local profile (the intro then keeps its defaults); tests serve it
# themselves.
set(VELMORIN_GEO_IP_URL "http://127.0.0.1:9/geoip/")
# Start-up reachability probes: the second public DNS resolver (wave 1, TCP 53, next to the general
# one above), the DNS-over-HTTPS resolver of wave 2 (next to the general one) and the test domain
# of the general resolver's HTTPS query.
set(VELMORIN_DNS_RESOLVER_SECOND_IPV4 "127.0.0.4")
set(VELMORIN_DOH_RESOLVER_IPV4 "127.0.0.5")
set(VELMORIN_PROBE_TEST_DOMAIN "example.com")
# The backend's fixed endpoints of its first two connection stages (joined with ","): three IP
# endpoints and three CDN hosts; the start-up probes reach them on TCP 443.
set(VELMORIN_BACKEND_IP_ENDPOINTS "127.0.0.1,127.0.0.2,127.0.0.3")
set(VELMORIN_BACKEND_CDN_HOSTS "127.0.0.6,127.0.0.7,127.0.0.8")
# The exit-IP lookup's four IP-information services (scheme, host and port; the client adds each
# service's path). The development backend (servers/) answers them in each service's shape; tests
# serve them themselves.
set(VELMORIN_IP_SERVICE_ONE_HOST "http://127.0.0.1:9")
set(VELMORIN_IP_SERVICE_TWO_HOST "http://127.0.0.1:9")
set(VELMORIN_IP_SERVICE_THREE_HOST "http://127.0.0.1:9")
set(VELMORIN_IP_SERVICE_FOUR_HOST "http://127.0.0.1:9")
# Host name validated for the backend's address endpoints (their certificates name it), the
# authority the backend client trusts besides the system's (none here; the development profile
# trusts the development authority) and the package name of the backend's Origin header.
set(VELMORIN_BACKEND_TLS_HOST_NAME "velmorin.test")
set(VELMORIN_BACKEND_EXTRA_CA_FILE "")
# The backend's API domain (its ten hosts are "api01." to "api10." under it) and the two
# DNS-over-HTTPS services its hosts are also looked up with (JSON answers; the first on
# "/resolve", the second on "/dns-query"): their addresses, then their host names, joined with ",".
set(VELMORIN_BACKEND_API_DOMAIN "velmorin.test")
set(VELMORIN_BACKEND_DOH_ADDRESSES "127.0.0.4,127.0.0.5")
set(VELMORIN_BACKEND_DOH_HOSTS "localhost,localhost")
set(VELMORIN_PACKAGE_NAME "velmorinvpn")

# The public web site whose pages the account mails link to, when the backend names none.
set(VELMORIN_PUBLIC_SITE_HOST "velmorin.test")
# Ten ASCII characters mixed into the device id before it is hashed.
set(VELMORIN_DEVICE_ID_SALT "vlm-dev-01")
# The support chat's help desk: base URL (the development server's help desk, plain HTTP with its
# push channel on the same port), the 24-character alphanumeric inbox identifier and the picture
# of the bot's notices.
set(VELMORIN_HELP_DESK_BASE_URL "http://127.0.0.1:18090")
set(VELMORIN_HELP_DESK_INBOX_IDENTIFIER "velmorinLocalInbox000001")
set(VELMORIN_HELP_DESK_BOT_AVATAR_URL "http://127.0.0.1:18090/avatars/bot.png")
# The id of this platform's version document in the backend's "app_versions" collection.
if(WIN32)
  set(VELMORIN_UPDATE_PLATFORM_ID "windows")
else()
  set(VELMORIN_UPDATE_PLATFORM_ID "linux")
endif()
# The public key (Ed25519, Base64 of its 32 bytes) that downloaded installers must be signed with
# (a detached signature "<installer URL>.sig" holding the Base64 of the 64-byte signature). The
# local profile makes a development key pair in the build tree; its private half signs the
# development update host's installers.
execute_process(
  COMMAND bash ${CMAKE_SOURCE_DIR}/servers/make_update_key.sh ${CMAKE_BINARY_DIR}/servers/update-key
  OUTPUT_VARIABLE VELMORIN_UPDATE_PUBLIC_KEY OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# On Windows a downloaded installer must also carry a valid code signature of the pinned publisher:
# the SHA-256 fingerprints of the accepted signing certificates (64 hex digits each, joined with
# ","). The local profile makes a development code-signing authority and signer in the build tree
# (servers/make_code_signing.sh); the signer signs the development installers.
execute_process(
  COMMAND bash ${CMAKE_SOURCE_DIR}/servers/make_code_signing.sh ${CMAKE_BINARY_DIR}/servers/code-signing
  OUTPUT_VARIABLE VELMORIN_UPDATE_PUBLISHER_SHA256 OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
# The about page's links: the product's channel, the web site (and its host name, the tile's
# title) and the support group.
set(VELMORIN_CHANNEL_URL "https://t.me/velmorinvpn")
set(VELMORIN_WEBSITE_URL "https://velmorin.test")
set(VELMORIN_WEBSITE_HOST "velmorin.test")
set(VELMORIN_SUPPORT_GROUP_URL "https://t.me/velmorinvpn_support")
# Hosts whose pages the payment dialog opens in the browser (joined with ","): https links only,
# plain http only on a loopback host. The development backend serves its payment page itself.
set(VELMORIN_PAYMENT_HOSTS "127.0.0.1")
# E-mail domains of state authorities that accounts may not use (36 entries in lower case, joined
# with ","); sub-domains are refused too. The test compares texts only, so an internationalised
# domain stands twice: in its Unicode and in its ASCII-compatible form. The local profile lists
# example domains only.
set(VELMORIN_BLOCKED_EMAIL_DOMAINS
    "gov.example,government.example,ministry.example,foreign-affairs.example,finance.example,justice.example,interior.example,defence.example,courts.example,supreme-court.example,prosecutor.example,tax.example,revenue.example,police.example,security-service.example,border.example,customs.example,pension-fund.example,social-fund.example,health-fund.example,treasury.example,central-bank.example,statistics.example,migration.example,emergency.example,region.example,city-hall.example,parliament.example,president.example,election.example,audit-chamber.example,registry.example,bailiffs.example,prisons.example,испытание.example,xn--80akhbyknj4f.example")
# Domains of the on-screen keyboard's three e-mail shortcut keys (joined with ",").
set(VELMORIN_TV_KEYBOARD_EMAIL_DOMAINS "velmorin.test,mail.test,inbox.test")
