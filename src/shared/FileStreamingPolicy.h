#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "shared/DeadlineClock.h"
#include "shared/FileOperationErrors.h"

namespace velmo {

// Checksums and byte-wise comparison of files, streamed in chunks and bounded by a deadline. File
// errors pass through as std::filesystem::filesystem_error; the deadline and items that are not
// regular files (a FIFO would never end) go to the errors given.
class FileStreamingPolicy {
public:
    static constexpr std::size_t chunkSize = 1'048'576;
    static constexpr std::chrono::seconds timeLimit{120};

    // The file's name, then its SHA-256, SHA-512 and MD5 digests in lower-case hexadecimal, one per
    // line, from one reading of the file.
    static std::string checksums(const std::filesystem::path& file, const FileOperationErrors& errors,
                                 const DeadlineClock& clock = steadyDeadlineClock());
    // Whether both files hold the same bytes; files of different sizes are not read.
    static bool areIdentical(const std::filesystem::path& a, const std::filesystem::path& b,
                             const FileOperationErrors& errors,
                             const DeadlineClock& clock = steadyDeadlineClock());
};

}  // namespace velmo
