# Development profile of `bash scripts/run.sh`: the local profile, with the peers of the development
# server (velmorin_peers, TLS on port 18443 of 127.0.0.1 to 127.0.0.8, plain HTTP on
# 127.0.0.1:18080) and trust in the development authority made by the build.
include(${CMAKE_CURRENT_LIST_DIR}/local.cmake)
set(VELMORIN_BACKEND_IP_ENDPOINTS "127.0.0.1:18443,127.0.0.2:18443,127.0.0.3:18443")
set(VELMORIN_BACKEND_CDN_HOSTS "127.0.0.6:18443,127.0.0.7:18443,127.0.0.8:18443")
set(VELMORIN_BACKEND_DOH_ADDRESSES "127.0.0.4:18443,127.0.0.5:18443")
set(VELMORIN_BACKEND_DOH_HOSTS "localhost:18443,localhost:18443")
set(VELMORIN_BACKEND_EXTRA_CA_FILE "${CMAKE_BINARY_DIR}/servers/dev-ca/ca.pem")
if(WIN32)
  # The Windows build runs under Wine on this machine, whose drive Z: is the file system's root. A
  # path without a drive is taken on the drive of the current folder: C: for the client that an
  # update's setup program starts in its own folder.
  set(VELMORIN_BACKEND_EXTRA_CA_FILE "Z:${VELMORIN_BACKEND_EXTRA_CA_FILE}")
endif()
set(VELMORIN_GEO_IP_URL "http://127.0.0.1:18080/geoip/")
set(VELMORIN_CONNECTION_TEST_HOST "127.0.0.1:18080")
set(VELMORIN_IP_SERVICE_ONE_HOST "http://127.0.0.1:18080/exit-ip/one")
set(VELMORIN_IP_SERVICE_TWO_HOST "http://127.0.0.1:18080/exit-ip/two")
set(VELMORIN_IP_SERVICE_THREE_HOST "http://127.0.0.1:18080/exit-ip/three")
set(VELMORIN_IP_SERVICE_FOUR_HOST "http://127.0.0.1:18080/exit-ip/four")
# The development server answers the engine's DNS questions on this port of the three resolver
# addresses (port 53 would need root): the names of the development world resolve.
set(VELMORIN_ENGINE_DNS_PORT "18053")
set(VELMORIN_PAYMENT_HOSTS "127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.6,127.0.0.7,127.0.0.8,localhost")
