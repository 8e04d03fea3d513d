/*
 * Checks the small building blocks around a feature: the registry that keeps features in order,
 * the state with its equality, the enums built from raw strings, and the permission manager. The
 * first three are plain value checks. The manager runs against a simulated system whose answers
 * are scripted, and a simulated loop moves time forward, so a late grant can be tested to the
 * millisecond without waiting.
 */
#include <gtest/gtest.h>

#include "core/FeatureCategory.h"
#include "core/FeaturePermission.h"
#include "core/FeatureRegistry.h"
#include "core/FeatureState.h"
#include "core/PermissionManager.h"
#include "platform/sim/SimMainLoop.h"
#include "platform/sim/SimPermissions.h"

using namespace std::chrono_literals;
using namespace velmo;

namespace {

// The smallest feature that can be registered. Only the identifier varies, because that is what
// the registry uses to tell features apart.
struct NamedFeature : Feature {
    explicit NamedFeature(std::string id) : id_(std::move(id)) {}
    std::string id() const override { return id_; }
    std::string title() const override { return "Title"; }
    FeatureCategory category() const override { return FeatureCategory::system; }
    std::set<FeaturePermission> requiredPermissions() const override { return {}; }
    void cleanup() override {}
    std::string id_;
};

}  // namespace

TEST(FeatureRegistry, TheFirstRegistrationOfAnIdentifierWinsAndOrderIsKept) {
    FeatureRegistry registry;
    auto first = std::make_shared<NamedFeature>("cat-mode");
    auto second = std::make_shared<NamedFeature>("cleaning-mode");
    // A different object with the identifier of the first one. The registry must drop it without
    // replacing the first or moving it.
    auto duplicate = std::make_shared<NamedFeature>("cat-mode");
    registry.registerFeature(first);
    registry.registerFeature(second);
    registry.registerFeature(duplicate);
    ASSERT_EQ(registry.features().size(), 2u);
    // These compare pointers, so the duplicate can't pass for the first feature although their
    // identifiers are equal.
    EXPECT_EQ(registry.features()[0], first);
    EXPECT_EQ(registry.features()[1], second);
}

TEST(FeatureState, EqualityComparesTheCaseAndTheMessageOfAFailure) {
    // The three failures differ only in their message, and an empty message still makes a failure
    // of its own.
    const std::vector<FeatureState> states = {
        FeatureState::inactive,
        FeatureState::requestingPermission,
        FeatureState::awaitingConfirmation,
        FeatureState::activating,
        FeatureState::active,
        FeatureState::deactivating,
        FeatureState::failed("a"),
        FeatureState::failed("b"),
        FeatureState::failed(""),
    };
    // Goes through all 81 pairs, so equality is checked in both directions and for each state with
    // itself.
    for (std::size_t i = 0; i < states.size(); ++i)
        for (std::size_t j = 0; j < states.size(); ++j)
            EXPECT_EQ(states[i] == states[j], i == j) << i << "," << j;
    EXPECT_EQ(FeatureState::failed("Gagal."), FeatureState::failed(std::string("Gagal.")));
    EXPECT_EQ(FeatureState(), FeatureState::inactive);
}

TEST(FeatureCategory, IsBuiltFromItsRawValueOnly) {
    // The raw value and the enumerator differ here: "Tweaks" stands for essentials. The
    // enumerator's own name is not accepted, and neither is another capitalisation.
    EXPECT_EQ(featureCategoryFromRawValue("Tweaks"), FeatureCategory::essentials);
    EXPECT_EQ(featureCategoryFromRawValue("essentials"), std::nullopt);
    EXPECT_EQ(featureCategoryFromRawValue("tweaks"), std::nullopt);
    // Going to the raw value and back shows that no two categories share one.
    for (auto category : allFeatureCategories)
        EXPECT_EQ(featureCategoryFromRawValue(rawValue(category)), category);
    EXPECT_EQ(featurePermissionFromRawValue("inputMonitoring"), FeaturePermission::inputMonitoring);
    EXPECT_EQ(featurePermissionFromRawValue("InputMonitoring"), std::nullopt);
}

TEST(PermissionManager, ReportsGrantsAsTheSystemAnswersEachPermissionOnItsOwn) {
    auto loop = std::make_shared<platform::sim::SimMainLoop>();
    auto system = std::make_shared<platform::sim::SimPermissions>(loop);
    using Answer = platform::sim::SimPermissions::Answer;
    using platform::Permission;
    PermissionManager manager(system);

    EXPECT_FALSE(manager.isGranted(FeaturePermission::accessibility));
    // Already granted: true without a prompt.
    system->setGranted(Permission::inputMonitoring, true);
    // A request for a permission that is already there must not bother the user, hence the empty
    // prompt list below.
    EXPECT_TRUE(manager.request(FeaturePermission::inputMonitoring));
    EXPECT_TRUE(system->prompts().empty());

    // A prompt the user answers later counts as not granted; only a later check sees the grant.
    system->scriptRequest(Permission::accessibility, Answer::grantAfter(1500ms));
    EXPECT_FALSE(manager.request(FeaturePermission::accessibility));
    // The grant is due at 1500 ms. At 1499 it must not be visible yet, and the one millisecond
    // after that makes it so.
    loop->advance(1499ms);
    EXPECT_FALSE(manager.isGranted(FeaturePermission::accessibility));
    loop->advance(1ms);
    EXPECT_TRUE(manager.isGranted(FeaturePermission::accessibility));
    EXPECT_EQ(system->prompts(), (std::vector<Permission>{Permission::accessibility}));

    // Taking the grant away lets the next request prompt again. The manager has to follow the
    // system here and not remember its earlier yes.
    system->setGranted(Permission::accessibility, false);
    system->scriptRequest(Permission::accessibility, Answer::never());
    EXPECT_FALSE(manager.request(FeaturePermission::accessibility));
    loop->advance(1h);
    EXPECT_FALSE(manager.isGranted(FeaturePermission::accessibility));
    system->scriptRequest(Permission::accessibility, Answer::grantNow());
    // With an answer given at once, request itself returns true and no later check is needed.
    EXPECT_TRUE(manager.request(FeaturePermission::accessibility));
    // One prompt for each accessibility request: the late grant, the one never answered and the
    // immediate one. Input monitoring added none.
    EXPECT_EQ(system->prompts().size(), 3u);
}
