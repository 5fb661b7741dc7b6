#!/usr/bin/env bash
# Floors: the same work as a lumarq-cli command done by the `sqlite3` shell
# alone, so that a command's time can be read against what SQLite itself
# needs for it (bench/README.md, "Figures against their floors").
#
#   bench/floor.sh rebuild-prepare <index-db> <dir>
#       writes <dir>/floor.db, an empty database with the index's schema as
#       the migrations create it (tables, indexes, full-text table; WAL
#       journal) but without the three full-text triggers, and
#       <dir>/rebuild.sql, the load: the connection settings the program
#       uses, then in one transaction every row of pages, blocks, refs,
#       properties and the full-text table copied from <index-db> (attached)
#       in rowid order. Time the load with
#           sqlite3 <dir>/floor.db '.read <dir>/rebuild.sql'
#       and prepare again before every run.
#   bench/floor.sh rebuild-late-prepare <index-db> <dir>
#       the same, but the load first drops the secondary indexes of pages,
#       blocks, refs and properties and creates them again after the rows are
#       in, in the same transaction: the fastest honest way SQLite builds the
#       index (the primary keys' own indexes stay, filled row by row). Time it
#       the same way.
#   bench/floor.sh search-prepare <dir> <words>
#       writes <dir>/search.sql: the page scan with its text test (title, id
#       and frontmatter, lower-cased, holding the trimmed lower-cased words;
#       the first 50 in id order) and the ranked full-text read of the words
#       (the best 200, the candidate count for the default limit) joined to
#       their blocks and pages. Time it with
#           sqlite3 <index-db> '.read <dir>/search.sql'
#   bench/floor.sh page-sql <page-id>
#       prints the statement that selects one page's row:
#           sqlite3 <index-db> "$(bench/floor.sh page-sql concepts/Attention.md)"
#   bench/floor.sh rebuild <index-db>
#   bench/floor.sh rebuild-late <index-db>
#       prepares and times one rebuild load (row by row, or with the indexes
#       created after the load) in a temporary folder (a quick standalone
#       check; run.sh times the floors with hyperfine).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
migrations="$here/../core/index/migrations"

# sql_text <text>: the text as an SQL string literal.
sql_text() {
  printf "'%s'" "${1//\'/\'\'}"
}

# The settings every connection of the program gets (core/sqlite/index_pool.h),
# except that foreign keys are off: a full rebuild writes its new pages with
# them off (core/index/reindex.cpp), and off is also the sqlite3 shell's
# default, so the floor checks no more and no less than the rebuild.
connection_settings() {
  cat <<'EOF'
PRAGMA synchronous = NORMAL;
PRAGMA foreign_keys = OFF;
PRAGMA temp_store = MEMORY;
PRAGMA cache_size = -32000;
EOF
}

# The secondary indexes of the tables a rebuild loads, as the schema creates
# them, one statement a line.
secondary_indexes() {
  sqlite3 "$1" "SELECT sql || ';' FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL
    AND tbl_name IN ('pages', 'blocks', 'refs', 'properties') ORDER BY name"
}

# rebuild_prepare <index-db> <dir> <late: 0 or 1>
rebuild_prepare() {
  local source=$1 dir=$2 late=$3
  local source_abs
  source_abs="$(cd "$(dirname "$source")" && pwd)/$(basename "$source")"
  mkdir -p "$dir"
  rm -f "$dir/floor.db" "$dir/floor.db-wal" "$dir/floor.db-shm"
  {
    echo "PRAGMA journal_mode = WAL;"
    cat "$migrations"/0001_*.sql "$migrations"/0002_*.sql "$migrations"/0003_*.sql "$migrations"/0004_*.sql
    echo "DROP TRIGGER blocks_ai; DROP TRIGGER blocks_ad; DROP TRIGGER blocks_au;"
  } | sqlite3 "$dir/floor.db" >/dev/null
  local indexes=""
  if [ "$late" = 1 ]; then indexes=$(secondary_indexes "$dir/floor.db"); fi
  {
    connection_settings
    echo "ATTACH $(sql_text "$source_abs") AS src;"
    echo "BEGIN;"
    if [ -n "$indexes" ]; then
      printf '%s\n' "$indexes" | sed -E 's/^CREATE INDEX (IF NOT EXISTS )?([A-Za-z_0-9]+) .*/DROP INDEX main.\2;/'
    fi
    cat <<'EOF'
INSERT INTO pages SELECT * FROM src.pages ORDER BY rowid;
INSERT INTO blocks SELECT * FROM src.blocks ORDER BY rowid;
INSERT INTO refs SELECT * FROM src.refs ORDER BY id;
INSERT INTO properties SELECT * FROM src.properties ORDER BY rowid;
INSERT INTO fts (rowid, block_id, page_id, content, page_title, tags)
  SELECT rowid, block_id, page_id, content, page_title, tags FROM src.fts ORDER BY rowid;
EOF
    if [ -n "$indexes" ]; then printf '%s\n' "$indexes"; fi
    echo "COMMIT;"
  } >"$dir/rebuild.sql"
}

search_prepare() {
  local dir=$1
  shift
  local words="$*"
  # The match text: trimmed, ASCII letters lower-cased (as the search does).
  local text
  text=$(printf '%s' "$words" | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' | tr 'A-Z' 'a-z')
  mkdir -p "$dir"
  cat >"$dir/search.sql" <<EOF
SELECT * FROM pages
  WHERE instr(lower(title || char(10) || id || char(10) || frontmatter), $(sql_text "$text")) > 0
  ORDER BY id LIMIT 50;
SELECT b.*, p.title AS page_title, p.kind AS page_kind, f.score AS score
  FROM (SELECT block_id, bm25(fts) AS score FROM fts WHERE fts MATCH $(sql_text "$words") ORDER BY score LIMIT 200) f
  JOIN blocks b ON b.id = f.block_id
  JOIN pages p ON p.id = b.page_id
  ORDER BY f.score;
EOF
}

case "${1:-}" in
  rebuild-prepare)
    [ $# -eq 3 ] || { echo "usage: $0 rebuild-prepare <index-db> <dir>" >&2; exit 2; }
    rebuild_prepare "$2" "$3" 0
    ;;
  rebuild-late-prepare)
    [ $# -eq 3 ] || { echo "usage: $0 rebuild-late-prepare <index-db> <dir>" >&2; exit 2; }
    rebuild_prepare "$2" "$3" 1
    ;;
  search-prepare)
    [ $# -ge 3 ] || { echo "usage: $0 search-prepare <dir> <words>" >&2; exit 2; }
    shift
    search_prepare "$@"
    ;;
  page-sql)
    [ $# -eq 2 ] || { echo "usage: $0 page-sql <page-id>" >&2; exit 2; }
    echo "SELECT * FROM pages WHERE id = $(sql_text "$2")"
    ;;
  rebuild | rebuild-late)
    [ $# -eq 2 ] || { echo "usage: $0 $1 <index-db>" >&2; exit 2; }
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/floor.XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
    rebuild_prepare "$2" "$tmp" "$([ "$1" = rebuild-late ] && echo 1 || echo 0)"
    start=$(date +%s.%N)
    sqlite3 "$tmp/floor.db" ".read $tmp/rebuild.sql"
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" -v what="$1" 'BEGIN { printf "%s floor: %.2f s\n", what, b - a }'
    ;;
  *)
    echo "usage: $0 rebuild-prepare|rebuild-late-prepare|search-prepare|page-sql|rebuild|rebuild-late ..." >&2
    exit 2
    ;;
esac
