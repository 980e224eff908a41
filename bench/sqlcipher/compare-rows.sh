#!/bin/bash
# Runs veskdba_row_write_bench, veskdba_point_lookup_bench and
# sqlcipher_row_bench in turn, ROUNDS times, and prints the median rows per
# second of each pass with the ratios of time: CVeskDBARowset1 with one
# "TnENEA_" column against SQLCipher and against a plain sqlite3 loop, and
# its lookups of a bound id against SQLCipher's of one prepared SELECT.
# Interleaved, so that a machine's changing load falls on all alike.
#
#   bench/sqlcipher/compare-rows.sh BUILD_DIR [ROUNDS]
#
# BUILD_DIR is a build configured with -DVESKDBA_BENCH_SQLCIPHER=ON.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [ROUNDS]}
rounds=${2:-3}
library="$build/bench/veskdba_row_write_bench"
lookups="$build/bench/veskdba_point_lookup_bench"
sqlcipher="$build/bench/sqlcipher/sqlcipher_row_bench"
for program in "$library" "$lookups" "$sqlcipher"; do
    [[ -x $program ]] || { echo "$program: not built" >&2; exit 1; }
done

rates=$(mktemp)
trap 'rm -f "$rates"' EXIT
# The "rows per second" lines of a run: pass name and rate.
collect() { "$@" 2>&1 | awk '$2 ~ /^[0-9]+$/ && $3 == "rows/s" { print $1, $2 }' >> "$rates"; }
for ((round = 1; round <= rounds; ++round)); do
    collect "$library" --benchmark_filter='^(plain/floor|ea/vesk|ea/vesk-read)/'
    collect "$lookups" --benchmark_filter='^(floor|vesk/bound)/'
    collect "$sqlcipher"
done

awk -v rounds="$rounds" '
    { rate[$1, ++count[$1]] = $2 }
    function median(pass,    n, i, j, t, v) {
        n = count[pass]
        for (i = 1; i <= n; ++i) v[i] = rate[pass, i]
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    function ratio(what, measured, baseline) {
        if (count[measured] && count[baseline])
            printf "  %-44s %6.2fx\n", what, median(baseline) / median(measured)
    }
    END {
        printf "median rows per second over %d rounds:\n", rounds
        for (pass in count) printf "  %-18s %9.0f rows/s\n", pass, median(pass)
        printf "\ntime of one TnENEA_ column through CVeskDBARowset1 over:\n"
        ratio("SQLCipher, writing", "ea/vesk", "sqlcipher/write")
        ratio("SQLCipher, reading", "ea/vesk-read", "sqlcipher/read")
        ratio("SQLCipher, lookups of a bound id", "vesk/bound", "sqlcipher/lookup")
        ratio("plain sqlite3, writing", "ea/vesk", "plain/floor")
        ratio("plain sqlite3, lookups of a bound id", "vesk/bound", "floor")
    }' "$rates"
