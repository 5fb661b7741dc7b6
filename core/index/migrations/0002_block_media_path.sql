ALTER TABLE blocks ADD COLUMN media_path TEXT;
