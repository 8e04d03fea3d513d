/*
 * Pins how version texts are cleaned and ordered. normalized strips the white space around the
 * text and then one leading v of either case; isNewer does the same cleaning, then compares one to
 * three dot-separated parts as numbers. Text that doesn't parse makes isNewer false on whichever
 * side it stands.
 */
#include "updater/UpdateVersionPolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using velmo::UpdateVersionPolicy;

namespace {

TEST(UpdateVersionPolicy, NormalizedTrimsAndDropsOneLeadingV) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\tv1.2.3\n", "1.2.3"},
        {"V2", "2"},
        {"vv1", "v1"},
        {"1.2", "1.2"},
        {"v", ""},
        {"", ""},
        {" \u00a0v1.0\u2028\r\n", "1.0"},  // no-break space and line separator are white space too
        {"v 1", " 1"},                      // trimmed before the "v" goes, not after
        {"x1", "x1"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(UpdateVersionPolicy::normalized(text), expected) << text;
}

TEST(UpdateVersionPolicy, IsNewerComparesNumericallyWithMissingPartsAsZero) {
    struct Case {
        const char* candidate;
        const char* reference;
        bool newer;
    };
    // 1.10 beats 1.9 because 10 is more than 9, where a comparison of texts would say the reverse.
    // 01.002 reads as 1.2, so it is newer than 1.1 but equal to 1.2. The last row differs by one
    // at the top of the signed 64-bit range, a difference that a detour through double would lose.
    const std::vector<Case> cases = {
        {"1.2", "1.2.0", false},   {"1.2.0", "1.2", false},   {"1.10", "1.9", true},
        {"1.9", "1.10", false},    {"2", "1.9.9", true},      {"1.0.1", "1", true},
        {"1", "1.0.1", false},     {"v1.3.0", "1.2.9", true}, {"1.2.3", "1.2.3", false},
        {"01.002", "1.1", true},   {"01.002", "1.2", false},  {"1.2", "01.002", false},
        {"0.0.1", "0", true},      {"\tv2.0\n", " 1.9 ", true},
        {"9223372036854775807", "9223372036854775806", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateVersionPolicy::isNewer(c.candidate, c.reference), c.newer)
            << c.candidate << " against " << c.reference;
}

TEST(UpdateVersionPolicy, AnInvalidVersionIsNeverNewerNorOlder) {
    const std::vector<std::string> invalid = {
        "",      "v",        "vv1",          "1.2.3.4", "1..2",  "1.2.", ".1",
        "1.2-beta", "1.2 b", "+1.2",          "-1",      "1.2b",  "1.0.0-rc1",
        "9223372036854775808",                 // beyond the signed 64-bit range
        "\u0661.\u0662",                       // Arabic-Indic digits are numerals, not ASCII digits
        "\uff11.2",                            // a full-width digit
        "1.2\u00a0.3",
    };
    for (const auto& text : invalid) {
        // A parser that took bad text as zero would make 999 newer than it, so the second call
        // catches what the first can't.
        EXPECT_FALSE(UpdateVersionPolicy::isNewer(text, "0")) << text;
        EXPECT_FALSE(UpdateVersionPolicy::isNewer("999", text)) << text;
    }
}

}  // namespace
