/*
 * Checks that random identifiers differ, carry the version and variant marks, and survive a round
 * trip through text.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "support/Uuid.h"

using velmo::support::Uuid;

namespace {

TEST(Uuid, RandomVersionFourAndTextInEitherCase) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_NE(a, b);
    const std::string text = a.text();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    // The variant sets the top two bits of this digit to 10, which leaves 8, 9, A and B.
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
    EXPECT_EQ(Uuid::parse(text), a);
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Uuid::parse(lower), a);
    // Empty, one digit short, one too many, a wrong separator, a non-hex digit.
    for (const char* bad : {"", "0F8FAD5B-D9CB-469F-A165-70867728950", "0F8FAD5B-D9CB-469F-A165-70867728950EE",
                            "0F8FAD5BXD9CB-469F-A165-70867728950E", "0F8FAD5B-D9CB-469F-A165-70867728950G"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
}

}  // namespace
