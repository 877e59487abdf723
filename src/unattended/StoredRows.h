#pragma once
#include <string>
#include <vector>

namespace unattended {

struct StoredRow {
    int number = 0;
    bool ticked = false;
    std::string tickText;  // what the store holds when it is neither 0 nor 1
    std::string source;
    std::string destination;
};

struct Settings {
    std::vector<StoredRow> rows;  // rows 1..kRowCount
    std::string zipper;  // as stored
    std::string zipperUsed;  // the one a zip starts
};

// The rows and the zipper as the settings hold them; damaged lines are told on standard error
// and left out. Throws platform::Failure when there is no settings file or it cannot be read.
Settings readSettings();

}  // namespace unattended
