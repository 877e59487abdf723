#pragma once
// An environment variable set for a while, such as one Qt reads only while it starts. Given back
// (at the latest when it goes), the variable is as it came: unset, empty or its old value.
#include <cstdlib>
#include <optional>
#include <string>

namespace quarno::posix {

class LentVariable {
public:
    LentVariable() = default;
    ~LentVariable() { giveBack(); }
    LentVariable(const LentVariable&) = delete;
    LentVariable& operator=(const LentVariable&) = delete;

    // Sets `name` (a literal: it is kept) to `value`; nothing is lent where that fails.
    void lend(const char* name, const std::string& value)
    {
        giveBack();
        const char* old = std::getenv(name);
        was_ = old ? std::optional<std::string>(old) : std::nullopt;
        if (::setenv(name, value.c_str(), 1) == 0)
            name_ = name;
    }
    bool lent() const { return name_ != nullptr; }
    void giveBack()
    {
        if (!name_)
            return;
        if (was_)
            ::setenv(name_, was_->c_str(), 1);
        else
            ::unsetenv(name_);
        name_ = nullptr;
    }

private:
    const char* name_ = nullptr;
    std::optional<std::string> was_;
};

}  // namespace quarno::posix
