#pragma once

#include <exception>
#include <string_view>

namespace velmo {

// A refused answer of the release channel or a downloaded file that failed its checks. Each case
// carries the message shown to the user.
class UpdateCheckError : public std::exception {
public:
    enum class Code { invalidResponse, invalidRelease, invalidDownload, invalidChecksum, invalidPackage };
    using enum Code;

    explicit UpdateCheckError(Code code) : code_(code) {}

    Code code() const { return code_; }
    static std::string_view description(Code code);
    std::string_view description() const { return description(code_); }
    const char* what() const noexcept override { return description(code_).data(); }

    bool operator==(const UpdateCheckError& other) const { return code_ == other.code_; }

private:
    Code code_;
};

}  // namespace velmo
