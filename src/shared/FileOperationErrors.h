#pragma once

#include <stdexcept>

namespace velmo {

// The failures of the shared file routines that each deliverable reports with its own error.
enum class FileFailure {
    unreadableFolder,    // a folder tree cannot be read
    templateMissing,     // no document template of that kind
    unsupportedImage,    // not exactly one image, or no type
    imageNotCreated,     // the copy's destination cannot be made
    imageNotSaved,       // the copy cannot be written
    imageNotVerified,    // the copy reads back wrong
    checksumTimedOut,    // checksums past their deadline
    comparisonTimedOut,  // a comparison past its deadline
    notRegularFile,      // a streaming routine was given something that is not a regular file
};

// Turns a failure into the deliverable's own error and throws it. File-system errors never come
// here: they pass through as std::filesystem::filesystem_error.
class FileOperationErrors {
public:
    virtual ~FileOperationErrors() = default;

    [[noreturn]] void raise(FileFailure failure) const {
        throwError(failure);
        throw std::logic_error("a file failure was not raised");
    }

protected:
    // Throws the deliverable's error for the failure.
    virtual void throwError(FileFailure failure) const = 0;
};

}  // namespace velmo
