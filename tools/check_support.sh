# What the package and setup checks share. Source it, then `begin_checks
# LABEL`: a scratch folder in $work, removed at the end with the Wine
# sessions whose prefixes are listed in wine_prefixes; `fail` reports under
# LABEL and ends the script; `quietly` shows a command's output only when it
# fails.

begin_checks() {
  check_label=$1
  work=$(mktemp -d)
  wine_prefixes=()
  trap end_checks EXIT
}

end_checks() {
  for prefix in "${wine_prefixes[@]}"; do bash tools/wine-session.sh stop "$prefix"; done
  rm -rf "$work"
}

fail() {
  echo "== $check_label: $*" >&2
  exit 1
}

# Runs COMMAND... and shows what it printed only when it fails.
quietly() {
  local log
  log=$(mktemp "$work/log.XXXXXX")
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }
}
