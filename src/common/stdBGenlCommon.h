#pragma once
// The common module: application facts and error reporting, window helpers, path, system
// and date helpers.
#include "common/DateHelpers.h"
#include "common/ErrorReport.h"
#include "common/FormHelpers.h"
#include "common/PathHelpers.h"
#include "common/SystemHelpers.h"
