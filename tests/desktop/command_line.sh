#!/usr/bin/env bash
# command_line.sh TARNIK: the program's own options, which never open a window: the help and the
# version on stdout with status 0, an unknown option with the usage on stderr and status 2.
set -euo pipefail
tarnik=$1
fails=0 runs=0
# expect STATUS STREAM PATTERN ARGS...: the run's status, and PATTERN on STREAM (out or err)
# while the other stream stays empty.
expect() {
    local want=$1 stream=$2 pattern=$3
    shift 3
    runs=$((runs + 1))
    local out err got
    out=$(mktemp) err=$(mktemp)
    set +e
    env -u DISPLAY -u WAYLAND_DISPLAY "$tarnik" "$@" >"$out" 2>"$err"
    got=$?
    set -e
    local shown=$out quiet=$err
    [ "$stream" = err ] && shown=$err quiet=$out
    local problem=""
    [ "$got" = "$want" ] || problem="exited $got, want $want"
    grep -Eq -- "$pattern" "$shown" || problem="$problem; std$stream lacks /$pattern/"
    [ ! -s "$quiet" ] || problem="$problem; the other stream is not empty"
    rm -f "$out" "$err"
    if [ -n "$problem" ]; then
        echo "FAIL: tarnik $*: ${problem#; }"
        fails=$((fails + 1))
    fi
}
for help in --help -h; do expect 0 out '^usage: tarnik \[OPTION…\] \[PHOTO…\]$' "$help"; done
expect 0 out '^  -V, --version  show the version and exit$' --help
for version in --version -V; do expect 0 out '^tarnik [0-9]+\.[0-9]+\.[0-9]+$' "$version"; done
expect 2 err "^tarnik: unknown option '--bogus'$" --bogus photo.jpg
expect 2 err '^usage: tarnik ' -x
echo "command line: $((runs - fails)) passed, $fails failed"
[ "$fails" -eq 0 ]
