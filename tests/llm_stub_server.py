#!/usr/bin/env python3
"""A chat-completions stand-in for the end-to-end tests of lumarq-cli.

    llm_stub_server.py STATUS BODY_FILE LOG_FILE

Listens on a free port of 127.0.0.1 and prints the port on a line of its own.
Answers every POST with STATUS and the bytes of BODY_FILE, and appends one JSON
line per request to LOG_FILE: {"path", "authorization", "content_type", "body"}.
Exits when its standard input is closed, so it never outlives the test.
"""
import http.server
import json
import os
import sys
import threading


def main():
    status = int(sys.argv[1])
    with open(sys.argv[2], "rb") as f:
        reply = f.read()
    log_path = sys.argv[3]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            data = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            entry = {
                "path": self.path,
                "authorization": self.headers.get("Authorization"),
                "content_type": self.headers.get("Content-Type"),
                "body": data.decode("utf-8"),
            }
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry, sort_keys=True) + "\n")
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)

    def exit_when_stdin_closes():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=exit_when_stdin_closes, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
