#pragma once

#include <string>

namespace velmo {

// The life state of a switchable feature. Two states are equal when they are the same case; two
// failed states only when their messages are equal too.
class FeatureState {
public:
    enum class Kind {
        failed,
        inactive,
        requestingPermission,
        awaitingConfirmation,
        activating,
        active,
        deactivating
    };

    static const FeatureState inactive;
    static const FeatureState requestingPermission;
    static const FeatureState awaitingConfirmation;
    static const FeatureState activating;
    static const FeatureState active;
    static const FeatureState deactivating;
    // Start or run failed; the message is the text shown to the user.
    static FeatureState failed(std::string message) { return FeatureState(Kind::failed, std::move(message)); }

    FeatureState() : FeatureState(Kind::inactive) {}

    Kind kind() const { return kind_; }
    // The user message of a failed state; empty for every other case.
    const std::string& message() const { return message_; }

    bool operator==(const FeatureState&) const = default;

private:
    explicit FeatureState(Kind kind, std::string message = {}) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

}  // namespace velmo
