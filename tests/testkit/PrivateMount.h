#pragma once

#include <filesystem>
#include <string>

namespace velmo::testkit {

// A file system mounted for one test: a fresh tmpfs, or another folder bound in place. Mounts are
// made in a mount namespace of the test process's own (enterNamespace), so nothing reaches the
// machine's; each is taken away again when the object goes.
class PrivateMount {
public:
    // Moves this process into a mount namespace of its own (through a user namespace where it is
    // not root), with no propagation back. Call it before the test starts a thread. The reason
    // when that is not possible here, empty on success.
    static std::string enterNamespace();

    // A tmpfs at the folder.
    explicit PrivateMount(const std::filesystem::path& target);
    // The source folder bound at the target folder.
    PrivateMount(const std::filesystem::path& source, const std::filesystem::path& target);
    ~PrivateMount();
    PrivateMount(const PrivateMount&) = delete;
    PrivateMount& operator=(const PrivateMount&) = delete;

private:
    std::filesystem::path target_;
    bool mounted_ = false;
};

}  // namespace velmo::testkit
