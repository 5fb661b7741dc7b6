#!/usr/bin/env bash
# Runs lumarq-cli on a copy of the sample wiki in examples/wiki.
set -euo pipefail
bin=$(realpath "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/examples/wiki" "$work/wiki"
export VESK_WIKI_ROOT="$work/wiki"
unset LUMARQ_LLM_ENABLED LUMARQ_LLM_BASE_URL LUMARQ_LLM_API_KEY LUMARQ_LLM_MODEL LUMARQ_LLM_TEMPERATURE
run() { echo "\$ lumarq-cli $*"; "$bin" "$@"; echo; }
run init
run reindex
run search attention
run health
