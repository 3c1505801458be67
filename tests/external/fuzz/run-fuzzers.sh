#!/bin/sh
# Runs the fuzz targets of a build of tests/external/fuzz on the seed corpus that
# qelfuzz_seeds makes, and then on the regression cases of
# tests/external/fuzz/regressions/<target>/ (inputs that once failed).
#
#   tests/external/fuzz/run-fuzzers.sh BUILD SECONDS       each target for SECONDS
#   tests/external/fuzz/run-fuzzers.sh BUILD --runs COUNT  each for COUNT inputs
#
# With SECONDS the corpus grows in BUILD/corpus/<target>, with --runs it
# starts afresh each time; an input that fails is kept in BUILD/artifacts/
# and ends the script with its exit code.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
if [ "$2" = "--runs" ]; then limit="-runs=$3"; corpora="$build/corpus-short"; rm -rf "$corpora"
else limit="-max_total_time=$2"; corpora="$build/corpus"; fi

mkdir -p "$build/seeds/zip_reader_fuzz" "$build/seeds/inf_reader_fuzz" "$build/artifacts"
"$build/qelfuzz_seeds" "$build/seeds/zip_reader_fuzz" "$build/seeds/inf_reader_fuzz" "$here/../../../package/qelpack.inf"

for target in zip_reader_fuzz inf_reader_fuzz; do
    corpus="$corpora/$target"
    mkdir -p "$corpus"
    regressions="$here/regressions/$target"
    if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
        "$build/$target" -artifact_prefix="$build/artifacts/" "$regressions"/* 2>"$build/$target.log" ||
            { cat "$build/$target.log" >&2; exit 1; }
    fi
    "$build/$target" $limit -seed=1 -print_final_stats=1 -artifact_prefix="$build/artifacts/" \
        "$corpus" "$build/seeds/$target" 2>"$build/$target.log" || { tail -40 "$build/$target.log" >&2; exit 1; }
    awk -v target="$target" '
        /stat::number_of_executed_units/ { runs = $2 }
        /stat::average_exec_per_sec/ { rate = $2 }
        /stat::new_units_added/ { added = $2 }
        END { printf "%s: %d inputs, %d a minute, %d new in the corpus, no failure\n", target, runs, rate * 60, added }
    ' "$build/$target.log"
done
