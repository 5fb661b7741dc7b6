#pragma once
// Peak resident set size of a child command, for bench/run.sh on machines
// without GNU time.

namespace bench {

// Runs argv[0] (searched on PATH) with argv[1..argc) as a child process, waits
// for it, and writes its peak resident set size in KiB (getrusage's ru_maxrss
// of the child) with a line feed to the file `report_path`. The child inherits
// the standard streams. Returns the child's exit status, 128 + the signal
// number when a signal ended it, or 127 when it could not be started (the
// report is then not written, or reports the failed child). Precondition: argc >= 1.
int run_with_peak_rss(const char* report_path, int argc, char** argv);

}  // namespace bench
