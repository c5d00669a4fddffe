#!/usr/bin/env bash
# The stills tool: bad options and output names are refused with one line and no
# output file; a good run writes a whole picture of the asked size, PNG or PPM as
# its name ends, the same pixels either way.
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
    if [ $rc -eq 0 ] || [ "$lines" -ne 1 ] || [ -n "$(ls -A "$dir")" ]; then
        echo "FAIL: accepted or unclear: $* (status $rc: $message)"
        status=1
    fi
}

refuse --flags 0x10000
refuse --flags 0x0206
refuse --flags -1
refuse --frame 12x
refuse --frame " 9"
refuse --frame 0x
refuse --size 0x100
refuse --size 100
refuse --noise-state 0
refuse --bogus
refuse --frame
"$stills" 2>/dev/null && { echo "FAIL: ran without an output file"; status=1; }
"$stills" --size 64x48 "$dir/a.ppm" "$dir/b.ppm" 2>/dev/null && { echo "FAIL: two outputs"; status=1; }
message=$("$stills" --size 64x48 -o /nonexistent/dir/x.ppm 2>&1)
case $message in
    *"cannot write /nonexistent/dir/x.ppm: No such file or directory") ;;
    *) echo "FAIL: unwritable path: $message"; status=1 ;;
esac
for name in x.jpg x.png.tmp x -; do
    message=$("$stills" --size 64x48 -o "$dir/$name" 2>&1) && { echo "FAIL: wrote $name"; status=1; }
    case $message in
        *"must end in .png or .ppm"*) ;;
        *) echo "FAIL: $name refused unclearly: $message"; status=1 ;;
    esac
done
[ -z "$(ls -A "$dir")" ] || { echo "FAIL: a refused run left files: $(ls -A "$dir")"; status=1; }

"$stills" --help | grep -q "^Usage: quorvanthelix-stills" || { echo "FAIL: --help"; status=1; }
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

# A leading zero is not octal: 009 is frame 9.
if ! "$stills" --size 64x48 --flags 0x0221 --frame 009 "$dir/ok-009.ppm" || ! cmp -s "$dir/ok.ppm" "$dir/ok-009.ppm"; then
    echo "FAIL: --frame 009 is not frame 9"
    status=1
fi

# The same frame as PNG: a valid file (signature, chunk CRCs, zlib stream) of
# the same size and pixels as the PPM.
if "$stills" --size 64x48 --flags 0x0221 --frame 9 -o "$dir/ok.png"; then
    /usr/bin/python3 - "$dir/ok.png" "$dir/ok.ppm" <<'PY' || status=1
import struct, sys, zlib
png = open(sys.argv[1], 'rb').read()
ppm = open(sys.argv[2], 'rb').read()[13:]
assert png[:8] == b'\x89PNG\r\n\x1a\n', 'no PNG signature'
at, chunks = 8, {}
while at < len(png):
    n, kind = struct.unpack('>I4s', png[at:at + 8])
    body = png[at + 8:at + 8 + n]
    assert zlib.crc32(kind + body) == struct.unpack('>I', png[at + 8 + n:at + 12 + n])[0], 'bad CRC'
    chunks[kind] = chunks.get(kind, b'') + body
    at += 12 + n
width, height = struct.unpack('>II', chunks[b'IHDR'][:8])
raw = zlib.decompress(chunks[b'IDAT'])
rows = [raw[y * (width * 3 + 1) + 1:(y + 1) * (width * 3 + 1)] for y in range(height)]
if (width, height) != (64, 48) or b''.join(rows) != ppm:
    print('FAIL: the PNG is %dx%d or its pixels differ from the PPM' % (width, height))
    sys.exit(1)
PY
else
    echo "FAIL: a PNG run failed"
    status=1
fi
exit $status
