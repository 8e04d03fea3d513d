#pragma once

#include <functional>

namespace velmo {

// A control's hold on a model value: the getter reads the model's current value and the setter asks
// the model to change it. Neither keeps a copy, so a control that re-reads after its setter shows
// what the model made of the change.
template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
};

using FlagBinding = Binding<bool>;

}  // namespace velmo
