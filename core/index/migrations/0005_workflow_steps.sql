-- What plan application keeps of single operations while a task's plan is
-- under way, one row per operation (position: its place in the plan):
-- pending_json is what a page-writing operation is about to commit, stored
-- before the page is written, so that a run that stopped before the
-- operation's outcome was saved knows its own write again; outcome_json is
-- the settled operation (status, result, error), folded into the plan
-- whenever the task is read, until the plan is saved whole. Do not rename:
-- the table, its columns and the JSON members are stored.
CREATE TABLE IF NOT EXISTS wiki_workflow_steps (
    task_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    operation_id TEXT NOT NULL,
    pending_json TEXT,
    outcome_json TEXT,
    PRIMARY KEY (task_id, position),
    FOREIGN KEY (task_id) REFERENCES wiki_workflow_tasks(id) ON DELETE CASCADE
);
