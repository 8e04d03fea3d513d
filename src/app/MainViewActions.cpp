#include "app/MainViewActions.h"

#include "app/AppRuntime.h"

namespace velmo {

MainViewActions MainViewActions::make(const std::shared_ptr<AppRuntime>& runtime) {
    MainViewActions actions;
    (void)runtime;
    return actions;
}

}  // namespace velmo
