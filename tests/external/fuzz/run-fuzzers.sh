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
# and ends the script with its exit code, the end of the target's log and
# the log's path. Inputs grow to 64 KiB (-max_len): enough for a stored entry
# over the reader's 16 KiB piece and an end record far from the file's end,
# which the seeds hold.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
if [ "$2" = "--runs" ]; then limit="-runs=$3"; corpora="$build/corpus-short"; rm -rf "$corpora"; how="for $3 inputs"
else limit="-max_total_time=$2"; corpora="$build/corpus"; how="for $2 s"; fi
max_len=65536

failed() {
    tail -n 40 "$2" >&2
    echo "$1 failed; its whole log is $2" >&2
    exit 1
}

mkdir -p "$build/seeds/zip_reader_fuzz" "$build/seeds/inf_reader_fuzz" "$build/artifacts"
"$build/qelfuzz_seeds" "$build/seeds/zip_reader_fuzz" "$build/seeds/inf_reader_fuzz" "$here/../../../package/qelpack.inf"

number=0
for target in zip_reader_fuzz inf_reader_fuzz; do
    number=$((number + 1))
    corpus="$corpora/$target"
    mkdir -p "$corpus"
    regressions="$here/regressions/$target"
    log="$build/$target.log"
    if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
        echo "$target ($number/2): replaying $(ls -A "$regressions" | wc -l) inputs that once failed"
        "$build/$target" -artifact_prefix="$build/artifacts/" "$regressions"/* 2>"$log" ||
            failed "$target on an input that once failed" "$log"
    fi
    echo "$target ($number/2): fuzzing $how, inputs of up to $max_len bytes ($(ls -A "$corpus" | wc -l) in the corpus)"
    "$build/$target" $limit -max_len=$max_len -seed=1 -print_final_stats=1 -artifact_prefix="$build/artifacts/" \
        "$corpus" "$build/seeds/$target" 2>"$log" || failed "$target" "$log"
    awk -v target="$target" '
        /stat::number_of_executed_units/ { runs = $2 }
        /stat::average_exec_per_sec/ { rate = $2 }
        /stat::new_units_added/ { added = $2 }
        END { printf "%s: %d inputs, %d a minute, %d new in the corpus, no failure\n", target, runs, rate * 60, added }
    ' "$build/$target.log"
done
