#!/usr/bin/env bash
# Indexes single large pages with whole `lumarq-cli reindex --full` processes
# and prints a Markdown table of wall-clock time and peak memory (maximum
# resident set, from GNU time): 16 MiB of ordinary text, and pages of each
# costly shape (nested quotes and lists, runs of brackets, emphasis marks and
# open tags, NUL bytes) at the size where their parse meets its memory bound,
# and at 20 MiB, the page limit, where they are refused.
#
#   bench/large_page_bench.sh <build-dir>
#
# Needs <build-dir>/lumarq-cli, python3 and /usr/bin/time. The wikis go to
# bench/out/large/ (ignored by git).
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
cli="$build/lumarq-cli"
[ -x "$cli" ] || { echo "error: $cli not found; build it first (make build)" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
out="$here/out/large"
rm -rf "$out"
mkdir -p "$out"

# gen NAME UNIT BYTES: a page of UNIT repeated up to BYTES (UNIT "text" is
# ordinary text: headings, paragraphs with a link and a tag, list items).
gen() {
  python3 - "$out/$1/pages/page.md" "$2" "$3" <<'PY'
import os, sys
path, unit, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.makedirs(os.path.dirname(path), exist_ok=True)
if unit == "text":
    parts, n, total = [], 0, 0
    while total < size:
        s = (f"## Section {n}\n\nThe quick brown fox of section {n} jumps over the lazy dog, as [[Other]] "
             f"explains in plain words #topic.\n\n- the first point, with *emphasis*\n- the second point, with `code`\n\n")
        parts.append(s); total += len(s); n += 1
    data = "".join(parts).encode()
else:
    u = unit.encode().decode("unicode_escape").encode("latin-1")
    data = (u * (size // len(u) + 1))[:size]
open(path, "wb").write(data)
PY
}

echo "| page | size | result | time | peak memory |"
echo "|---|---|---|---|---|"
run() {
  local name=$1 unit=$2 bytes=$3
  gen "$name" "$unit" "$bytes"
  VESK_WIKI_ROOT="$out/$name" "$cli" init >/dev/null 2>&1 || true
  local log="$out/$name.time"
  VESK_WIKI_ROOT="$out/$name" /usr/bin/time -f "%e %M" -o "$log" "$cli" reindex --full >"$out/$name.out" 2>"$out/$name.err"
  read -r secs kib <"$log"
  local result="indexed"
  grep -q "errors=1" "$out/$name.out" && result="refused"
  printf "| %s | %s MiB | %s | %.2f s | %d MiB |\n" "$name" "$(python3 -c "print(round($bytes/1048576, 2))")" \
    "$result" "$secs" "$((kib / 1024))"
  rm -rf "${out:?}/$name"
}

run "ordinary text" text $((16 << 20))
# The largest costly pages that still pass, then each shape at the limit.
run '">" nested quotes' '>' $((60 << 10))
run '"- " nested lists' '- ' $((60 << 10))
run '"[[" brackets' '[[' $((1 << 20))
run '"*_" emphasis' '*_' $((1 << 20))
run '"<a " open tags' '<a ' $((4 << 20))
run 'NUL bytes' '\x00' $((20 << 20))
for shape in '>' '>- ' '- ' '1. ' '[[' '*_' '<a '; do
  run "\"$shape\" at the limit" "$shape" $((20 << 20))
done
