-- Persistent ingest and maintenance workflows and their events.
CREATE TABLE IF NOT EXISTS wiki_workflow_tasks (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    status TEXT NOT NULL,
    title TEXT NOT NULL,
    source_path TEXT,
    source_page TEXT,
    instructions TEXT,
    auto_apply INTEGER NOT NULL DEFAULT 0,
    plan_json TEXT NOT NULL,
    report_json TEXT NOT NULL,
    error TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_wiki_workflow_tasks_kind ON wiki_workflow_tasks(kind, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_wiki_workflow_tasks_status ON wiki_workflow_tasks(status, updated_at DESC);

CREATE TABLE IF NOT EXISTS wiki_workflow_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    task_id TEXT NOT NULL,
    status TEXT NOT NULL,
    message TEXT NOT NULL,
    details_json TEXT,
    created_at INTEGER NOT NULL,
    FOREIGN KEY (task_id) REFERENCES wiki_workflow_tasks(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_wiki_workflow_events_task ON wiki_workflow_events(task_id, id);
