#include <gtest/gtest.h>

#include "swatch_picker/placer_options.hpp"

using swatch_picker::placer_switch;

TEST(SwatchPickerPlacerOptions, KeywordsBecomeSwitches) {
    EXPECT_EQ(placer_switch("x"), "-x");
    EXPECT_EQ(placer_switch("relwidth"), "-relwidth");
    EXPECT_EQ(placer_switch("in_"), "-in");    // one trailing underscore dodges a reserved word
    EXPECT_EQ(placer_switch("in__"), "-in_");  // and only one
    EXPECT_EQ(placer_switch("_"), "-");
}

TEST(SwatchPickerPlacerOptions, KeywordsTkinterTreatsOtherwiseAreLeftToIt) {
    EXPECT_EQ(placer_switch("cnf"), std::nullopt);  // a whole dictionary of options
    EXPECT_EQ(placer_switch(""), std::nullopt);
    EXPECT_EQ(placer_switch("cnf_"), "-cnf");
}
