#!/usr/bin/env bash
# Installs what is missing, builds, and starts the fleet service with a simulated fleet dialling in:
# zvk35-fleet serve on port 7778 (store fleet.db in the current directory, or in $ZVK_FLEET_DIR),
# and zvk35-sim --fleet N (default 100 controllers). Ctrl+C stops both; the service commits what it
# holds before it exits.
#   scripts/fleet.sh          100 controllers
#   scripts/fleet.sh 2000     2 000 controllers
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-100}
[[ "$count" =~ ^[0-9]+$ ]] || { echo "usage: scripts/fleet.sh [CONTROLLERS]" >&2; exit 2; }
"$here/scripts/setup.sh"
"$here/scripts/build.sh" --target zvk35-fleet zvk35-sim
build_dir=$here/${BUILD_DIR:-build}
dir=${ZVK_FLEET_DIR:-$PWD}
port=${ZVK_FLEET_PORT:-7778}
mkdir -p "$dir"
# Each controller holds a descriptor in both programs.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

"$build_dir/fleet/zvk35-fleet" serve --listen "$port" --db "$dir/fleet.db" --poll 10 --stats 30 &
service=$!
"$build_dir/sim/zvk35-sim" --fleet "$count" --tcp "127.0.0.1:$port" --seed 1 &
sim=$!
stop() {
    kill "$sim" 2>/dev/null || true
    kill -TERM "$service" 2>/dev/null || true
    wait "$service" 2>/dev/null || true
}
trap stop EXIT INT TERM
cat <<EOT
The fleet service listens on port $port and stores into $dir/fleet.db; $count simulated controllers
dial in. In another terminal:
  $build_dir/fleet/zvk35-fleet list --db $dir/fleet.db
  $build_dir/fleet/zvk35-fleet export --db $dir/fleet.db --controller ID
Ctrl+C stops both.
EOT
wait "$service"
