/*
 * Hands the process arguments to run_cli_main and returns its exit status.
 */
#include "cli/cli_main.h"

int main(int argc, char** argv) { return cli::run_cli_main(argc, argv); }
