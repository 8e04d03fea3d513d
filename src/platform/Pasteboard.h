#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::platform {

// What a capped read of the pasteboard found.
struct PasteboardContents {
    std::vector<std::string> types;
    std::optional<std::string> string;
    std::vector<std::filesystem::path> files;
    // Some form of the contents was larger than the limit and was not read whole (nor given here).
    bool oversized = false;
};

// How this program hears of other programs' copies.
enum class PasteboardWatch {
    // Nothing announces them, but the change count follows them: whoever wants to know looks at it on
    // a schedule.
    polled,
    // The session announces each copy as it happens (the change handler runs): nobody needs to look.
    announced,
    // The session tells of them only now and then (a Wayland compositor without data control, while a
    // window of this program has the focus) or never: copies made meanwhile are missed.
    unavailable,
};

// How a file list is put on the pasteboard: for a paste that copies or one that moves the files.
enum class PasteboardFileIntent { copy, cut };

// The general pasteboard (the clipboard) of the session. Main thread only.
class Pasteboard {
public:
    using ContentsWanted = std::function<bool(const std::vector<std::string>& types)>;
    using ContentsRead = std::function<void(PasteboardContents)>;

    virtual ~Pasteboard() = default;
    // Grows by one each time any program puts new contents on the pasteboard, so two equal counts
    // mean the contents did not change in between.
    virtual std::int64_t changeCount() const = 0;
    // Whether changeCount() is the session's, the same in every program; false where each program
    // counts the changes it saw since it started, so that its count means nothing to another program.
    virtual bool changeCountIsSessionWide() const { return false; }
    // Removes everything the pasteboard holds. Counts as one change, however the system reports it.
    virtual void clearContents() = 0;

    // The names of the types the current contents are offered in (empty when there are none).
    virtual std::vector<std::string> types() const = 0;
    // The contents as plain text, if they are offered as such.
    virtual std::optional<std::string> string() const = 0;
    // The local files on the pasteboard, in pasteboard order, each as a standardized absolute path.
    virtual std::vector<std::filesystem::path> fileURLs() const = 0;
    // Replace the contents; each write counts as one change before it returns. False when nothing
    // could be put on the pasteboard.
    virtual bool setString(std::string_view text) = 0;
    virtual bool writeFileURLs(const std::vector<std::filesystem::path>& files,
                               PasteboardFileIntent intent = PasteboardFileIntent::copy) = 0;

    // How other programs' copies are heard of; it may turn unavailable when the session's clipboard goes.
    virtual PasteboardWatch watch() const { return PasteboardWatch::polled; }
    // Where the session announces changes as they happen, `handler` runs on the main thread soon after
    // the count moved for a copy by another program, so that a reader need not wait for its next look at
    // the count; an empty handler stops the calls. Elsewhere it is never called.
    virtual void setChangeHandler(std::function<void()> handler) { (void)handler; }

    // Reads the current contents without holding up the main thread for long, each form of them up to
    // `byteLimit` bytes (a file list, whose URLs are percent-encoded, up to four times as many).
    // `wanted` is asked first with the type names, on any thread; false leaves the rest unread. `done`
    // runs on the main thread, at once or later, unless the pasteboard is gone by then.
    // This default reads on the calling thread and can only judge the size after reading.
    virtual void readContents(std::size_t byteLimit, ContentsWanted wanted, ContentsRead done) {
        PasteboardContents contents;
        contents.types = types();
        if (wanted && !wanted(contents.types)) return done(std::move(contents));
        contents.files = fileURLs();
        std::size_t fileBytes = 0;
        for (const auto& file : contents.files) fileBytes += file.native().size() + 1;
        contents.string = string();
        if (fileBytes > 4 * byteLimit || (contents.string && contents.string->size() > byteLimit)) {
            contents = {contents.types, std::nullopt, {}, true};
        }
        done(std::move(contents));
    }
};

}  // namespace velmo::platform
