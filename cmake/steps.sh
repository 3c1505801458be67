# The steps of ./run, as shell functions (sourced by ./run and its tests):
#   fresh_if_moved FOLDER SOURCE   start a build folder of another checkout afresh
#   progress FOLDER LOG            how far the build in FOLDER is, in percent
#   step WHAT LOG FOLDER COMMAND...  one step, shown as one line

# A build folder made for a checkout in another folder (this one moved or
# copied) cannot be used: CMake refuses its cache. Such a folder is started
# afresh.
fresh_if_moved() {
    cache="$1/CMakeCache.txt"
    [ -f "$cache" ] || return 0
    made_for=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
    source_dir=$(cd "$2" && pwd)
    source_real=$(cd "$2" && pwd -P)
    if [ "$made_for" != "$source_dir" ] && [ "$made_for" != "$source_real" ]; then
        echo "$1 was made for $made_for; starting it afresh for $source_dir"
        rm -rf "$1"
    fi
}

# How far a build in folder $1 with log $2 is, in percent of its steps: the
# steps its log shows done (compiling a file, linking, each custom step)
# against the steps of its make files, those of the builds it runs inside
# (the Windows builds, the fuzz targets) counted once they are configured.
# Steps that are up to date are skipped, so a build that skips steps stays
# below 100% until it is done.
progress() {
    total=$(find "$1" -name build.make -exec cat {} + 2>/dev/null | grep -c 'cmake_echo_color.*--progress-dir' || true)
    finished=$(grep '^\[ *[0-9]*%\] ' "$2" 2>/dev/null | grep -vc '^\[ *[0-9]*%\] Built target' || true)
    if [ "$total" -gt 0 ]; then echo $((100 * finished / total)); else echo 0; fi
}

# Runs one step of the work: its whole output goes to the log $2, and one
# line shows how far the build in folder $3 got (nothing with ""). A failed
# step prints the end of its errors and the log's path.
step() {
    what=$1 log=$2 folder=$3
    shift 3
    mkdir -p "$(dirname "$log")"
    printf '%s:' "$what"
    status_file=$(mktemp)
    ("$@" >"$log" 2>&1; echo $? >"$status_file") &
    running=$!
    shown=0
    while [ ! -s "$status_file" ]; do
        sleep 1
        [ -n "$folder" ] || continue
        percent=$(progress "$folder" "$log")
        # Never 100% while the build runs: its last step is not done.
        percent=$(( percent >= 100 ? 90 : percent / 10 * 10 ))
        while [ "$shown" -lt "$percent" ]; do
            shown=$(( shown + 10 ))
            printf ' %s%%' "$shown"
        done
    done
    # This step's job only: others may run in the background meanwhile.
    wait "$running"
    status=$(cat "$status_file")
    rm -f "$status_file"
    if [ "$status" -ne 0 ]; then
        printf ' failed\n' >&2
        grep -v '^\[ *[0-9]*%\] ' "$log" | grep -E -B 2 -A 6 'error|Error|failed' | tail -n 40 >&2
        printf '%s failed; its whole log is %s\n' "$what" "$log" >&2
        return 1
    fi
    [ -z "$folder" ] || [ "$shown" -ge 100 ] || printf ' 100%%'
    printf ' done\n'
}
