#pragma once

#include <memory>

#include "core/FinderContext.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace velmo {

// The Finder context from the workspace and the Accessibility interface. Finder's focused element is
// asked for only while Finder is frontmost, so typing elsewhere costs one workspace lookup. Every
// Accessibility failure leaves role and subrole absent; nothing is reported or logged. Main thread
// only, without state of its own.
class SystemFinderContextProvider : public FinderContextProviding {
public:
    SystemFinderContextProvider(std::shared_ptr<platform::Workspace> workspace,
                                std::shared_ptr<platform::Accessibility> accessibility)
        : workspace_(std::move(workspace)), accessibility_(std::move(accessibility)) {}

    FinderContext currentContext() override;

private:
    std::shared_ptr<platform::Workspace> workspace_;
    std::shared_ptr<platform::Accessibility> accessibility_;
};

}  // namespace velmo
