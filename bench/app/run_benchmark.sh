#!/bin/sh
# Start-up to a filled tree at 10k and 100k messages on the message store's generated corpus.
#   bench/app/run_benchmark.sh [BUILD_DIRECTORY]
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build}
cmake --build "$build" --target app-bench >/dev/null
corpora=$(mktemp -d)
trap 'rm -rf "$corpora"' EXIT
for messages in 10000 100000; do
    python3 bench/store/make_corpus.py "$corpora/$messages" "$messages" >/dev/null
    for level in digest detail; do
        echo "== $messages messages, open level $level"
        "$build/bench/app/app-bench" "$corpora/$messages" --open-level "$level"
    done
done
