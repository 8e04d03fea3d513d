/*
 * Checks two ways of reading the simulated defaults, then how a store hands out domains. The typed
 * reads answer std::nullopt for a missing key or an unsuitable type, while boolValue always gives
 * a plain bool by converting what it finds. Domains obtained under one name share their values.
 */
#include "platform/sim/SimDefaults.h"

#include <gtest/gtest.h>

using namespace velmo::platform;

TEST(Defaults, TypedReadsTreatOtherTypesAsAbsent) {
    sim::SimDefaults d("test");
    d.set("flag", true);
    d.set("count", 5);
    d.set("ratio", 0.5);
    d.set("name", "Velmo");
    d.set("blob", Data{1, 2, 3});

    EXPECT_EQ(d.boolean("flag"), true);
    EXPECT_EQ(d.boolean("count"), std::nullopt);
    EXPECT_EQ(d.integer("count"), 5);
    EXPECT_EQ(d.integer("name"), std::nullopt);
    EXPECT_EQ(d.real("ratio"), 0.5);
    // An integer widens to a real, the one crossing between types accepted here; the same 5 is no
    // boolean.
    EXPECT_EQ(d.real("count"), 5.0);
    EXPECT_EQ(d.string("name"), "Velmo");
    EXPECT_EQ(d.string("flag"), std::nullopt);
    EXPECT_EQ(d.data("blob"), (Data{1, 2, 3}));
    EXPECT_EQ(d.array("blob"), std::nullopt);
    EXPECT_EQ(d.dictionary("missing"), std::nullopt);
}

TEST(Defaults, LenientBooleanReadingFollowsTheDefaultsSystem) {
    sim::SimDefaults d("test");
    struct Case {
        PropertyValue value;
        bool expected;
    };
    // Numbers are true unless zero, so -3 and 0.25 are. Text is true as a yes or true word, or as
    // a nonzero number such as "2.5"; other text, data and arrays are false.
    const Case cases[] = {
        {true, true},       {false, false},     {1, true},          {0, false},       {-3, true},
        {0.0, false},       {0.25, true},       {"YES", true},      {"yes", true},    {"true", true},
        {"TRUE", true},     {"1", true},        {"2.5", true},      {"0", false},     {"NO", false},
        {"maybe", false},   {"", false},        {Data{1}, false},   {PropertyArray{}, false},
    };
    for (const auto& c : cases) {
        d.set("k", c.value);
        EXPECT_EQ(d.boolValue("k"), c.expected) << "case index " << (&c - cases);
    }
    d.remove("k");
    EXPECT_FALSE(d.boolValue("k"));
    EXPECT_FALSE(d.contains("k"));
}

TEST(SimDefaultsStore, DomainsAreSharedByNameAndSuitesCanBeUnavailable) {
    sim::SimDefaultsStore store;
    auto a = store.suite(kAppGroupSuiteName);
    auto b = store.suite(kAppGroupSuiteName);
    ASSERT_TRUE(a && b);
    a->set("finder.cutPaste.active", true);
    EXPECT_EQ(b->boolean("finder.cutPaste.active"), true);
    EXPECT_EQ(store.standard()->domainName(), "com.quintel.Velmo");
    // The standard domain is separate, so a key set in the suite must not show up there.
    EXPECT_FALSE(store.standard()->contains("finder.cutPaste.active"));

    store.makeUnavailable("other.suite");
    EXPECT_EQ(store.suite("other.suite"), nullptr);
}
