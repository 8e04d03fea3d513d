/*
 * Reads regular files in chunks to compute three digests in one pass or to compare two files byte
 * by byte. Both routines open through the same check, fill whole chunks and look at the clock
 * before each chunk. For digests, the reading thread shares each chunk with two helper threads and
 * waits for them before it refills the buffer. System call failures become filesystem_error, while
 * a passed deadline or an item of another kind goes to the caller's errors object.
 */
#include "shared/FileStreamingPolicy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/LibCrypto.h"
#include "support/UniqueFd.h"

namespace velmo {

namespace {

// Reads errno, so it has to be called straight after the failing call, before anything else can
// change it.
[[noreturn]] void throwFileError(const char* what, const std::filesystem::path& file) {
    throw std::filesystem::filesystem_error(what, file, {errno, std::generic_category()});
}

// Opens without blocking (the item may be a FIFO) and refuses what is not a regular file.
support::UniqueFd openRegularFile(const std::filesystem::path& file, const FileOperationErrors& errors) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before the type check
    // and outside the deadline.
    support::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) throwFileError("open", file);
    struct stat st {};
    // Asks about the open descriptor, not the path, so the item checked is the one that will be
    // read.
    if (::fstat(fd.get(), &st) != 0) throwFileError("stat", file);
    if (!S_ISREG(st.st_mode)) errors.raise(FileFailure::notRegularFile);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// Fills the buffer as far as the file goes; fewer bytes only at its end.
std::size_t readChunk(int fd, unsigned char* buffer, std::size_t size, const std::filesystem::path& file) {
    std::size_t filled = 0;
    // One read may return less than asked. If the first of 1,048,576 bytes yields 1,000,000, the
    // next asks for 48,576 at offset 1,000,000. An interrupted read is simply repeated.
    while (filled < size) {
        const ssize_t n = ::read(fd, buffer + filled, size - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwFileError("read", file);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { support::libcrypto().EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

DigestContext startDigest(const EVP_MD* kind) {
    DigestContext context(support::libcrypto().EVP_MD_CTX_new());
    if (!context || support::libcrypto().EVP_DigestInit_ex(context.get(), kind, nullptr) != 1)
        throw std::runtime_error("digest failed");
    return context;
}

std::string finishDigest(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (support::libcrypto().EVP_DigestFinal_ex(context, digest, &length) != 1) throw std::runtime_error("digest failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xA7 gives "a", then "7". A 32-byte SHA-256
        // digest becomes 64 characters.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

// Feeds one buffer to SHA-256, SHA-512 and MD5 at once: SHA-256 on the caller's thread, the other two
// on helpers of their own, so a chunk costs about as long as its slowest digest, not the sum of all
// three. The threads meet at two barriers per chunk; the buffer is only touched between them.
class ParallelDigests {
public:
    ParallelDigests() {
        // Started in the constructor body, when the contexts and barriers that the helpers use
        // already exist.
        helpers_[0] = std::jthread([this] { serve(1); });
        helpers_[1] = std::jthread([this] { serve(2); });
    }
    ~ParallelDigests() {
        // The helpers wait at start_ between chunks, so this plain bool is written before they
        // pass the barrier and read it. They then return without going to done_, which is why the
        // destructor does not wait there.
        stopping_ = true;
        start_.arrive_and_wait();
    }
    ParallelDigests(const ParallelDigests&) = delete;
    ParallelDigests& operator=(const ParallelDigests&) = delete;

    void update(const unsigned char* data, std::size_t size) {
        // Data and size must be set before start_ releases the helpers. After done_ no thread
        // reads the buffer, so the caller may overwrite it.
        data_ = data;
        size_ = size;
        start_.arrive_and_wait();
        feed(0);
        done_.arrive_and_wait();
        // Thrown only after done_, when the helpers are on their way back to start_ and the
        // destructor can still release them.
        if (failed_) throw std::runtime_error("digest failed");
    }
    EVP_MD_CTX* context(std::size_t index) { return contexts_[index].get(); }

private:
    void serve(std::size_t index) {
        for (;;) {
            start_.arrive_and_wait();
            if (stopping_) return;
            feed(index);
            done_.arrive_and_wait();
        }
    }
    void feed(std::size_t index) {
        // Noted instead of thrown: an exception leaving a helper would end the process, and one on
        // the caller's thread would skip done_ and leave the helpers waiting there.
        if (support::libcrypto().EVP_DigestUpdate(contexts_[index].get(), data_, size_) != 1) failed_ = true;
    }

    // The position is the index that serve, feed and context use: 0 is SHA-256, 1 is SHA-512 and 2
    // is MD5.
    std::array<DigestContext, 3> contexts_ = {startDigest(support::libcrypto().EVP_sha256()), startDigest(support::libcrypto().EVP_sha512()),
                                              startDigest(support::libcrypto().EVP_md5())};
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    bool stopping_ = false;
    std::atomic<bool> failed_{false};
    // Three parties meet at each barrier: the caller and the two helpers.
    std::barrier<> start_{3};
    std::barrier<> done_{3};
    std::array<std::jthread, 2> helpers_;  // last, so they are joined before the rest goes
};

}  // namespace

std::string FileStreamingPolicy::checksums(const std::filesystem::path& file,
                                           const FileOperationErrors& errors, const DeadlineClock& clock) {
    auto fd = openRegularFile(file, errors);
    ParallelDigests digests;
    const auto deadline = clock() + timeLimit;
    std::vector<unsigned char> buffer(chunkSize);
    bool complete = false;
    // The end shows only as an empty read, which needs one more look at the clock. A file of
    // 1,572,864 bytes takes chunks of 1,048,576 and 524,288 and then a read of 0, so the clock is
    // read four times with the one that sets the deadline.
    while (clock() < deadline) {
        const std::size_t n = readChunk(fd.get(), buffer.data(), buffer.size(), file);
        if (n == 0) {
            complete = true;
            break;
        }
        digests.update(buffer.data(), n);
    }
    if (!complete) errors.raise(FileFailure::checksumTimedOut);
    return file.filename().string() + "\nSHA-256: " + finishDigest(digests.context(0)) +
           "\nSHA-512: " + finishDigest(digests.context(1)) + "\nMD5: " + finishDigest(digests.context(2));
}

bool FileStreamingPolicy::areIdentical(const std::filesystem::path& a, const std::filesystem::path& b,
                                       const FileOperationErrors& errors, const DeadlineClock& clock) {
    struct stat stA {
    }, stB{};
    if (::stat(a.c_str(), &stA) != 0) throwFileError("stat", a);
    if (::stat(b.c_str(), &stB) != 0) throwFileError("stat", b);
    // Checked before opening, so unequal sizes are answered without opening either file;
    // openRegularFile checks again because the path may lead elsewhere by then.
    if (!S_ISREG(stA.st_mode) || !S_ISREG(stB.st_mode)) errors.raise(FileFailure::notRegularFile);
    if (stA.st_size != stB.st_size) return false;

    auto fdA = openRegularFile(a, errors);
    auto fdB = openRegularFile(b, errors);
    const auto deadline = clock() + timeLimit;
    std::vector<unsigned char> bufferA(chunkSize), bufferB(chunkSize);
    while (clock() < deadline) {
        const std::size_t nA = readChunk(fdA.get(), bufferA.data(), chunkSize, a);
        const std::size_t nB = readChunk(fdB.get(), bufferB.data(), chunkSize, b);
        if (nA == 0 && nB == 0) return true;
        // The counts can differ although the sizes matched, if a file changed after stat. Testing
        // them first keeps memcmp within the bytes read from both.
        if (nA != nB || std::memcmp(bufferA.data(), bufferB.data(), nA) != 0) return false;
    }
    errors.raise(FileFailure::comparisonTimedOut);
}

}  // namespace velmo
