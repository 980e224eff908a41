#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests.
#
#   test-server.sh start STATEDIR [NAME=VALUE...]
#                                   creates a cluster in a fresh temporary folder,
#                                   starts it on 127.0.0.1 (with the server
#                                   settings given, values without blanks) and
#                                   writes its libpq connection string to
#                                   STATEDIR/conninfo; the setting --synchronous
#                                   makes every commit wait until a standby has
#                                   its WAL on disk
#   test-server.sh stop STATEDIR    stops that server and removes its folder
#   test-server.sh start-standby STATEDIR PRIMARY
#                                   the same for a hot standby of the server of
#                                   state folder PRIMARY, streaming its WAL
#   test-server.sh promote STATEDIR makes that standby a primary
#   test-server.sh crash STATEDIR   stops the server at once, as a crash would,
#                                   and keeps its folder for stop
#   test-server.sh start-pooler STATEDIR SERVER MODE
#                                   a pgbouncer in pool mode MODE (session or
#                                   transaction) in front of the server of
#                                   state folder SERVER, every database of it
#                                   as the user postgres; stop stops it
#
# The cluster lives outside STATEDIR because the build tree may sit where the
# postgres user cannot enter (root's home). initdb refuses root, so as root the
# server runs as postgres; as anyone else it runs as the caller.
set -euo pipefail

readonly START_ATTEMPTS=10
# Tests share one server, and each may hold several sessions at once: room
# for a parallel run of the suite on a machine of many cores.
readonly MAX_CONNECTIONS=400

die() {
    printf 'test-server.sh: %s\n' "$*" >&2
    exit 1
}

# The folder with initdb, pg_ctl and postgres. pg_config may belong to the
# client package alone and then names a folder without the server.
find_bindir() {
    local candidate
    if command -v pg_config >/dev/null; then
        candidate="$(pg_config --bindir)"
        if [[ -x "$candidate/initdb" && -x "$candidate/pg_ctl" ]]; then
            printf '%s\n' "$candidate"
            return
        fi
    fi
    candidate="$(find /usr/lib/postgresql -mindepth 3 -maxdepth 3 -path '*/bin/initdb' \
        2>/dev/null | sort -V | tail -n 1)"
    if [[ -n "$candidate" ]]; then
        dirname "$candidate"
        return
    fi
    candidate="$(command -v initdb || true)"
    [[ -n "$candidate" ]] || die "no PostgreSQL server found (install the postgresql package)"
    dirname "$candidate"
}

# Runs a server program as the cluster's owner.
as_owner() {
    if ((EUID == 0)); then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

# A port outside Linux's ephemeral range, so outgoing connections rarely hold it.
random_port() {
    shuf -i 20000-32000 -n 1
}

# The settings of --synchronous: commits wait for any one standby, quoted
# for the shell through which pg_ctl starts the server. The standby, started
# without them, takes writes at once when promoted.
readonly SYNCHRONOUS_SETTINGS=(synchronous_commit=on "synchronous_standby_names='*'")

start() {
    local statedir="$1"
    shift
    local bindir cluster
    bindir="$(find_bindir)"
    cluster="$(new_cluster "$statedir")"
    if ! as_owner "$bindir/initdb" -D "$cluster/data" -U postgres -A trust -E UTF8 \
        --locale=C.UTF-8 --no-sync >"$cluster/initdb.log" 2>&1; then
        fail_start "$statedir" "$cluster/initdb.log" "initdb failed"
    fi
    launch "$statedir" "$bindir" "$cluster" "$@"
}

# A copy of the primary's cluster that follows it: pg_basebackup -R writes
# standby.signal and the primary's address, which the default pg_hba.conf of
# initdb lets replicate from 127.0.0.1.
start_standby() {
    local statedir="$1" primary="$2"
    [[ -f "$primary/conninfo" ]] || die "no server runs for $primary"
    local bindir cluster
    bindir="$(find_bindir)"
    cluster="$(new_cluster "$statedir")"
    # pg_basebackup makes the folder itself, owned by who runs it.
    if ! as_owner "$bindir/pg_basebackup" -d "$(cat "$primary/conninfo")" -D "$cluster/data" \
        -R -X stream --no-sync >"$cluster/basebackup.log" 2>&1; then
        fail_start "$statedir" "$cluster/basebackup.log" "pg_basebackup failed"
    fi
    launch "$statedir" "$bindir" "$cluster"
}

# A fresh folder for a cluster, named in STATEDIR/cluster; a server left there
# by an interrupted run is stopped first.
new_cluster() {
    local statedir="$1"
    mkdir -p "$statedir"
    stop "$statedir"
    local cluster
    cluster="$(mktemp -d "${TMPDIR:-/tmp}/veskdba-pg.XXXXXX")"
    printf '%s\n' "$cluster" >"$statedir/cluster"
    if ((EUID == 0)); then
        chown postgres:postgres "$cluster"
        if ! runuser -u postgres -- test -w "$cluster"; then
            stop "$statedir"
            die "the postgres user cannot enter $cluster; set TMPDIR to a folder it can reach"
        fi
    fi
    printf '%s\n' "$cluster"
}

# Starts the cluster on a free port, with the further arguments as settings
# after the defaults, and writes its connection string.
launch() {
    local statedir="$1" bindir="$2" cluster="$3"
    shift 3
    local attempt port settings="" setting
    for setting in "$@"; do
        if [[ "$setting" == --synchronous ]]; then
            for setting in "${SYNCHRONOUS_SETTINGS[@]}"; do settings+=" -c $setting"; done
        else
            settings+=" -c $setting"
        fi
    done
    for ((attempt = 1; attempt <= START_ATTEMPTS; attempt++)); do
        port="$(random_port)"
        if as_owner "$bindir/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 30 \
            -o "-c listen_addresses=127.0.0.1 -p $port -k $cluster -c fsync=off \
                -c synchronous_commit=off -c full_page_writes=off \
                -c max_connections=$MAX_CONNECTIONS$settings" start >/dev/null; then
            printf 'host=127.0.0.1 port=%s dbname=postgres user=postgres\n' "$port" \
                >"$statedir/conninfo"
            printf 'PostgreSQL (%s) on 127.0.0.1:%s in %s\n' "$bindir" "$port" "$cluster"
            return
        fi
        grep -q 'could not bind\|Address already in use' "$cluster/server.log" || break
        printf 'port %s is taken, trying another\n' "$port"
    done
    fail_start "$statedir" "$cluster/server.log" "the server did not start"
}

promote() {
    local statedir="$1"
    as_owner "$(find_bindir)/pg_ctl" -D "$(cat "$statedir/cluster")/data" -w -t 30 promote \
        >/dev/null
}

# The folder stays, and with it STATEDIR/conninfo, for the test to try again.
crash() {
    local statedir="$1"
    as_owner "$(find_bindir)/pg_ctl" -D "$(cat "$statedir/cluster")/data" -m immediate -w stop \
        >/dev/null
}

# pgbouncer refuses to run as root, so as root it runs as postgres too. In
# transaction pooling its pool is small, so that client sessions share server
# connections; in session pooling each session holds one to its end, so
# there the pool has room for every session of a test.
start_pooler() {
    local statedir="$1" server="$2" mode="$3"
    [[ -f "$server/conninfo" ]] || die "no server runs for $server"
    command -v pgbouncer >/dev/null || die "no pgbouncer found (install the pgbouncer package)"
    local folder server_port attempt port pool_size=50
    [[ "$mode" == transaction ]] && pool_size=4
    folder="$(new_cluster "$statedir")"
    server_port="$(sed -n 's/.*port=\([0-9]*\).*/\1/p' "$server/conninfo")"
    printf '"postgres" ""\n' >"$folder/users.txt"
    for ((attempt = 1; attempt <= START_ATTEMPTS; attempt++)); do
        port="$(random_port)"
        cat >"$folder/pgbouncer.ini" <<EOF_INI
[databases]
* = host=127.0.0.1 port=$server_port
[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $port
unix_socket_dir =
auth_type = trust
auth_file = $folder/users.txt
pool_mode = $mode
default_pool_size = $pool_size
max_client_conn = 1000
logfile = $folder/pgbouncer.log
pidfile = $folder/pgbouncer.pid
EOF_INI
        if as_owner pgbouncer -d -q "$folder/pgbouncer.ini" && wait_for_pooler "$port"; then
            printf 'host=127.0.0.1 port=%s dbname=postgres user=postgres\n' "$port" \
                >"$statedir/conninfo"
            printf 'pgbouncer (%s pooling) on 127.0.0.1:%s for port %s\n' "$mode" "$port" \
                "$server_port"
            return
        fi
        stop_pooler "$folder"
        grep -q 'Address already in use' "$folder/pgbouncer.log" 2>/dev/null || break
        printf 'port %s is taken, trying another\n' "$port"
    done
    fail_start "$statedir" "$folder/pgbouncer.log" "pgbouncer did not start"
}

# Waits until the pooler at `port` answers a query, for at most a minute.
wait_for_pooler() {
    local port="$1" attempt
    for ((attempt = 0; attempt < 600; attempt++)); do
        psql -X -q -A -t -h 127.0.0.1 -p "$port" -U postgres -d postgres -c 'SELECT 1' \
            >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# Stops the pgbouncer of `folder`, if one runs there.
stop_pooler() {
    local folder="$1" pid
    [[ -f "$folder/pgbouncer.pid" ]] || return 0
    pid="$(cat "$folder/pgbouncer.pid")"
    kill "$pid" 2>/dev/null || return 0
    while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
}

# Shows the log, then removes the cluster so that a failed start leaves nothing.
fail_start() {
    local statedir="$1" log="$2" message="$3"
    cat "$log" >&2
    stop "$statedir"
    die "$message"
}

stop() {
    local statedir="$1"
    rm -f "$statedir/conninfo"
    [[ -f "$statedir/cluster" ]] || return 0
    local cluster
    cluster="$(cat "$statedir/cluster")"
    stop_pooler "$cluster"
    if [[ -f "$cluster/data/postmaster.pid" ]]; then
        local bindir
        bindir="$(find_bindir)"
        as_owner "$bindir/pg_ctl" -D "$cluster/data" -m fast -w -t 30 stop >/dev/null ||
            as_owner "$bindir/pg_ctl" -D "$cluster/data" -m immediate -w stop >/dev/null ||
            true
    fi
    rm -rf "$cluster"
    rm -f "$statedir/cluster"
}

main() {
    local usage="usage: test-server.sh start STATEDIR [NAME=VALUE...], stop|promote|crash STATEDIR, start-standby STATEDIR PRIMARY, or start-pooler STATEDIR SERVER session|transaction"
    (($# >= 2)) || die "$usage"
    case "$1" in
        start)
            start "${@:2}"
            ;;
        stop | promote | crash)
            (($# == 2)) || die "$usage"
            "$1" "$2"
            ;;
        start-standby)
            (($# == 3)) || die "$usage"
            start_standby "$2" "$3"
            ;;
        start-pooler)
            (($# == 4)) && [[ "$4" == session || "$4" == transaction ]] || die "$usage"
            start_pooler "$2" "$3" "$4"
            ;;
        *) die "unknown command: $1" ;;
    esac
}

main "$@"
