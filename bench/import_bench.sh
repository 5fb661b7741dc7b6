#!/usr/bin/env bash
# Times whole `lumarq-cli import` processes on generated documents and prints
# a Markdown table: a 100-page text PDF beside pdftotext on the same file, and
# a 5 MB e-mail with attachments; plus `pages get`, whose cost the import
# readers must not raise (they load only when a PDF or Word file is read).
#
#   bench/import_bench.sh <build-dir>
#
# Needs <build-dir>/lumarq-cli, <build-dir>/lumarq_import_docs (`make build`
# builds both), hyperfine and pdftotext (scripts/install-deps.sh). BENCH_RUNS
# sets the timed runs per row (default 20). The documents and the wikis go to
# bench/out/import/ (ignored by git).
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
cli="$build/lumarq-cli"
gen="$build/lumarq_import_docs"
for bin in "$cli" "$gen"; do
  if [ ! -x "$bin" ]; then
    echo "error: $bin not found; build it first (make build)" >&2
    exit 1
  fi
done
for tool in hyperfine pdftotext; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "error: $tool is not installed (scripts/install-deps.sh)" >&2
    exit 1
  fi
done

here=$(cd "$(dirname "$0")" && pwd)
out="$here/out/import"
runs=${BENCH_RUNS:-20}
rm -rf "$out"
mkdir -p "$out/nopandoc"
"$gen" "$out"
pdf="$out/report-100p.pdf"
eml="$out/mail-5mb.eml"
unset LUMARQ_LLM_ENABLED LUMARQ_LLM_BASE_URL LUMARQ_LLM_API_KEY LUMARQ_LLM_MODEL LUMARQ_LLM_TEMPERATURE
export VESK_WIKI_ROOT="$out/wiki"
# Each import runs into a fresh, initialised wiki: the copy, the extraction,
# the page write, its indexing and provenance, and the process around them.
fresh="rm -rf '$out/wiki' && '$cli' init >/dev/null"

# The last import leaves the e-mail's page for `pages get`.
hyperfine --shell=bash --warmup 3 --runs "$runs" --export-markdown "$out/results.md" \
  --prepare true --command-name "pdftotext (floor for the PDF)" "pdftotext '$pdf' /dev/null" \
  --prepare "$fresh" --command-name "import 100-page PDF (pandoc on PATH)" "'$cli' import '$pdf' >/dev/null" \
  --prepare "$fresh" --command-name "import 100-page PDF (no pandoc)" \
  "PATH='$out/nopandoc' '$cli' import '$pdf' >/dev/null" \
  --prepare "$fresh" --command-name "import 5 MB e-mail" "'$cli' import '$eml' >/dev/null" >&2
page=$(cd "$out/wiki" && ls raw/*.eml.md)
hyperfine --shell=none --warmup 3 --runs "$runs" --export-markdown "$out/pages-get.md" \
  --command-name "pages get (after an import)" "'$cli' pages get $page" >&2
cat "$out/results.md"
tail -n +3 "$out/pages-get.md"
