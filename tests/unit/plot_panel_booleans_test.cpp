/*
 * Checks the rewriting of Python's True and False to lower case in JSON-like text. A table of
 * inputs and expected outputs drives one parameterized test, and a second test looks at the
 * offsets that the scanner reports. The cases turn on two questions: whether a literal stands
 * inside a double-quoted string, and whether a word byte touches it.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "plot_panel/booleans.hpp"

using plot_panel::bare_boolean_offsets;
using plot_panel::lower_bare_booleans;

struct Rewrite {
    // Also becomes the suffix of the test's name, so it must be unique in the table and hold only
    // characters that GoogleTest accepts there.
    const char* name;
    // A std::string and not a C string, so that a case can hold NUL bytes; such a case must give
    // its length, or the text would stop at the first NUL.
    std::string input;
    std::string expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Rewrite& rewrite, std::ostream* out) {
    *out << rewrite.name;
}

class LowerBareBooleans : public testing::TestWithParam<Rewrite> {};

TEST_P(LowerBareBooleans, RewritesOnlyBareLiterals) {
    EXPECT_EQ(lower_bare_booleans(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LowerBareBooleans,
    testing::Values(
        Rewrite{"Values", R"({"a": True, "b": False, "c": [True,False]})",
                R"({"a": true, "b": false, "c": [true,false]})"},
        Rewrite{"AtTheEdgesOfTheText", "True", "true"},
        Rewrite{"NextToPunctuationAndWhitespace", "[\tFalse\n,True]", "[\tfalse\n,true]"},
        Rewrite{"StringValuesKeepTheirText", R"({"label": "False start", "t": "True"})",
                R"({"label": "False start", "t": "True"})"},
        Rewrite{"KeysKeepTheirText", R"({"isTrue": True})", R"({"isTrue": true})"},
        Rewrite{"EscapedQuoteStaysInsideTheString", R"({"a": "say \"True\" True", "b": True})",
                R"({"a": "say \"True\" True", "b": true})"},
        Rewrite{"EscapedBackslashEndsBeforeTheQuote", R"(["\\", True])", R"(["\\", true])"},
        Rewrite{"OtherEscapes", R"(["\u0022True\n", False])", R"(["\u0022True\n", false])"},
        Rewrite{"OnlyWholeWords", "TrueFalse Truely xTrue True_ True1 _False",
                "TrueFalse Truely xTrue True_ True1 _False"},
        Rewrite{"NonAsciiBytesAreWordBytes", "\xc3\xa9True True\xc3\xa9",
                "\xc3\xa9True True\xc3\xa9"},
        Rewrite{"OtherCasesAndNoneStay", "TRUE false true None FALSE",
                "TRUE false true None FALSE"},
        Rewrite{"SingleQuotesAreNotStrings", "{'a': True}", "{'a': true}"},
        Rewrite{"UnclosedStringRunsToTheEnd", R"([True, "False, True)", R"([true, "False, True)"},
        Rewrite{"TrailingBackslashInAnOpenString", "[True, \"\\", "[true, \"\\"},
        Rewrite{"EmptyText", "", ""},
        Rewrite{"EmptyStrings", R"(["", True, ""])", R"(["", true, ""])"},
        Rewrite{"NulBytesAreOrdinary", std::string("\0True\0", 6), std::string("\0true\0", 6)}),
    [](const testing::TestParamInfo<Rewrite>& info) { return std::string(info.param.name); });

TEST(BareBooleanOffsets, AreFirstLettersInOrder) {
    // The bracket is at 0, so the first True starts at 1; the quoted one at 8 is passed over, and
    // False starts at 15.
    EXPECT_EQ(bare_boolean_offsets(R"([True, "True", False])"), (std::vector<std::size_t>{1, 15}));
    EXPECT_TRUE(bare_boolean_offsets(R"({"a": "True"})").empty());
}
