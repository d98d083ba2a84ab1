#!/bin/sh
# Start-up to a filled tree at 10k and 100k messages on the message store's generated corpus,
# timed on the real program from its own trace (startup_bench.py), then the tree pane's steps
# in process (app-bench), then showing a message of one 1 MB and one 30 MB line (long-line-bench).
#   bench/app/run_benchmark.sh [BUILD_DIRECTORY [startup_bench.py options]]
# for example: bench/app/run_benchmark.sh build --platform offscreen --runs 5
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build}
[ $# -gt 0 ] && shift
cmake --build "$build" --target vivadezi app-bench long-line-bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/app/startup_bench.py --binary "$build/vivadezi" --work "$work" \
    --sizes 10000,100000 "$@"
for messages in 10000 100000; do
    for level in digest detail; do
        echo "== tree pane steps, $messages messages, open level $level"
        "$build/bench/app/app-bench" "$work/corpus-$messages" --open-level "$level"
    done
done
echo "== a message whose body is one long line"
"$build/bench/app/long-line-bench" 1 30
