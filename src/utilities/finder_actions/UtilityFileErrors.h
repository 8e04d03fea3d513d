#pragma once

#include "shared/FileOperationErrors.h"

namespace velmo {

// The application's texts for the failures of the shared file routines, as UtilityError.
class UtilityFileErrors : public FileOperationErrors {
public:
    // The one instance; it holds nothing.
    static const UtilityFileErrors& shared();

protected:
    void throwError(FileFailure failure) const override;
};

}  // namespace velmo
