#!/usr/bin/env bash
# Times lumarq-cli commands on generated wikis and prints a Markdown table.
#
#   bench/run.sh <build-dir>
#
# Needs <build-dir>/lumarq-cli and <build-dir>/lumarq_bench_gen (`make build`).
# Environment:
#   BENCH_SIZES  wiki sizes in pages        (default "1000 10000")
#   BENCH_RUNS   timed runs per row         (default 5; at least 40 for a command
#                whose untimed run took under half a second)
#   BENCH_ONLY   extended regex; only rows whose label matches are run
#   BENCH_OUT    folder for the wikis and their working copies (default bench/out)
# The wikis are written to bench/out/ (ignored by git) and regenerated only when
# missing or older than the generator binary. Each size is timed on a fresh copy.
# The 100,000-page run needs about 7 GB there and an hour on a quiet machine:
#   BENCH_SIZES=100000 BENCH_RUNS=1 BENCH_OUT=/some/where bench/run.sh build
set -euo pipefail

# The input of a page-write row: before each run, the page as generated or
# the page with a paragraph added, in turn, so that every write changes the
# page (kept under .index/, which no sync reads). No "|" in it: it splits rows.
write_input_toggle() {
  echo "sh -c 'a=.index/bench-$2-a.md; in=.index/bench-$2-input.md; \
if [ ! -f \$a ]; then cp \"$1\" \$a; fi; \
if cmp -s \$in \$a; then { cat \$a; printf \"\\nA paragraph added by the benchmark.\\n\"; } > \$in; else cp \$a \$in; fi'"
}
TYPICAL_PAGE="concepts/Adaptive Attention.md"

# The rows, in the order they run: "label|probe|prepare|command".
#   probe    a command that must exit 0 for the row to run (else the row is skipped);
#   prepare  a command run before every timed run, or "-";
#   command  the timed command.
# All three run in the wiki copy's folder with VESK_WIKI_ROOT set to it; they are
# split into words like a shell would (no pipes or redirections), and a first word
# "lumarq-cli" stands for the built binary. The first row leaves the index that the
# later rows read, so keep the reindex rows first.
BENCHMARKS=(
  "reindex (first, no .index)|lumarq-cli reindex --help|rm -rf .index|lumarq-cli reindex"
  "reindex --full|lumarq-cli reindex --help|-|lumarq-cli reindex --full"
  "sqlite3 bulk load (floor)|sqlite3 -version|\"\$bench/floor.sh\" rebuild-prepare .index/wiki.db \"\$floor\"|sqlite3 \"\$floor/floor.db\" \".read \$floor/rebuild.sql\""
  "sqlite3 bulk load, indexes after (floor)|sqlite3 -version|\"\$bench/floor.sh\" rebuild-late-prepare .index/wiki.db \"\$floor\"|sqlite3 \"\$floor/floor.db\" \".read \$floor/rebuild.sql\""
  "reindex (nothing changed)|lumarq-cli reindex --help|-|lumarq-cli reindex"
  "stats|lumarq-cli stats --help|-|lumarq-cli stats"
  "search attention|lumarq-cli search --help|-|lumarq-cli search attention"
  "sqlite3 search attention (floor)|sqlite3 -version|\"\$bench/floor.sh\" search-prepare \"\$floor/attention\" attention|sqlite3 .index/wiki.db \".read \$floor/attention/search.sql\""
  "search 'causal transformer'|lumarq-cli search --help|-|lumarq-cli search 'causal transformer'"
  "sqlite3 search 'causal transformer' (floor)|sqlite3 -version|\"\$bench/floor.sh\" search-prepare \"\$floor/causal\" causal transformer|sqlite3 .index/wiki.db \".read \$floor/causal/search.sql\""
  "search --tag ml|lumarq-cli search --help|-|lumarq-cli search '' --tag ml"
  "pages get concepts/Attention.md|lumarq-cli pages get --help|-|lumarq-cli pages get concepts/Attention.md"
  "sqlite3 select the page (floor)|sqlite3 -version|-|sqlite3 .index/wiki.db \"SELECT * FROM pages WHERE id = 'concepts/Attention.md'\""
  "backlinks Attention|lumarq-cli backlinks --help|-|lumarq-cli backlinks Attention"
  "health|lumarq-cli health --help|-|lumarq-cli health"
  "graph|lumarq-cli graph --help|-|lumarq-cli graph"
  "review|lumarq-cli review --help|-|lumarq-cli review"
  "pages get (typical page)|lumarq-cli pages get --help|-|lumarq-cli pages get '$TYPICAL_PAGE'"
  "pages write (typical page)|lumarq-cli pages write --help|$(write_input_toggle "$TYPICAL_PAGE" typical)|lumarq-cli pages write '$TYPICAL_PAGE' --file .index/bench-typical-input.md"
  "pages write (most linked page)|lumarq-cli pages write --help|$(write_input_toggle concepts/Attention.md linked)|lumarq-cli pages write concepts/Attention.md --file .index/bench-linked-input.md"
  "sqlite3 count(*) (floor)|sqlite3 .index/wiki.db 'select 1 from pages limit 1'|-|sqlite3 .index/wiki.db 'select count(*) from pages'"
)

# The figures: a command's time beside its floor (bench/floor.sh), the ratio
# and the goal for it: "work|row label|floor row label|goal ratio".
FIGURES=(
  "\`reindex --full\`|reindex --full|sqlite3 bulk load (floor)|1.5"
  "\`reindex --full\` (indexes built after the load)|reindex --full|sqlite3 bulk load, indexes after (floor)|1.2 (10,000 pages); 1.5 (100,000 pages): "
  "first sync (\`reindex\`, no .index)|reindex (first, no .index)|sqlite3 bulk load, indexes after (floor)|1.2 (10,000 pages); 1.5 (100,000 pages): "
  "\`search attention\` (one process)|search attention|sqlite3 search attention (floor)|2"
  "\`search 'causal transformer'\` (one process)|search 'causal transformer'|sqlite3 search 'causal transformer' (floor)|2"
  "\`pages get PAGE\` (per-command overhead)|pages get concepts/Attention.md|sqlite3 select the page (floor)|2"
)

if [ $# -ne 1 ]; then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
cli="$build/lumarq-cli"
gen="$build/lumarq_bench_gen"
for bin in "$cli" "$gen"; do
  if [ ! -x "$bin" ]; then
    echo "error: $bin not found; build it first (make build)" >&2
    exit 1
  fi
done

here=$(cd "$(dirname "$0")" && pwd)
out=${BENCH_OUT:-$here/out}
sizes=${BENCH_SIZES:-1000 10000}
base_runs=${BENCH_RUNS:-5}
# Short commands vary by more than their own length from run to run on a busy
# machine: they get more runs.
short_runs=40
only=${BENCH_ONLY:-}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A stray LLM setting (an invalid LUMARQ_LLM_ENABLED is a usage error) must not change what is timed.
unset LUMARQ_LLM_ENABLED LUMARQ_LLM_BASE_URL LUMARQ_LLM_API_KEY LUMARQ_LLM_MODEL LUMARQ_LLM_TEMPERATURE

have_hyperfine=0
command -v hyperfine >/dev/null 2>&1 && have_hyperfine=1
rss_tool=getrusage
if [ -x /usr/bin/time ] && /usr/bin/time -f %M -o /dev/null true 2>/dev/null; then rss_tool="time"; fi

# split <text>: sets the array `words` to the shell words of <text>, with a
# leading "lumarq-cli" replaced by the built binary.
split() {
  eval "words=($1)"
  if [ "${#words[@]}" -gt 0 ] && [ "${words[0]}" = lumarq-cli ]; then words[0]=$cli; fi
}

# peak_rss_kib <argv...>: runs the command once (output discarded), prints its peak
# resident set size in KiB and returns its status. Without GNU time the generator's
# --peak-rss mode (getrusage of the child) measures it.
peak_rss_kib() {
  local status=0
  rm -f "$tmp/rss"
  if [ $rss_tool = time ]; then
    /usr/bin/time -f %M -o "$tmp/rss" "$@" >/dev/null 2>"$tmp/stderr" || status=$?
  else
    "$gen" --peak-rss "$tmp/rss" "$@" >/dev/null 2>"$tmp/stderr" || status=$?
  fi
  tail -n 1 "$tmp/rss" 2>/dev/null || true
  return $status
}

# stamp: sets `clock` to the wall-clock time in seconds (bash's own clock, without a fork, when it has one).
stamp() {
  if [ -n "${EPOCHREALTIME:-}" ]; then clock=${EPOCHREALTIME/,/.}; else clock=$(date +%s.%N); fi
}

# median_seconds <prepare-or-"-"> <argv...>: times the command $runs times and prints the median in seconds.
median_seconds() {
  local prepare=$1
  shift
  if [ $have_hyperfine = 1 ]; then
    local args=(-N --runs "$runs" --style none --export-csv "$tmp/h.csv")
    if [ "$prepare" != - ]; then
      split "$prepare"
      args+=(--prepare "$(printf '%q ' "${words[@]}")")
    fi
    local line
    line=$(printf '%q ' "$@")
    hyperfine "${args[@]}" -- "$line" >"$tmp/hyperfine.log" 2>&1 || return 1
    # Columns: command,mean,stddev,median,user,system,min,max (counted from the end: the name may hold commas).
    tail -n 1 "$tmp/h.csv" | awk -F, '{ print $(NF-4) }'
    return 0
  fi
  local times=() t0 t1 i
  for ((i = 0; i < runs; i++)); do
    if [ "$prepare" != - ]; then
      split "$prepare"
      "${words[@]}" >/dev/null 2>&1
    fi
    stamp
    t0=$clock
    "$@" >/dev/null 2>&1 || return 1
    stamp
    t1=$clock
    times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

format_time() {
  awk -v s="$1" 'BEGIN { if (s < 1) printf "%.1f ms", s * 1000; else printf "%.2f s", s }'
}
format_rss() {
  if [ -z "$1" ]; then echo "n/a"; else awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; fi
}
thousands() {
  echo "$1" | sed -e ':a' -e 's/\B[0-9]\{3\}\>/,&/' -e 'ta'
}

# load: sets `load` to the one-minute load average (the machine is often shared).
load_average() {
  load=$(cut -d ' ' -f 1 /proc/loadavg 2>/dev/null || echo "?")
}

bench=$here
rows=()
skipped=()
declare -A skipped_seen=()
declare -A median_of=() load_of=()
for size in $sizes; do
  wiki="$out/wiki-$size"
  stamp="$out/wiki-$size.stamp"
  if [ ! -d "$wiki" ] || [ ! -f "$stamp" ] || [ "$gen" -nt "$stamp" ]; then
    rm -rf "$wiki" "$stamp"
    "$gen" "$wiki" "$size" >&2
    touch "$stamp"
  fi
  work="$out/work-$size"
  floor="$out/floor-$size"
  rm -rf "$work" "$floor"
  cp -a "$wiki" "$work"
  megabytes=$(find "$work" -name '*.md' -printf '%s\n' | awk '{ s += $1 } END { printf "%.1f", s / 1e6 }')
  size_label="$(thousands "$size") pages ($megabytes MB)"
  export VESK_WIKI_ROOT="$work"
  cd "$work"

  for entry in "${BENCHMARKS[@]}"; do
    IFS='|' read -r label probe prepare command <<<"$entry"
    if [ -n "$only" ] && ! [[ $label =~ $only ]]; then continue; fi
    split "$probe"
    if ! "${words[@]}" >/dev/null 2>&1; then
      if [ -z "${skipped_seen[$label]:-}" ]; then
        skipped_seen[$label]=1
        skipped+=("$label")
      fi
      echo "[$size] $label: skipped (not supported)" >&2
      continue
    fi
    if [ "$prepare" != - ]; then
      split "$prepare"
      "${words[@]}" >/dev/null 2>&1
    fi
    split "$command"
    cmd=("${words[@]}")
    # One untimed run first: it checks the command, warms the caches and measures the peak RSS.
    status=0
    stamp
    t0=$clock
    rss=$(peak_rss_kib "${cmd[@]}") || status=$?
    stamp
    runs=$base_runs
    if awk -v a="$t0" -v b="$clock" 'BEGIN { exit !(b - a < 0.5) }' && [ "$runs" -lt $short_runs ]; then
      runs=$short_runs
    fi
    if [ $status -ne 0 ]; then
      reason=$(head -n 1 "$tmp/stderr" | cut -c 1-80 | sed 's/|/\\|/g')
      rows+=("| \`$label\` | $size_label | failed (exit $status: $reason) | | |")
      echo "[$size] $label: failed (exit $status: $reason)" >&2
      continue
    fi
    load_average
    row_load=$load
    if ! median=$(median_seconds "$prepare" "${cmd[@]}"); then
      rows+=("| \`$label\` | $size_label | failed during timing | | |")
      echo "[$size] $label: failed during timing" >&2
      continue
    fi
    load_average
    median_of["$size|$label"]=$median
    load_of["$size|$label"]="$row_load $load"
    rows+=("| \`$label\` | $size_label | $(format_time "$median") | $(format_rss "$rss") | $runs |")
    echo "[$size] $label: $(format_time "$median")" >&2
  done
  cd "$here"
done

timer="hyperfine"
[ $have_hyperfine = 1 ] || timer="a shell loop"
echo
echo "| command | wiki size | median wall time | peak RSS | runs |"
echo "|---|---|---|---|---|"
for row in "${rows[@]}"; do echo "$row"; done
figures=()
for size in $sizes; do
  for entry in "${FIGURES[@]}"; do
    IFS='|' read -r work_label ours floor_label goal <<<"$entry"
    m_ours=${median_of["$size|$ours"]:-}
    m_floor=${median_of["$size|$floor_label"]:-}
    [ -n "$m_ours" ] && [ -n "$m_floor" ] || continue
    ratio=$(awk -v a="$m_ours" -v b="$m_floor" 'BEGIN { printf "%.2fx", a / b }')
    loads=$(echo "${load_of["$size|$ours"]} ${load_of["$size|$floor_label"]}" | tr ' ' '\n' |
      sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { if (lo == hi) print lo; else print lo " to " hi }')
    # A goal that depends on the size reads "<goal> (<size> pages); ...: ".
    if [[ $goal == *": " ]]; then
      goal=$(echo "$goal" | tr ';' '\n' | { grep -F "($(thousands "$size") pages)" || true; } | sed 's/ *(.*//; s/^ *//')
      [ -n "$goal" ] || goal="?"
    fi
    figures+=("| $work_label | $(thousands "$size") pages | $(format_time "$m_ours") | $(format_time "$m_floor") | $ratio | <= ${goal}x | $loads |")
  done
done
if [ ${#figures[@]} -gt 0 ]; then
  echo
  echo "| work | wiki size | lumarq-cli | floor | ratio | goal | machine load |"
  echo "|---|---|---|---|---|---|---|"
  for row in "${figures[@]}"; do echo "$row"; done
  echo
  echo "Floors: bench/floor.sh. Machine load: the one-minute load averages read before and after timing"
  echo "the command and its floor, on $(nproc) hardware threads."
fi
echo
rss_source="/usr/bin/time"
[ $rss_tool = time ] || rss_source="getrusage (lumarq_bench_gen --peak-rss)"
echo "Timed with $timer; peak RSS from $rss_source, one untimed run."
if [ ${#skipped[@]} -gt 0 ]; then
  echo
  echo "Skipped (not supported by this build):"
  for s in "${skipped[@]}"; do echo "- \`$s\`"; done
fi
