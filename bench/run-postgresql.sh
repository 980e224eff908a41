#!/usr/bin/env bash
# Runs a benchmark against a throwaway PostgreSQL server, the one the tests
# use, with VESKDBA_BENCH_POSTGRESQL naming it; the server goes when it ends.
#
#   bench/run-postgresql.sh BENCHMARK [ARGUMENTS...]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
STATE="$(mktemp -d "${TMPDIR:-/tmp}/veskdba-bench-server.XXXXXX")"
SERVER="$ROOT/tests/postgresql/test-server.sh"

stop_server() {
    bash "$SERVER" stop "$STATE" || true
    rm -rf "$STATE"
}
trap stop_server EXIT

bash "$SERVER" start "$STATE"
VESKDBA_BENCH_POSTGRESQL="$(cat "$STATE/conninfo")" "$@"
