#!/usr/bin/env bash
# Times `ask` answered by the local fallback beside a `search` process for the
# same words, and the start-up of a read command (`pages get`), on a generated
# wiki. Prints a Markdown table.
#
#   bench/ask_bench.sh <build-dir> [<pages>]      (default 10000 pages)
#
# Needs <build-dir>/lumarq-cli and <build-dir>/lumarq_bench_gen, and hyperfine.
# Environment: BENCH_RUNS (default 20) timed runs per row; BASELINE_CLI, a
# second lumarq-cli binary (for example one built from main) whose
# `pages get` is timed as well, for comparison.
# The wiki is written to bench/out/ask-<pages> (ignored by git) when missing;
# its index is built once before the timed runs.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <build-dir> [<pages>]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
pages=${2:-10000}
runs=${BENCH_RUNS:-20}
cli="$build/lumarq-cli"
gen="$build/lumarq_bench_gen"
for bin in "$cli" "$gen"; do
  [ -x "$bin" ] || { echo "error: $bin not found; build it first" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "error: hyperfine is needed" >&2; exit 1; }

here=$(cd "$(dirname "$0")" && pwd)
wiki="$here/out/ask-$pages"
if [ ! -d "$wiki" ]; then
  echo "generating $pages pages in $wiki" >&2
  mkdir -p "$here/out"
  "$gen" "$wiki" "$pages" >/dev/null
fi
unset LUMARQ_LLM_ENABLED LUMARQ_LLM_BASE_URL LUMARQ_LLM_API_KEY LUMARQ_LLM_MODEL LUMARQ_LLM_TEMPERATURE
export VESK_WIKI_ROOT="$wiki"
"$cli" reindex >/dev/null

# The program itself must not load the HTTP client nor ICU.
if ldd "$cli" | grep -E 'libcurl|libicu' >&2; then
  echo "error: $cli links libraries that only the model needs" >&2
  exit 1
fi

page=$("$cli" pages list | awk -F'\t' 'NR == 1 { print $1 }')
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# median_ms <command...>: the median of $runs timed runs in milliseconds.
median_ms() {
  hyperfine -N --warmup 2 --runs "$runs" --style none --export-json "$tmp/h.json" -- "$(printf '%q ' "$@")" \
    >/dev/null 2>&1
  python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' \
    "$tmp/h.json"
}

echo "| command | median (ms) | ask / search |"
echo "|---|---|---|"
for words in "attention" "how does attention scale" "transformer layers"; do
  s=$(median_ms "$cli" search "$words")
  a=$(median_ms "$cli" ask "$words")
  ratio=$(python3 -c "print('%.2f' % ($a / $s))")
  echo "| search \"$words\" | $s | |"
  echo "| ask \"$words\" (local fallback) | $a | $ratio |"
done
echo "| pages get $page | $(median_ms "$cli" pages get "$page") | |"
if [ -n "${BASELINE_CLI:-}" ]; then
  echo "| pages get $page (BASELINE_CLI) | $(median_ms "$BASELINE_CLI" pages get "$page") | |"
fi
