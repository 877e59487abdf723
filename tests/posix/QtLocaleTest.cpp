// The UTF-8 character set Qt is lent where the environment names the C locale or none.
#include <gtest/gtest.h>

#include "posix/QtLocale.h"

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using quarno::posix::QtUtf8Locale;

using Value = std::optional<std::string>;
// The arrays below (saved_, before) hold their values in this order and are matched to it by
// index, so reordering one means reordering all.
const char* const kVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};

// Keeps unset (nullopt) apart from set but empty (""), a difference the restore checks depend on.
Value variable(const char* name)
{
    const char* v = std::getenv(name);
    return v ? Value(v) : std::nullopt;
}

void setVariable(const char* name, const Value& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

// saved_ is filled while the fixture is constructed, before a test body changes the environment,
// and TearDown writes it back even after a failed assertion.
class QtLocaleTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (int i = 0; i < 3; ++i)
            setVariable(kVariables[i], saved_[i]);
    }
    Value saved_[3] = {variable("LC_ALL"), variable("LC_CTYPE"), variable("LANG")};
};

TEST_F(QtLocaleTest, OnlyTheCLocaleOrNoneIsLentUtf8AndTheEnvironmentComesBackAsItWas)
{
    struct Case {
        const char* what;
        Value all, ctype, lang;
        const char* lent;  // the variable that names C.UTF-8 while lent, or none
    };
    // In the columns {} leaves a variable unset and "" sets it to nothing. With LC_ALL=POSIX over
    // LANG=C.UTF-8, LC_ALL outranks LANG, so LC_ALL itself must be the variable lent.
    const Case cases[] = {
        {"nothing set", {}, {}, {}, "LC_CTYPE"},
        {"LANG=C", {}, {}, "C", "LC_CTYPE"},
        {"LC_ALL=POSIX", "POSIX", {}, "C.UTF-8", "LC_ALL"},
        {"LC_CTYPE=C over a UTF-8 LANG", {}, "C", "C.UTF-8", "LC_CTYPE"},
        {"set to nothing", "", "", "", "LC_CTYPE"},
        {"a UTF-8 locale", {}, {}, "C.UTF-8", nullptr},
        {"a locale this system lacks", {}, {}, "xx_YY.UTF-8", nullptr},
    };
    // A null locale only queries. The answer is copied because a later setlocale call may
    // overwrite the returned buffer.
    const std::string processLocale = std::setlocale(LC_CTYPE, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Value before[3] = {c.all, c.ctype, c.lang};
        for (int i = 0; i < 3; ++i)
            setVariable(kVariables[i], before[i]);
        {
            QtUtf8Locale utf8;
            EXPECT_EQ(utf8.lent(), c.lent != nullptr);
            if (c.lent) {
                EXPECT_EQ(variable(c.lent), Value("C.UTF-8"));
            }
            EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), processLocale) << "the process's locale is Qt's to set";
            utf8.giveBack();
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(variable(kVariables[i]), before[i]) << kVariables[i] << " given back";
            // A second call, and then the destructor, must leave the restored values alone; the
            // loop after this block checks that.
            utf8.giveBack();
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(variable(kVariables[i]), before[i]) << kVariables[i] << " after the guard";
    }
}

}  // namespace
