#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless, each once.
#   scripts/test.sh             every test: the sanitizer pass, then the main pass
#   scripts/test.sh --sanitize  the sanitizer pass alone
# The sanitizer pass builds the platform layer and the servers with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs their tests, where
# memory faults in threads, stores, the wire and tokens show. The main pass
# builds everything and runs every test the sanitizer pass did not run.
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

overall=0
totals=(0 0 0)
summaries=()

# run_tests LABEL FOLDER CTEST-ARGS...: every chosen test runs even when one
# fails; adds its counts to the totals and its line to the summaries.
run_tests() {
  local label="$1" dir="$2"
  shift 2
  local log="$dir/last-test-run.log" started=$SECONDS status
  # Twice as many tests as cores run at once: many of them spend most of their
  # time waiting on a server, a second process or a timer, and none depends on
  # how fast the machine is.
  # Each test runs once: one that fails only some of the time is a fault to
  # mend, never a result to retry into a pass.
  set +e
  ctest --test-dir "$dir" --output-on-failure -j "${TEST_JOBS:-$((JOBS * 2))}" "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  # A result line per test: "N/M Test #K: name ... Passed 0.33 sec".
  local passed failed skipped names summary
  read -r passed failed skipped < <(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$log" | awk '{
      if ($0 ~ / Passed +[0-9.]+ sec/) count["passed"]++
      else if ($0 ~ /\*\*\*Skipped/) count["skipped"]++
      else count["failed"]++
    } END { printf "%d %d %d\n", count["passed"], count["failed"], count["skipped"] }')
  names=$(sed -n '/^The following tests FAILED:/,/^$/p' "$log" \
    | sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\).*/\1/p' | paste -sd, - | sed 's/,/, /g')
  [ "$status" -eq 0 ] || [ "$failed" -gt 0 ] || failed=1
  summary="$label: $passed passed, $failed failed, $skipped skipped, in $((SECONDS - started)) s"
  [ -z "$names" ] || summary="$summary. Failed: $names"
  summaries+=("$summary")
  totals=($((totals[0] + passed)) $((totals[1] + failed)) $((totals[2] + skipped)))
  [ "$status" -eq 0 ] || overall=1
}

main_pass() {
  # A folder of its own, so that the tests' build settings and the program's
  # (scripts/run.sh builds build/ optimised) never rebuild each other.
  local dir="${BUILD_DIR:-build-tests}"
  # The tests check behaviour, not speed: code generated without optimisation
  # or debug information builds fastest, and the suite runs hardly slower on it
  # (the benchmarks are built, to keep them compiling, but not run here).
  # Clang compiles the tree in about 40% less time than GCC; GCC still builds
  # the program (scripts/run.sh, scripts/build.sh).
  # LORVANE_TEST_BUILD_ARGS replaces these configure arguments (space-separated).
  local build_args
  read -a build_args <<<"${LORVANE_TEST_BUILD_ARGS:--DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O0\ -DNDEBUG}"
  BUILD_DIR="$dir" bash scripts/build.sh "${build_args[@]}"
  # Every test but those the sanitizer pass ran (passed or failed: each test
  # runs once), known by program and name: two programs may hold a case of one
  # name. ctest takes a list of tests by number alone, from its own list
  # ("first,first,1,then,each,other").
  local chosen
  chosen="$(cd "$dir" && pwd)/main-pass-tests.txt"
  ctest --test-dir "$dir" --show-only=json-v1 | python3 -c '
import json, os, sys
ran = set(open(sys.argv[1]).read().splitlines()) if sys.argv[1] else set()
chosen = []
for number, test in enumerate(json.load(sys.stdin)["tests"], 1):
    program = os.path.basename((test.get("command") or [""])[0])
    if program + "\t" + test["name"] not in ran:
        chosen.append(str(number))
print(",".join(chosen[:1] + chosen[:1] + ["1"] + chosen[1:]))' "$SANITIZER_RAN" > "$chosen"
  run_tests "Tests" "$dir" -I "$chosen"

  local started=$SECONDS
  if JOBS="$JOBS" bash tests/host_windows/run_wine_tests.sh build-windows; then
    summaries+=("Windows host under Wine: passed, in $((SECONDS - started)) s")
  else
    overall=1
    summaries+=("Windows host under Wine: FAILED (see above), in $((SECONDS - started)) s")
  fi
}

sanitizer_pass() {
  # QT_NO_DEBUG: Qt 6.4's debug headers assert when a continuation's context is
  # destroyed before its future finishes (a shutdown with work in flight), where
  # its release build, which the program uses, drops the continuation.
  # Line tables are all a sanitizer's report needs. Clang, as for the test
  # build: it compiles this tree in far less time than GCC.
  BUILD_DIR=build-sanitize BUILD_TARGETS=platform_tests bash scripts/build.sh \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-DQT_NO_DEBUG -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DLORVANE_SANITIZE=ON -DLORVANE_CORE_ONLY=ON -DLORVANE_BENCHMARKS=OFF
  # The tests of the targets left unbuilt stand in as "<target>_NOT_BUILT".
  # The PostgreSQL variants of the shared store and server suites repeat our
  # code above the engine at 40% of this pass's time, which a two-core machine
  # cannot spare: the main pass runs them, and the PostgreSQL store's own
  # suites run here. A parameterised test's name ends in its parameter, then
  # "  # GetParam() = …".
  local results="$PWD/build-sanitize/sanitizer-results.xml"
  rm -f "$results"
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    run_tests "Sanitizer tests" build-sanitize --output-junit "$results" \
      -E '(_NOT_BUILT$|/(Postgres|PostgresIndexed|ServerPostgres)( |$))'
  # The tests that ran here, as "program<tab>name". One that skipped (what the
  # core-only build leaves out: the account page, registration over HTTP) runs
  # in the main pass; without results, the main pass runs every test.
  SANITIZER_RAN="$PWD/build-sanitize/ran-tests.txt"
  ctest --test-dir build-sanitize --show-only=json-v1 | python3 -c '
import json, os, sys, xml.etree.ElementTree as tree
programs = {test["name"]: os.path.basename((test.get("command") or [""])[0])
            for test in json.load(sys.stdin)["tests"]}
try:
    cases = list(tree.parse(sys.argv[1]).iter("testcase"))
except (OSError, tree.ParseError) as error:
    print("No results of the sanitizer pass (%s): the main pass runs every test" % error, file=sys.stderr)
    cases = []
for case in cases:
    if case.get("status") in ("run", "fail"):
        print(programs.get(case.get("name"), "") + "\t" + case.get("name"))' "$results" > "$SANITIZER_RAN"
}

SANITIZER_RAN=""
case "${1:-}" in
  --sanitize) sanitizer_pass ;;
  "") sanitizer_pass; main_pass ;;
  *) echo "usage: scripts/test.sh [--sanitize]" >&2; exit 2 ;;
esac

echo
for line in "${summaries[@]}"; do echo "$line"; done
echo "All: ${totals[0]} passed, ${totals[1]} failed, ${totals[2]} skipped"
exit "$overall"
