#!/usr/bin/env bash
# The fleet load: MACHINES headless programs (the real rendal --service, each with its own data folder, runtime
# folder and machine_name) share one database on the local Firebird server, with TASKS_PER_MACHINE script tasks each,
# every task due each minute (repeat type 4, one minute), for MINUTES minutes. Afterwards it checks from the database
# and the journals that no task ran twice at once (the kept runs of a task never overlap), that none was lost (every
# task ran about once a minute), and that each machine ran exactly its own tasks; it prints the server's statements
# per second, counted by a trace session of the server over the run.
# Usage: bench/fleet_bench.sh   MACHINES=20 TASKS_PER_MACHINE=50 MINUTES=10 BENCH_BUILD=build-bench
#   Needs the server on 127.0.0.1 (scripts/firebird-server.sh start) and root (the database lies in the server's folder).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$here/build-bench}
machines=${MACHINES:-20}
per=${TASKS_PER_MACHINE:-50}
minutes=${MINUTES:-10}
password=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password)
[ -n "$password" ] || { echo "fleet: no SYSDBA password" >&2; exit 1; }

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target rendal rendal_app_data >/dev/null
program=$build/src/rendal

work=$(mktemp -d "${BENCH_TMP:-/tmp}/rendal-fleet.XXXXXX")
db=/var/lib/firebird/3.0/data/rendal-fleet-$$.fdb
pids=()
trace_pid=
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ -n "$trace_pid" ] && stop_trace
    rm -rf "$work"
    rm -f "$db"
}
trap cleanup EXIT

bash "$here/scripts/create-server-db.sh" 127.0.0.1 "$db" >/dev/null
isql() { isql-fb -q -user SYSDBA -password "$password" "127.0.0.1:$db"; }

# The tasks, each given to its machine, due a minute after the start-up stamp and every minute after.
{
    echo "SET TERM ^ ;"
    echo "EXECUTE BLOCK AS DECLARE M INTEGER = 1; DECLARE T INTEGER; DECLARE ID BIGINT; BEGIN"
    echo "  WHILE (M <= $machines) DO BEGIN T = 1;"
    echo "    WHILE (T <= $per) DO BEGIN"
    echo "      INSERT INTO TASKS (NAME, TASK_TYPE, MYINDEX, SCRIPT_TEXT, ENABLE_SCHEDULER, REPEAT_TYPE, REPEAT_MIN)"
    echo "      VALUES ('m' || LPAD(:M, 2, '0') || '-t' || LPAD(:T, 3, '0'), 2, 2, 'engine.writeLn(''ok'');', 1, 4, 1)"
    echo "      RETURNING ID INTO :ID;"
    echo "      INSERT INTO TASK_MACHINES (TASK_ID, MACHINE) VALUES (:ID, 'm' || LPAD(:M, 2, '0'));"
    echo "      T = T + 1; END"
    echo "    M = M + 1; END"
    echo "END^"
    echo "SET TERM ; ^"
    echo "COMMIT;"
} | isql >/dev/null

# A trace session of the server counts every statement that ends in this database.
cat >"$work/trace.conf" <<EOF
database = %rendal_fleet_$$.fdb
{
    enabled = true
    log_statement_finish = true
    log_procedure_finish = false
    time_threshold = 0
}
EOF
# The session ends with the server (a test elsewhere may restart it): it is started again at once, and the rate is
# also taken per second from the events' times, which a gap does not dilute.
(
    while [ ! -e "$work/trace.stop" ]; do
        fbtracemgr -se 127.0.0.1:service_mgr -user SYSDBA -password "$password" -start -name rendal-fleet \
            -config "$work/trace.conf" 2>&1 &
        echo $! >"$work/trace.pid"
        wait $! || true
        [ -e "$work/trace.stop" ] || { echo "fleet: trace session ended $(date +%T)"; sleep 1; }
    done
) >"$work/trace.log" &
trace_pid=$!
stop_trace() {
    touch "$work/trace.stop"
    [ -s "$work/trace.pid" ] && kill "$(cat "$work/trace.pid")" 2>/dev/null || true
    wait "$trace_pid" 2>/dev/null || true
    trace_pid=
}

for m in $(seq -w 1 "$machines"); do
    home=$work/m$m
    mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
    mkdir -p "$home/Rendal" && cp -r "$build/app_data/." "$home/Rendal/"
    sed -i -e "s|^HOST=.*|HOST=127.0.0.1|" -e "s|^DatabaseName=.*|DatabaseName=$db|" \
        -e "s|^Password=.*|Password=$password|" -e "s|^\[MainSetup\]|[MainSetup]\nmachine_name=m$m|" \
        -e "s|^concurrent_execution=.*|concurrent_execution=1|" "$home/Rendal/setup.ini"
    (cd "$build" && XDG_DATA_HOME=$home XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=offscreen \
        exec "$program" --service 2>"$home/journal.log" >/dev/null) &
    pids+=($!)
done
started=$(date +%s)
sleep $((minutes * 60 + 30))
for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
wait "${pids[@]}" 2>/dev/null || true
pids=()
elapsed=$(($(date +%s) - started))
stop_trace

[ -n "${KEEP_TRACE:-}" ] && cp "$work/trace.log" "$KEEP_TRACE"
statements=$(grep -c "EXECUTE_STATEMENT_FINISH" "$work/trace.log" || true)
echo "fleet: $machines machines x $per tasks, $minutes minutes, $elapsed s with start-up and shut-down"
echo "fleet: server statements: $statements, $((statements / elapsed)) per second"
echo "fleet: trace sessions ended early (server restarts): $(grep -c '^fleet: trace session ended' "$work/trace.log" || true)"
# Per second of the run with any statement traced: the median and the highest count.
grep -o '^[0-9-]*T[0-9:]*\.[0-9]* ([^)]*) EXECUTE_STATEMENT_FINISH' "$work/trace.log" | cut -c1-19 | sort | uniq -c |
    awk '{ print $1 }' | sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "fleet: statements per traced second: median %d, highest %d, over %d s\n", v[int((NR + 1) / 2)], v[NR], NR }'
# Which statements make the rate: the most frequent texts (their first line), with their counts.
awk '/EXECUTE_STATEMENT_FINISH/ { want = 1; next }
     want == 1 && /^--------------------/ { want = 2; next }
     want == 2 { print substr($0, 1, 110); want = 0 }' "$work/trace.log" | sort | uniq -c | sort -rn | head -12 |
    sed 's/^/fleet:   /'

# Runs kept per task and overlapping runs of one task, from the run records.
isql >"$work/runs.txt" <<EOF
SET LIST OFF;
SELECT 'RUNS', MIN(C), MAX(C), SUM(C) FROM (SELECT T.ID, (SELECT COUNT(*) FROM TASK_LOG_RUNS L WHERE L.TASK_ID = T.ID) C FROM TASKS T);
SELECT 'OVERLAPS', COUNT(*) FROM TASK_LOG_RUNS A JOIN TASK_RUN_RECORDS RA ON RA.RUN_POS = A.POS
  JOIN TASK_LOG_RUNS B ON B.TASK_ID = A.TASK_ID AND B.POS > A.POS JOIN TASK_RUN_RECORDS RB ON RB.RUN_POS = B.POS
  WHERE RB.STARTED_AT < RA.ENDED_AT AND RA.STARTED_AT < RB.ENDED_AT;
SELECT 'CLAIMS', COUNT(*) FROM TASK_CLAIMS;
EOF
grep -E "RUNS|OVERLAPS|CLAIMS" "$work/runs.txt" | sed 's/^/fleet: /'
foreign=0
for m in $(seq -w 1 "$machines"); do
    n=$(grep -o "Задание «m[0-9]*-t[0-9]*»" "$work/m$m/journal.log" | grep -vc "«m$m-" || true)
    foreign=$((foreign + n))
done
echo "fleet: runs of another machine's task in the journals: $foreign"
