#pragma once

#include "support/Signal.h"

#include <utility>

namespace velmo::support {

// An object whose published values announce every change: objectWillChange before the value
// changes, objectDidChange after it, so a view can redraw from the new state.
class ObservableObject {
public:
    ObservableObject() = default;
    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;
    virtual ~ObservableObject() = default;

    Signal<> objectWillChange;
    Signal<> objectDidChange;
};

// A published value of an observable object. Every assignment announces, also an equal one.
template <class T>
class Published {
public:
    explicit Published(ObservableObject* owner, T initial = T{}) : owner_(owner), value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }
    operator const T&() const { return value_; }

    void set(T value) {
        if (owner_) owner_->objectWillChange.emit();
        value_ = std::move(value);
        changed.emit(value_);
        if (owner_) owner_->objectDidChange.emit();
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // Called after every assignment with the new value.
    Signal<const T&> changed;

private:
    ObservableObject* owner_;
    T value_;
};

}  // namespace velmo::support
