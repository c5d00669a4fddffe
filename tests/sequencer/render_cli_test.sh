#!/usr/bin/env bash
# The command-line contract of quorvanthelix-render: what it writes, and that
# every error gives one line, exit status 2 and no file at all.
# Usage: render_cli_test.sh RENDER_TOOL FIXTURE_SONG
set -u
tool=$1
fixture=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Runs the tool expecting status 2, one line on stderr and no new files in $dir.
expect_refusal() {
    local what=$1; shift
    local before after status lines
    before=$(ls -A "$dir")
    "$tool" "$@" >"$dir.out" 2>"$dir.err"
    status=$?
    after=$(ls -A "$dir")
    lines=$(wc -l <"$dir.err")
    [ "$status" -eq 2 ] || fail "$what: status $status, not 2"
    [ "$lines" -eq 1 ] || fail "$what: $lines lines on stderr: $(cat "$dir.err")"
    [ "$before" = "$after" ] || fail "$what: left files behind: $after"
    rm -f "$dir.out" "$dir.err"
}

"$tool" --help | grep -q -- '--export-song' || fail "--help does not describe the options"
"$tool" --version | grep -Eq '^quorvanthelix-render [0-9]' || fail "--version"

# A whole render: a WAV header and every frame of every buffer the song plays,
# and not a word on stderr.
"$tool" --song "$fixture" -o "$dir/full.wav" 2>"$dir.err" || fail "render of the fixture"
[ ! -s "$dir.err" ] || fail "the fixture's render says: $(cat "$dir.err")"
rm -f "$dir.err"
size=$(stat -c %s "$dir/full.wav")
[ "$size" -eq $((44 + 200000 * 4)) ] || fail "fixture render is $size bytes"
head -c 4 "$dir/full.wav" | grep -q RIFF || fail "no RIFF header"

# --frames keeps the first frames and nothing else.
"$tool" --song "$fixture" --frames 12345 -o "$dir/part.wav" || fail "render with --frames"
[ "$(stat -c %s "$dir/part.wav")" -eq $((44 + 12345 * 4)) ] || fail "--frames 12345 size"
cmp -s <(tail -c +45 "$dir/part.wav") <(tail -c +45 "$dir/full.wav" | head -c $((12345 * 4))) ||
    fail "--frames does not keep the first frames"
"$tool" --song "$fixture" --frames 999999999 -o "$dir/more.wav" || fail "--frames above the song length"
cmp -s "$dir/more.wav" "$dir/full.wav" || fail "--frames above the length changes the render"
rm -f "$dir/part.wav" "$dir/more.wav"

# The built-in song exported alone, then played from the file, gives the same bytes.
"$tool" --export-song "$dir/builtin.qvxs" || fail "export alone"
[ "$(ls -A "$dir" | sort | tr '\n' ' ')" = "builtin.qvxs full.wav " ] || fail "export alone wrote: $(ls -A "$dir")"
# (The opening only: the whole built-in song takes long in the slow builds.)
"$tool" --frames 150000 -o "$dir/a.wav" || fail "render of the built-in song"
"$tool" --frames 150000 --song "$dir/builtin.qvxs" -o "$dir/b.wav" || fail "render of the exported song"
cmp -s "$dir/a.wav" "$dir/b.wav" || fail "exported song renders differently"
# Exporting a loaded song writes that song.
"$tool" --song "$fixture" --export-song "$dir/again.qvxs" || fail "export of a loaded song"
"$tool" --song "$dir/again.qvxs" -o "$dir/c.wav" || fail "render of the re-exported fixture"
cmp -s "$dir/c.wav" "$dir/full.wav" || fail "re-exported fixture renders differently"

# A song that drives the output into its limits (a curve step of 1e38) is
# rendered as it is, with one warning line; a NaN or an infinity in a curve
# base or step is refused. The writer puts CBAS and then CSTP, 72 bytes each,
# at the end of the file.
size=$(stat -c %s "$dir/builtin.qvxs")
patch_float() { # FILE OFFSET BYTES
    cp "$dir/builtin.qvxs" "$dir/$1"
    printf "$3" | dd of="$dir/$1" bs=1 seek="$2" conv=notrunc status=none
}
patch_float loud.qvxs $((size - 64 + 12)) '\x99\x76\x96\x7e'
patch_float nan.qvxs $((size - 72 - 64)) '\x00\x00\xc0\x7f'
patch_float inf.qvxs $((size - 64 + 60)) '\x00\x00\x80\xff'
"$tool" --frames 150000 --song "$dir/loud.qvxs" -o "$dir/loud.wav" 2>"$dir.err" || fail "render of a loud song"
[ "$(wc -l <"$dir.err")" -eq 1 ] &&
    grep -Eq '^quorvanthelix-render: warning: the song holds the output at full scale from 0:0[0-9]\.[0-9] for [0-9]+\.[0-9] s$' \
        "$dir.err" || fail "a loud song's warning: $(cat "$dir.err")"
[ "$(stat -c %s "$dir/loud.wav")" -eq $((44 + 150000 * 4)) ] || fail "a loud song is not rendered whole"
rm -f "$dir.err" "$dir"/*.wav "$dir"/builtin.qvxs "$dir"/again.qvxs "$dir"/loud.qvxs

# Errors.
expect_refusal "no output" --song "$fixture"
expect_refusal "unknown option" --loud -o "$dir/x.wav"
expect_refusal "option without its value" -o
expect_refusal "bad frame count" --frames 12x -o "$dir/x.wav"
expect_refusal "negative frame count" --frames -5 -o "$dir/x.wav"
expect_refusal "option twice" -o "$dir/x.wav" -o "$dir/y.wav"
expect_refusal "same file twice" -o "$dir/x.wav" --export-song "$dir/x.wav"
expect_refusal "missing song file" --song "$dir/none.qvxs" -o "$dir/x.wav"
expect_refusal "a NaN curve base" --song "$dir/nan.qvxs" -o "$dir/x.wav"
"$tool" --song "$dir/nan.qvxs" -o "$dir/x.wav" 2>&1 | grep -q 'nan.qvxs: CBAS at byte [0-9]*: the curve base of lane 0 is NaN' ||
    fail "a NaN is not named with its chunk and lane"
expect_refusal "an infinite curve step" --song "$dir/inf.qvxs" -o "$dir/x.wav"
"$tool" --song "$dir/inf.qvxs" -o "$dir/x.wav" 2>&1 | grep -q "inf.qvxs: CSTP at byte $((size - 4)): .* lane 15 is -infinity" ||
    fail "an infinity is not named with its chunk and offset"
expect_refusal "the song as its own render" --song "$dir/nan.qvxs" -o "$dir/nan.qvxs"
head -c 1000 "$fixture" >"$dir/cut.qvxs"
expect_refusal "truncated song file" --song "$dir/cut.qvxs" -o "$dir/x.wav" --export-song "$dir/y.qvxs"
"$tool" --song "$dir/cut.qvxs" -o "$dir/x.wav" 2>&1 | grep -q 'cut.qvxs: .* at byte [0-9]*: ' ||
    fail "a refused song file is not named with its chunk and offset"
expect_refusal "output folder missing" -o "$dir/no/such/folder/x.wav"
expect_refusal "export folder missing" --export-song "$dir/no/such/folder/x.qvxs" -o "$dir/x.wav"

# An existing output is replaced only by a complete file.
echo old >"$dir/keep.wav"
expect_refusal "failed render keeps the old file" --song "$dir/cut.qvxs" -o "$dir/keep.wav"
[ "$(cat "$dir/keep.wav")" = old ] || fail "a failed render touched the existing output"

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "render tool: all checks passed"
