#pragma once

#include <stdexcept>
#include <string>

#include "shared/FileOperationErrors.h"

namespace velmo {

// The extension's own failures; each carries the sentence its alert shows. Failures of the file
// system travel as std::filesystem::filesystem_error instead.
class ContextError : public std::runtime_error {
public:
    enum class Case {
        missingSelection,
        missingFolder,
        missingFileClipboard,
        clipboardWriteFailed,
        unsupportedTextFile,
        unsupportedImage,
        imageWriteFailed,
        unreadableFolder,
        unsupportedRequest,
        operationTimedOut,
        // The shared suite did not take the request: the application would never see it.
        requestNotQueued,
    };

    explicit ContextError(Case errorCase) : std::runtime_error(message(errorCase)), case_(errorCase) {}

    Case errorCase() const { return case_; }
    std::string errorDescription() const { return what(); }

    static std::string message(Case errorCase);

private:
    Case case_;
};

// The shared file routines' failures as the extension's errors.
class ContextFileErrors : public FileOperationErrors {
public:
    // The one instance; it holds nothing.
    static const ContextFileErrors& shared();

protected:
    void throwError(FileFailure failure) const override;
};

}  // namespace velmo
