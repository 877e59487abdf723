#pragma once
// The one rule for text from outside (file names, settings, another program's messages) on its
// way to a terminal: nothing a terminal would act on gets through raw. C0 controls, DEL, C1
// controls (U+0080 to U+009F) and bytes that are not UTF-8 are escaped; valid UTF-8 stays as it is.
#include <string>
#include <string_view>

namespace quarno::posix {

// Whether `text` holds anything the rule escapes.
bool needsEscaping(std::string_view text);

// A name as it prints: unchanged when it needs no escaping, otherwise in the shell's $'...'
// quoting, which bash, zsh and ksh read back as the same bytes: \a \b \t \n \v \f \r \e for
// those controls, \xHH for every other escaped byte (a C1 control as its two UTF-8 bytes),
// \\ and \' for the backslash and the quote.
std::string shownName(std::string_view name);

// The same, but a name that needs no escaping is put in double quotes: "name".
std::string quotedName(std::string_view name);

// A line of text as it prints: every escaped byte in the same form as in a name, everything
// else, backslashes included, unchanged. A carriage return at the end (a CRLF line end) is dropped.
std::string shownLine(std::string_view line);

}  // namespace quarno::posix
