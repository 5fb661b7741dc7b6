-- Wiki initial schema.
CREATE TABLE IF NOT EXISTS meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS pages (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    kind TEXT,
    frontmatter TEXT,
    mtime_ns INTEGER NOT NULL,
    size_bytes INTEGER NOT NULL,
    content_hash TEXT NOT NULL,
    has_unanchored_blocks INTEGER NOT NULL DEFAULT 0,
    parse_error TEXT,
    indexed_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_pages_kind ON pages(kind);
CREATE INDEX IF NOT EXISTS idx_pages_title ON pages(title COLLATE NOCASE);

CREATE TABLE IF NOT EXISTS blocks (
    id TEXT PRIMARY KEY,
    page_id TEXT NOT NULL,
    parent_id TEXT,
    position INTEGER NOT NULL,
    depth INTEGER NOT NULL,
    kind TEXT NOT NULL,
    heading_level INTEGER,
    code_lang TEXT,
    content TEXT NOT NULL,
    src_line INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    FOREIGN KEY (page_id) REFERENCES pages(id) ON DELETE CASCADE,
    FOREIGN KEY (parent_id) REFERENCES blocks(id) ON DELETE SET NULL
);
CREATE INDEX IF NOT EXISTS idx_blocks_page ON blocks(page_id, position);
CREATE INDEX IF NOT EXISTS idx_blocks_parent ON blocks(parent_id, position);
CREATE INDEX IF NOT EXISTS idx_blocks_kind ON blocks(kind);

CREATE TABLE IF NOT EXISTS refs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    src_block TEXT NOT NULL,
    target TEXT NOT NULL,
    kind TEXT NOT NULL,
    raw_text TEXT NOT NULL,
    src_offset INTEGER NOT NULL,
    resolved INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (src_block) REFERENCES blocks(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_refs_src ON refs(src_block);
CREATE INDEX IF NOT EXISTS idx_refs_target ON refs(target);
CREATE INDEX IF NOT EXISTS idx_refs_kind ON refs(kind);
CREATE INDEX IF NOT EXISTS idx_refs_unresolved ON refs(resolved);

CREATE TABLE IF NOT EXISTS properties (
    block_id TEXT NOT NULL,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (block_id, key),
    FOREIGN KEY (block_id) REFERENCES blocks(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_props_key ON properties(key);
CREATE INDEX IF NOT EXISTS idx_props_key_value ON properties(key, value);

CREATE TABLE IF NOT EXISTS block_meta (
    block_id TEXT PRIMARY KEY,
    source TEXT NOT NULL,
    source_doc TEXT,
    source_locator TEXT,
    model_id TEXT,
    confidence REAL,
    verification TEXT NOT NULL DEFAULT 'unreviewed',
    agent_session_id TEXT,
    reviewed_by TEXT,
    reviewed_at INTEGER,
    created_at INTEGER NOT NULL,
    FOREIGN KEY (block_id) REFERENCES blocks(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_meta_source ON block_meta(source);
CREATE INDEX IF NOT EXISTS idx_meta_verification ON block_meta(verification);
CREATE INDEX IF NOT EXISTS idx_meta_confidence ON block_meta(confidence);

CREATE TABLE IF NOT EXISTS raw_imports (
    raw_path TEXT PRIMARY KEY,
    source_path TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    imported_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_raw_imports_hash ON raw_imports(content_hash);

-- Full-text copy of every block; kept in step with blocks by the triggers below.
CREATE VIRTUAL TABLE IF NOT EXISTS fts USING fts5(
    block_id UNINDEXED,
    page_id UNINDEXED,
    content,
    page_title,
    tags,
    tokenize = 'porter unicode61'
);

CREATE TRIGGER IF NOT EXISTS blocks_ai AFTER INSERT ON blocks FOR EACH ROW BEGIN
    INSERT INTO fts (block_id, page_id, content, page_title, tags)
    VALUES (
        new.id,
        new.page_id,
        new.content,
        (SELECT title FROM pages WHERE id = new.page_id),
        (SELECT IFNULL(GROUP_CONCAT(target, ' '), '') FROM refs WHERE src_block = new.id AND kind = 'tag')
    );
END;

CREATE TRIGGER IF NOT EXISTS blocks_ad AFTER DELETE ON blocks FOR EACH ROW BEGIN
    DELETE FROM fts WHERE block_id = old.id;
END;

CREATE TRIGGER IF NOT EXISTS blocks_au AFTER UPDATE ON blocks FOR EACH ROW BEGIN
    UPDATE fts
    SET content = new.content,
        page_title = (SELECT title FROM pages WHERE id = new.page_id),
        tags = (SELECT IFNULL(GROUP_CONCAT(target, ' '), '') FROM refs WHERE src_block = new.id AND kind = 'tag')
    WHERE block_id = old.id;
END;
