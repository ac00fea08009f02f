# Sourced by the Windows test runners: check_ports <test log> <ss-server log> reads the program's
# "page port proxied|direct <n> (<case>)" lines and finds each proxied port in ss-server's log (a
# TCP connection or a UDP flow it opened to that port) and each direct one not; answers 1 when one
# went the other way or no port was named.
check_ports() {
  local test_log=$1 ss_log=$2 result=0 cases=0 kind page_port seen
  while read -r _ _ kind page_port _; do
    page_port=${page_port%$'\r'}
    cases=$((cases + 1))
    if grep -Eq "(connect to|cache miss:) [^ ]*:$page_port\b" "$ss_log"; then seen=proxied; else seen=direct; fi
    if [ "$seen" = "$kind" ]; then
      echo "ok: port $page_port went $kind"
    else
      echo "FAILED: port $page_port went $seen, expected $kind"
      result=1
    fi
  done < <(grep '^page port ' "$test_log")
  if [ "$cases" -eq 0 ]; then
    echo "FAILED: the test program named no port"
    result=1
  fi
  return $result
}
