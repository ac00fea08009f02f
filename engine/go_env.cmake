# The environment of our Go builds (the engine's, and the rule sets' compiler in any build).
# Go's build cache is keyed by content (and the build trims paths), so one cache outside the
# build tree serves every checkout: a fresh clone rebuilds only what changed, as ccache does.
if(DEFINED ENV{GOCACHE})
  set(velmorin_go_cache_default $ENV{GOCACHE})
elseif(DEFINED ENV{HOME})
  set(velmorin_go_cache_default $ENV{HOME}/.cache/velmorin-go)
else()
  set(velmorin_go_cache_default ${CMAKE_BINARY_DIR}/engine-go/cache)
endif()
set(VELMORIN_GO_CACHE ${velmorin_go_cache_default} CACHE PATH "Go build cache")
# How every Go build and test of ours runs (engine, rule sets, test servers, Go tests): Debian's Go
# libraries in GOPATH mode, offline, our own packages under velmorin/, one build cache. Callers
# add CGO_ENABLED and the go command. Every go command trims paths: a package's cache key holds
# that flag, so the Go tests take the packages the test servers' builds compiled (quic-go,
# x/crypto) from the cache instead of compiling them again.
set(VELMORIN_GO_ENV ${CMAKE_COMMAND} -E env GO111MODULE=off GOPROXY=off GOFLAGS=-trimpath
    GOPATH=${CMAKE_BINARY_DIR}/engine-go/gopath:/usr/share/gocode GOCACHE=${VELMORIN_GO_CACHE}
    CACHE INTERNAL "The environment of our Go builds and tests")
# Our Go builds share most of their packages (the standard library, quic-go, x/crypto), but two go
# commands at once each compile a package neither finds in the cache yet: they run one at a time
# (each uses every core itself), so each later one takes those packages from the cache.
get_property(velmorin_pools GLOBAL PROPERTY JOB_POOLS)
if(NOT "velmorin_go=1" IN_LIST velmorin_pools)
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS velmorin_go=1)
endif()
# Our own Go packages beside the core (every folder of v2ray/ but wintun, which Windows builds
# find under its own import path) are imported as velmorin/<folder>, the only import form we use.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/engine-go/gopath/src/velmorin)
file(GLOB velmorin_go_packages LIST_DIRECTORIES true CONFIGURE_DEPENDS
     RELATIVE ${CMAKE_CURRENT_LIST_DIR}/v2ray ${CMAKE_CURRENT_LIST_DIR}/v2ray/*)
foreach(package IN LISTS velmorin_go_packages)
  if(IS_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/v2ray/${package} AND NOT package STREQUAL "wintun")
    file(CREATE_LINK ${CMAKE_CURRENT_LIST_DIR}/v2ray/${package}
         ${CMAKE_BINARY_DIR}/engine-go/gopath/src/velmorin/${package} SYMBOLIC)
  endif()
endforeach()
