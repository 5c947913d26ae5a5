# What scripts/hub and scripts/callcontroller share, sourced by them (not a command): the folder of the built
# programs and the state, stop and wait of one service. The sourcing script sets service (the service's name)
# and who (the name its messages begin with) first.

# programs_folder FIRST_ARGUMENT TARGET...: bin is ZV_BIN, else build/release/bin, whose targets are built first
# (release preset) unless the script was asked to --stop. The programs find their application folder there.
programs_folder() {
  local first=$1
  shift
  if [[ -z "${ZV_BIN:-}" ]]; then
    bin=$PWD/build/release/bin
    if [[ "$first" != "--stop" ]]; then
      bash scripts/bootstrap
      source scripts/build.bash
      build_preset "$who" release "$@"
    fi
  else
    bin=$ZV_BIN
  fi
  export ZV_APP_DIR=${ZV_APP_DIR:-$bin}
}

# The service's state (RUNNING, STOPPED, ...); empty when it is not installed.
state() { "$bin/zvsc" query "$service" 2>/dev/null | awk '/STATE/ {print $4}'; }
# Waits (up to 20 s) until the service is in the state.
wait_state() {
  for _ in $(seq 1 100); do
    [[ "$(state)" == "$1" ]] && return 0
    sleep 0.2
  done
  return 1
}
# Stops the service when it is installed and not stopped; the script ends when it does not stop.
stop_service() {
  if [[ -n "$(state)" && "$(state)" != STOPPED ]]; then
    "$bin/zvsc" stop "$service" >/dev/null || true
    wait_state STOPPED || { echo "$who: $service did not stop" >&2; exit 1; }
  fi
}
