# Configures and builds a preset, the build with its progress on one line; sourced by the scripts that build (not
# a command). The whole output of the configure and the build goes to build/<preset>.log, which a failure names.
#
# configure_preset WHO PRESET: WHO begins each message. The log starts anew.
configure_preset() {
  local who=$1 preset=$2 log=$PWD/build/$2.log
  mkdir -p build
  echo "$who: configuring the $preset preset (log: $log)"
  if ! cmake --preset "$preset" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "$who: configuring the $preset preset failed, the whole output is in $log" >&2
    exit 1
  fi
}

# build_preset WHO PRESET [TARGET...]: configures, then builds; no TARGET builds all of the preset.
build_preset() {
  local who=$1 preset=$2
  shift 2
  local log=$PWD/build/$preset.log targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  configure_preset "$who" "$preset"
  echo "$who: building the $preset preset${1:+ (${*})}"
  # CMAKE_BUILD_PARALLEL_LEVEL, when set, says how many jobs (as cmake itself reads it); else one per core.
  if ! cmake --build --preset "$preset" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${targets[@]}" 2>&1 |
      tee -a "$log" | build_progress "$who"; then
    grep -E -A 12 '^FAILED:|error:' "$log" | head -n 40 >&2 || true
    echo "$who: the build failed, the whole output is in $log" >&2
    exit 1
  fi
}

# Reads the build tool's output and shows its "[done/total]" status with the time so far: rewritten in place on a
# terminal, else a line each 5 s, so a log or a CI page shows the build moving without a line per file. A step
# that takes long (a link) still moves the clock.
build_progress() {
  local who=$1 line status="" shown=-1 tty=0 begun=$SECONDS rc
  [[ -t 1 ]] && tty=1
  while true; do
    if IFS= read -r -t 5 line; then
      [[ "$line" =~ ^\[([0-9]+/[0-9]+)\] ]] || continue
      status=${BASH_REMATCH[1]}
    else
      rc=$?
      ((rc > 128)) || break
    fi
    [[ -n "$status" ]] || continue
    local took=$((SECONDS - begun))
    if ((tty)); then
      printf '\r\033[K%s: [%s] %dm%02ds' "$who" "$status" $((took / 60)) $((took % 60))
    elif ((SECONDS - shown >= 5)); then
      printf '%s: [%s] %dm%02ds\n' "$who" "$status" $((took / 60)) $((took % 60))
      shown=$SECONDS
    fi
  done
  if [[ -n "$status" ]]; then
    ((tty)) && printf '\r\033[K'
    echo "$who: [$status] built in $(((SECONDS - begun) / 60))m$(printf %02d $(((SECONDS - begun) % 60)))s"
  fi
  return 0
}
