#pragma once
#include <string>

#include "base/Errors.h"
#include "base/Options.h"
#include "base/Reporter.h"

namespace pkzip {

// Creates or updates the archive named in `opts`: matching files replace the
// entries of the same name, new ones are added, all others are copied as they
// stand. Returns the exit code and sets `outcome` (when given) once the archive was written or
// found unchanged; throws ZipError for failures that end the run.
// The archive is only ever replaced by one rename of a complete file.
int updateArchive(const Options& opts, Reporter& rep, Outcome* outcome = nullptr);

}  // namespace pkzip
