#!/bin/sh
# The find, digest information and file filter windows on the message store's generated corpus
# of 100k messages, with a list of 4000 files merged in.
#   bench/windows/run_benchmark.sh [BUILD_DIRECTORY]
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build}
cmake --build "$build" --target secondary-windows-bench >/dev/null
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
python3 bench/store/make_corpus.py "$corpus" 100000 >/dev/null
"$build/bench/windows/secondary-windows-bench" "$corpus" 4000
