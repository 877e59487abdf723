#pragma once
#include <string>

namespace unattended {

// A line on standard error, after the program's name, with no control in it.
void tellError(const std::string& text);

// The report on standard output. On a terminal a status line stays below the report lines and
// is redrawn in place; elsewhere only the lines are written. A reader that went away (EPIPE) or a
// full disk ends the writing, never the run: the zippers go on, and the end of the run says it
// on standard error and in the exit status. No line reaches the terminal with a control in it.
class Report {
public:
    explicit Report(bool closed);
    bool terminal() const { return terminal_; }
    bool failed() const { return failed_; }
    // Flushed, or the reason it could not be: the last word on the report.
    bool finish();

    void line(const std::string& text);
    void status(std::string text);
    void clearStatus();
    void endStatus();

private:
    void put(const std::string& text);

    bool terminal_;
    bool failed_;
    int error_;
    std::string status_;
};

}  // namespace unattended
