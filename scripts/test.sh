#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
#   scripts/test.sh             the whole suite
#   scripts/test.sh --sanitize  the platform and core tests under ASan and UBSan
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
JOBS="${JOBS:-$(nproc)}"

# The store's tests run on PostgreSQL as well: a throwaway PostgreSQL 15 server
# in a temporary folder, on loopback at a free port, with a random password,
# stopped however the run ends.
PG_BIN=/usr/lib/postgresql/15/bin
PG_DIR="$(mktemp -d)"
PG_AS=()
if [ "$(id -u)" -eq 0 ]; then
  # The server refuses to run as root.
  chown postgres "$PG_DIR"
  PG_AS=(runuser -u postgres --)
fi
stop_postgres() {
  if [ -f "$PG_DIR/data/postmaster.pid" ]; then
    "${PG_AS[@]}" "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$PG_DIR"
}
trap stop_postgres EXIT
PG_PASSWORD="$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')"
printf '%s\n' "$PG_PASSWORD" > "$PG_DIR/pwfile"
chmod 600 "$PG_DIR/pwfile"
[ ${#PG_AS[@]} -eq 0 ] || chown postgres "$PG_DIR/pwfile"
"${PG_AS[@]}" "$PG_BIN/initdb" -D "$PG_DIR/data" -U lorvane --pwfile="$PG_DIR/pwfile" -A scram-sha-256 \
  -E UTF8 --locale=C >"$PG_DIR/initdb.log"
rm -f "$PG_DIR/pwfile"
PG_PORT=""
for _ in $(seq 1 20); do
  port=$((20000 + RANDOM % 40000))
  # A port nobody answers on; should another take it meanwhile, the start fails and the next is tried.
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
  if "${PG_AS[@]}" "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w -t 60 \
       -o "-c listen_addresses=127.0.0.1 -p $port -k $PG_DIR -c max_connections=400" start >/dev/null; then
    PG_PORT="$port"
    break
  fi
done
if [ -z "$PG_PORT" ]; then
  echo "PostgreSQL could not be started for the tests; its log:" >&2
  cat "$PG_DIR/server.log" >&2 || true
  exit 1
fi
export LORVANE_TEST_POSTGRES="host=127.0.0.1 port=$PG_PORT user=lorvane password=$PG_PASSWORD dbname=postgres"

if [ "${1:-}" = "--sanitize" ]; then
  export BUILD_DIR=build-sanitize
  # QT_NO_DEBUG: Qt 6.4's debug headers assert when a continuation's context is
  # destroyed before its future finishes (a shutdown with work in flight), where
  # its release build, which the program uses, drops the continuation.
  # The platform layer and the servers (threads, stores, the wire, tokens) are
  # where memory faults hide; line tables are all a sanitizer's report needs.
  # Clang, as for the test build: it compiles this tree in far less time than GCC.
  export BUILD_TARGETS=platform_tests
  bash scripts/build.sh -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-DQT_NO_DEBUG -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DLORVANE_SANITIZE=ON -DLORVANE_CORE_ONLY=ON -DLORVANE_BENCHMARKS=OFF
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  LABEL="Sanitizer tests"
  CTEST_DIR=build-sanitize
  WINE_RESULT=""
  # Tests of the targets left unbuilt stand in as "<target>_NOT_BUILT". The
  # store's and servers' suites run here on the embedded engine and over the
  # wire to a server on it; on PostgreSQL they run in the main pass, and the
  # PostgreSQL store's own suites (PostgresTest, the replicas) run here as well.
  # The PostgreSQL variants of the shared suites repeat our code above the
  # engine at 40% of this pass's time, which a two-core machine cannot spare.
  # A parameterised test's name ends in its parameter, then "  # GetParam() = …".
  CTEST_ARGS=(-E '(_NOT_BUILT$|/(Postgres|PostgresIndexed|ServerPostgres)( |$))')
else
  # A folder of its own, so that the tests' build settings and the program's
  # (scripts/run.sh builds build/ optimised) never rebuild each other.
  export BUILD_DIR="${BUILD_DIR:-build-tests}"
  # The tests check behaviour, not speed: code generated without optimisation
  # or debug information builds fastest, and the suite runs hardly slower on it
  # (the benchmarks are built, to keep them compiling, but not run here).
  # Clang compiles the tree in about 40% less time than GCC; GCC still builds
  # the program (scripts/run.sh, scripts/build.sh) and the sanitizer run below.
  # LORVANE_TEST_BUILD_ARGS replaces these configure arguments (space-separated).
  read -a build_args <<<"${LORVANE_TEST_BUILD_ARGS:--DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O0\ -DNDEBUG}"
  bash scripts/build.sh "${build_args[@]}"
  LABEL="Tests"
  CTEST_DIR="$BUILD_DIR"
  CTEST_ARGS=()
fi

# Every test runs even when one fails; the last line sums the run up.
# Twice as many tests as cores run at once: many of them spend most of their
# time waiting on a server, a second process or a timer, and none depends on
# how fast the machine is.
TEST_JOBS="${TEST_JOBS:-$((JOBS * 2))}"
LOG="$CTEST_DIR/last-test-run.log"
set +e
# Each test runs once: one that fails only some of the time is a fault to
# mend, never a result to retry into a pass.
ctest --test-dir "$CTEST_DIR" --output-on-failure -j "$TEST_JOBS" "${CTEST_ARGS[@]}" 2>&1 \
  | tee "$LOG"
ctest_status=${PIPESTATUS[0]}
set -e

wine_status=0
if [ "${1:-}" != "--sanitize" ]; then
  if JOBS="$JOBS" bash tests/host_windows/run_wine_tests.sh build-windows; then
    WINE_RESULT="; Windows host under Wine: passed"
  else
    wine_status=1
    WINE_RESULT="; Windows host under Wine: FAILED (see above)"
  fi
fi

# A result line per test: "N/M Test #K: name ... Passed 0.33 sec".
results=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$LOG" | awk '{
    if ($0 ~ / Passed +[0-9.]+ sec/) count["passed"]++
    else if ($0 ~ /\*\*\*Skipped/) count["skipped"]++
    else count["failed"]++
  } END { printf "%d %d %d\n", count["passed"], count["failed"], count["skipped"] }')
read -r passed failed skipped <<<"$results"
failed_names=$(sed -n '/^The following tests FAILED:/,/^$/p' "$LOG" | sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\).*/\1/p' \
  | paste -sd, - | sed 's/,/, /g')
[ "$ctest_status" -eq 0 ] || [ "$failed" -gt 0 ] || failed=1
summary="$LABEL: $passed passed, $failed failed, $skipped skipped$WINE_RESULT"
[ -z "$failed_names" ] || summary="$summary. Failed: $failed_names"
echo
echo "$summary"
[ "$ctest_status" -eq 0 ] && [ "$wine_status" -eq 0 ]
