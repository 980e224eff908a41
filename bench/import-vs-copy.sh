#!/usr/bin/env bash
# Rows per second of `veskdba import` against psql's \copy of the same CSV
# file, into a plain table and into one whose text column is encrypted, on
# the server that bench/run-postgresql.sh starts; and against sqlite3's
# .import of it into an SQLite file, where sqlite3 is installed:
#
#   bash bench/run-postgresql.sh bash bench/import-vs-copy.sh build/tools/veskdba/veskdba [ROWS]
set -euo pipefail

TOOL="$(realpath "$1")"
ROWS="${2:-100000}"
CONNINFO="${VESKDBA_BENCH_POSTGRESQL:?run through bench/run-postgresql.sh}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/veskdba-import-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

psql_run() { psql -X -q -v ON_ERROR_STOP=1 "$CONNINFO" "$@"; }
now() { date +%s.%N; }
rate() { awk -v rows="$ROWS" -v start="$1" -v end="$2" 'BEGIN { printf "%.0f", rows / (end - start) }'; }

awk -v rows="$ROWS" 'BEGIN {
    print "id,name,amount,note"
    for (i = 1; i <= rows; i++) printf "%d,customer %d,%d,\"note, %d\"\n", i, i, i * 7 % 100000, i
}' > rows.csv
"$TOOL" keygen key > /dev/null

for table in copy_plain import_plain copy_secret; do
    psql_run -c "CREATE TABLE $table (id INTEGER PRIMARY KEY, name VARCHAR(100), amount INTEGER, note VARCHAR(200))"
done
psql_run -c 'CREATE TABLE import_secret (id INTEGER PRIMARY KEY, name VARCHAR(100), amount INTEGER, "TnENEA_note" VARCHAR(200))'

measure_copy() {
    local start end
    start="$(now)"
    psql_run -c "\\copy $1 FROM 'rows.csv' WITH (FORMAT csv, HEADER true)"
    end="$(now)"
    rate "$start" "$end"
}
measure_import() {
    local start end
    start="$(now)"
    "$TOOL" import --provider PostgreSQL --connect "$CONNINFO" "$1" rows.csv --key key > /dev/null
    end="$(now)"
    rate "$start" "$end"
}

copy_plain="$(measure_copy copy_plain)"
import_plain="$(measure_import import_plain)"
copy_secret="$(measure_copy copy_secret)"
import_secret="$(measure_import import_secret)"
for table in copy_plain import_plain copy_secret import_secret; do
    count="$(psql_run -A -t -c "SELECT COUNT(*) FROM $table")"
    [ "$count" = "$ROWS" ] || { echo "$table holds $count rows, not $ROWS" >&2; exit 1; }
done
printf '%-28s %10s rows/s\n' "psql \\copy, plain" "$copy_plain" "veskdba import, plain" "$import_plain" \
    "psql \\copy, plain (again)" "$copy_secret" "veskdba import, encrypted" "$import_secret"
awk -v a="$import_plain" -v b="$copy_plain" -v c="$import_secret" -v d="$copy_secret" 'BEGIN {
    printf "import / \\copy: %.3f plain, %.3f with the note encrypted\n", a / b, c / d
}'

command -v sqlite3 > /dev/null || exit 0
schema='CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(100), amount INTEGER, note VARCHAR(200))'
sqlite3 dot-import.db "$schema"
"$TOOL" sql tool-import.db "$schema" > /dev/null
start="$(now)"
sqlite3 dot-import.db '.import --csv --skip 1 rows.csv t'
sqlite_dot="$(rate "$start" "$(now)")"
start="$(now)"
"$TOOL" import tool-import.db t rows.csv > /dev/null
sqlite_tool="$(rate "$start" "$(now)")"
printf '%-28s %10s rows/s\n' "sqlite3 .import" "$sqlite_dot" "veskdba import, SQLite" "$sqlite_tool"
awk -v a="$sqlite_tool" -v b="$sqlite_dot" 'BEGIN { printf "import / .import: %.3f\n", a / b }'
