-- One row per change of a block's review state.
CREATE TABLE IF NOT EXISTS review_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    block_id TEXT NOT NULL,
    from_verification TEXT,
    to_verification TEXT NOT NULL,
    reviewed_by TEXT,
    reviewed_at INTEGER NOT NULL,
    note TEXT,
    created_at INTEGER NOT NULL,
    FOREIGN KEY (block_id) REFERENCES blocks(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_review_history_block ON review_history(block_id, reviewed_at DESC);
CREATE INDEX IF NOT EXISTS idx_review_history_status ON review_history(to_verification);
