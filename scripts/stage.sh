# shellcheck shell=bash
# Sourced by .ci/run and the scripts it runs: `stage NAME COMMAND...` runs COMMAND (a program or
# a function that returns its failure) as a named stage and prints its time when it ends. Stages
# of a script that a stage runs are nested in it. With VELMORIN_STAGE_LOG set, every stage is also
# recorded there; `stage_summary` prints that list in the order the stages started.
VELMORIN_STAGE_DEPTH=${VELMORIN_STAGE_DEPTH:-0}
stage_clock() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
stage() {
  local name=$1 started=$SECONDS order status=0 indent
  shift
  order=$(date +%s%N)
  indent=$(printf '%*s' $((VELMORIN_STAGE_DEPTH * 2)) '')
  echo "=== ${indent}${name}"
  VELMORIN_STAGE_DEPTH=$((VELMORIN_STAGE_DEPTH + 1)) "$@" || status=$?
  local took mark=""
  took=$(stage_clock $((SECONDS - started)))
  [ "$status" -ne 0 ] && mark="  (failed, exit $status)"
  echo "=== ${indent}${name}: ${took}${mark}"
  if [ -n "${VELMORIN_STAGE_LOG:-}" ]; then
    printf '%s\t%s%8s  %s%s\n' "$order" "$indent" "$took" "$name" "$mark" >>"$VELMORIN_STAGE_LOG"
  fi
  return "$status"
}
stage_summary() {
  [ -s "${VELMORIN_STAGE_LOG:-}" ] && sort -n -k1,1 "$VELMORIN_STAGE_LOG" | cut -f2-
  return 0
}
