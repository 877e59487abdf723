#pragma once

// Quarno without its window: the rows of the settings store zipped from the command line (for a
// timer or cron) and listed. The store is only read.
namespace unattended {

// Whether the arguments ask for it (--zip-selected, --zip-rows, --zip-each, --list, --jobs, --into).
bool requested(int argc, char** argv);

// Runs it and returns the exit status: 0 every row zipped, 1 a row failed or the report could
// not be written, 2 a usage or settings error, 128 + the signal when stopped.
int run(int argc, char** argv);

}  // namespace unattended
