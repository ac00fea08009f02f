# Runs one fuzz target for SECONDS from the seeds in SEEDS; new inputs go to WORK (kept between
# runs), a finding to ARTIFACTS, with the target's own libFuzzer OPTIONS (a list; they come last, so
# a target's -max_len replaces the common one). Fails on any
# finding and prints the number of executions.
file(MAKE_DIRECTORY ${WORK} ${ARTIFACTS})
get_filename_component(name ${FUZZER} NAME)
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048 -max_len=4096
          -print_final_stats=1 -print_funcs=0 -reload=0 ${OPTIONS}
          -artifact_prefix=${ARTIFACTS}/${name}- ${WORK} ${SEEDS}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
string(REGEX MATCH "stat::number_of_executed_units: *[0-9]+" runs "${output}")
string(REGEX REPLACE "^.*: *" "" runs "${runs}")
if(NOT result EQUAL 0)
  message("${output}")
  message(FATAL_ERROR "${name}: finding (exit ${result}); the input is in ${ARTIFACTS}")
endif()
message("${name}: ${runs} executions in ${SECONDS} s, no finding")
