#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace unattended {

// What a run without the window was asked for.
struct Options {
    enum class Mode { List, Selected, Rows, Each };
    Mode mode = Mode::Selected;
    std::vector<int> rows;  // Mode::Rows: ascending, each once
    std::vector<std::string> folders;  // Mode::Each: as given, in their order
    std::string into;  // Mode::Each: the folder for every archive; empty: each folder's parent
    int jobs = 0;  // zippers at once; 0: every row at once
};

// A command line that asks for nothing sensible; the text says why.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whether any argument (before "--") asks for a run without the window.
bool unattendedRequested(int argc, char** argv);

// The options of such a run; throws UsageError.
Options parseOptions(int argc, char** argv, int rowCount);

// "1,3,5-8" as row numbers, ascending and each once; throws UsageError for a number outside
// 1..rowCount, an empty item, a backward range or anything else.
std::vector<int> parseRowList(const std::string& list, int rowCount);

}  // namespace unattended
