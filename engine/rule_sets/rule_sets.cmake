# The carried rule sets, made at build time from Debian's packages (extract.py) and compiled
# into the engine's binary form (srsc), then bundled as "assets/core/rule_sets/<name>.srs".
# Included where the assets are bundled; appends to VELMORIN_RESOURCE_FILES.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(VELMORIN_GO go REQUIRED)
# The Go environment and its job pool, also in a build without the engine's project (the Windows
# build). Included on every configure: the pool is no cache entry, and a re-run that left it out
# would write build files naming a pool they do not define.
include(${CMAKE_SOURCE_DIR}/engine/go_env.cmake)
set(rule_sets_dir ${CMAKE_SOURCE_DIR}/engine/rule_sets)
set(rule_sets_out ${CMAKE_BINARY_DIR}/rule_sets)
set(VELMORIN_RULE_SETS geoip-private geosite-private geosite-category-ads-all)
foreach(region ru cn ir af id)
  list(APPEND VELMORIN_RULE_SETS geoip-${region} geosite-${region})
endforeach()
set(rule_set_sources "")
set(rule_set_files "")
foreach(name IN LISTS VELMORIN_RULE_SETS)
  list(APPEND rule_set_sources ${rule_sets_out}/source/${name}.json)
  list(APPEND rule_set_files ${rule_sets_out}/${name}.srs)
endforeach()
file(GLOB rule_set_go CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/v2ray/ruleset/*.go ${rule_sets_dir}/srsc/*.go)
add_custom_command(OUTPUT ${rule_set_files} ${rule_sets_out}/SOURCES.txt
  COMMAND ${Python3_EXECUTABLE} ${rule_sets_dir}/extract.py ${rule_sets_out}/source
  COMMAND ${VELMORIN_GO_ENV} CGO_ENABLED=0
          ${VELMORIN_GO} build -trimpath -o ${rule_sets_out}/srsc .
  COMMAND ${rule_sets_out}/srsc ${rule_sets_out} ${rule_set_sources}
  COMMAND ${CMAKE_COMMAND} -E copy ${rule_sets_out}/source/SOURCES.txt ${rule_sets_out}/SOURCES.txt
  WORKING_DIRECTORY ${rule_sets_dir}/srsc
  DEPENDS ${rule_sets_dir}/extract.py ${rule_set_go}
  JOB_POOL velmorin_go  # engine/go_env.cmake
  COMMENT "Making the carried rule sets from Debian's data"
  VERBATIM)
foreach(name IN LISTS VELMORIN_RULE_SETS)
  set_source_files_properties(${rule_sets_out}/${name}.srs PROPERTIES
    GENERATED TRUE QT_RESOURCE_ALIAS assets/core/rule_sets/${name}.srs)
endforeach()
list(APPEND VELMORIN_RESOURCE_FILES ${rule_set_files})
