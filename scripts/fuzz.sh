#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang and libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for SECONDS (default: a minute shared among them) from its
# seed corpus. A crash or a sanitizer report fails the run and leaves the input as crash-* in the
# current folder. Each folder of tests/fuzz/corpus names one target.
#   scripts/fuzz.sh          about a minute in all (CI)
#   scripts/fuzz.sh 3600     an hour per target
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
for d in tests/fuzz/corpus/*/; do
    targets+=("$(basename "$d")")
done
seconds=${1:-$(( (60 + ${#targets[@]} - 1) / ${#targets[@]} ))}
scripts/setup.sh clang libclang-rt-14-dev

build_dir=${BUILD_DIR:-build-fuzz}
CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DZVK_FUZZ=ON -DZVK_TESTS=OFF -DZVK_BENCH=OFF > /dev/null
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
    # New inputs go to a scratch folder; the seed corpus in the tree stays as it is.
    scratch=$(mktemp -d)
    echo "== fuzz_$t for $seconds s"
    status=0
    "$build_dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        "$scratch" "tests/fuzz/corpus/$t" > "$scratch.log" 2>&1 || status=$?
    grep -E "^Done|ERROR|SUMMARY|Test unit written" "$scratch.log" || true
    if [ "$status" -ne 0 ]; then
        tail -40 "$scratch.log"
        echo "fuzz_$t found a fault (exit $status)"
        exit 1
    fi
    rm -rf "$scratch" "$scratch.log"
done
