#!/usr/bin/env bash
# Runs the failover soak on a primary and a synchronous standby of its own,
# which go when it ends, also when it fails.
#
#   tests/soak/failover-soak.sh [--short] [--asynchronous] BUILD [SOAK OPTIONS...]
#
# BUILD is a build folder with the tests on; the soak's options (--writers,
# --before, --after) follow it. --short is CI's run: 8 writers, 15 seconds
# before the crash and 15 after the promotion. --asynchronous starts the
# primary without a synchronous standby, to see the soak catch lost rows.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SERVER="$ROOT/tests/postgresql/test-server.sh"

usage() {
    printf 'usage: failover-soak.sh [--short] [--asynchronous] BUILD [SOAK OPTIONS...]\n' >&2
    exit 2
}

short=()
synchronous=(--synchronous)
while (($# > 0)); do
    case "$1" in
        --short) short=(--writers 8 --before 15 --after 15) ;;
        --asynchronous) synchronous=() ;;
        -*) usage ;;
        *) break ;;
    esac
    shift
done
(($# >= 1)) || usage
SOAK="$1/tests/soak/veskdba_failover_soak"
shift
[[ -x "$SOAK" ]] || { printf 'failover-soak.sh: no %s (build with the tests on)\n' "$SOAK" >&2; exit 1; }

STATE="$(mktemp -d "${TMPDIR:-/tmp}/veskdba-soak.XXXXXX")"
stop_servers() {
    bash "$SERVER" stop "$STATE/standby" || true
    bash "$SERVER" stop "$STATE/primary" || true
    rm -rf "$STATE"
}
trap stop_servers EXIT

bash "$SERVER" start "$STATE/primary" "${synchronous[@]}"
bash "$SERVER" start-standby "$STATE/standby" "$STATE/primary"
"$SOAK" --server-script "$SERVER" --primary "$STATE/primary" --standby "$STATE/standby" \
    "${short[@]}" "$@"
