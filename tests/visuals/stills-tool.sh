#!/usr/bin/env bash
# The stills tool: bad options are refused with one line and no output file; a good
# run writes a whole PPM picture of the asked size.
set -u
stills=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0

refuse() {
    local out=$dir/refused.ppm
    local message
    message=$("$stills" "$@" "$out" 2>&1 >/dev/null)
    local rc=$?
    local lines
    lines=$(printf '%s\n' "$message" | wc -l)
    if [ $rc -eq 0 ] || [ "$lines" -ne 1 ] || [ -e "$out" ] || [ -e "$out.part" ]; then
        echo "FAIL: accepted or unclear: $* (status $rc: $message)"
        status=1
    fi
}

refuse --flags 0x10000
refuse --flags 0x0206
refuse --flags -1
refuse --frame 12x
refuse --size 0x100
refuse --size 100
refuse --noise-state 0
refuse --bogus
refuse --frame
"$stills" 2>/dev/null && { echo "FAIL: ran without an output file"; status=1; }
"$stills" --size 64x48 "$dir/a.ppm" "$dir/b.ppm" 2>/dev/null && { echo "FAIL: two outputs"; status=1; }
"$stills" --size 64x48 /nonexistent/dir/x.ppm 2>/dev/null && { echo "FAIL: unwritable path"; status=1; }

"$stills" --help | grep -q "usage:" || { echo "FAIL: --help"; status=1; }
"$stills" --version | grep -q "quorvanthelix-stills" || { echo "FAIL: --version"; status=1; }

if "$stills" --size 64x48 --flags 0x0221 --frame 9 "$dir/ok.ppm"; then
    header=$(head -c 13 "$dir/ok.ppm" | tr '\n' ' ')
    size=$(stat -c %s "$dir/ok.ppm")
    if [ "$header" != "P6 64 48 255 " ] || [ "$size" -ne $((13 + 64 * 48 * 3)) ]; then
        echo "FAIL: bad picture: header '$header', $size bytes"
        status=1
    fi
else
    echo "FAIL: a good run failed"
    status=1
fi
exit $status
