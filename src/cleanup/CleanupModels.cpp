/*
 * Keeps the files of a plan in a compact store and adds up their sizes by category. A file comes
 * in through push_back or the public add; its url is cut into root, folder and name, and the
 * private add appends a folder record when the folder changes, then the file's entry. Both hold
 * offsets into shared blocks of text. Ref goes the other way and joins the pieces into the url
 * again. Records refer to one another by index, so a root has to be added before the files that
 * name it.
 */
#include "cleanup/CleanupModels.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace velmo::cleanup {

std::int64_t addBytes(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A sum overflows only when both numbers have the same sign, so the sign of b alone tells
    // which limit was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::uint32_t CleanupFiles::addRoot(std::string path, SharedNames ownerBundleIdentifiers,
                                    SharedNames ownerProcessNames, CleanupCategory category) {
    roots_.push_back(
        {std::move(path), std::move(ownerBundleIdentifiers), std::move(ownerProcessNames), category});
    return static_cast<std::uint32_t>(roots_.size() - 1);
}

void CleanupFiles::add(std::uint32_t root, std::string_view url, std::uint64_t device, std::uint64_t inode,
                       std::int64_t allocatedSize, Date modificationDate) {
    const std::string& base = roots_.at(root).path;
    // The slash check keeps a sibling out: with the root "/a/b", "/a/bc/d" starts with the root's
    // text but is stored as outside, under its whole url.
    const bool below = url.size() > base.size() + 1 && url.starts_with(base) && url[base.size()] == '/';
    const std::string_view relative = below ? url.substr(base.size() + 1) : url;
    // For the root "/a/b" and the url "/a/b/c/d", relative is "c/d" and slash is 2, which gives
    // the folder "c/" and the name "d". Without a slash, npos + 1 wraps to 0 and the folder is
    // empty.
    const std::size_t slash = relative.rfind('/') + 1;  // 0 without one
    add(root, !below, relative.substr(0, slash), relative.substr(slash), device, inode, allocatedSize,
        modificationDate);
}

void CleanupFiles::push_back(const CleanupFile& file) {
    const auto same = [&](const Root& root) {
        return root.path == file.allowedRoot && root.category == file.category &&
               root.ownerBundleIdentifiers == file.ownerBundleIdentifiers &&
               root.ownerProcessNames == file.ownerProcessNames;
    };
    std::size_t root = roots_.size();
    if (!roots_.empty() && same(roots_.back()))
        root = roots_.size() - 1;
    else
        root = static_cast<std::size_t>(std::find_if(roots_.begin(), roots_.end(), same) - roots_.begin());
    // The search yields roots_.size() when nothing matches, which is just the index that addRoot
    // gives the new root.
    if (root == roots_.size())
        addRoot(file.allowedRoot, file.ownerBundleIdentifiers, file.ownerProcessNames, file.category);
    add(static_cast<std::uint32_t>(root), file.url, file.device, file.inode, file.allocatedSize,
        file.modificationDate);
}

void CleanupFiles::add(std::uint32_t root, bool outside, std::string_view folder, std::string_view name,
                       std::uint64_t device, std::uint64_t inode, std::int64_t allocatedSize,
                       Date modificationDate) {
    // Files of one folder mostly come one after another: they share its record.
    const bool sameFolder = !folders_.empty() && folders_.back().root == root &&
                            folders_.back().outside == outside && folders_.back().device == device &&
                            text(folders_.back().path) == folder;
    // Only the last record is compared, so a folder that comes up again later gets a second
    // record, which costs space but changes no url.
    if (!sameFolder) folders_.push_back({device, root, store(folder), outside});
    entries_.push_back({inode, allocatedSize, modificationDate.time_since_epoch().count(),
                        static_cast<std::uint32_t>(folders_.size() - 1), store(name)});
}

std::uint32_t CleanupFiles::store(std::string_view text) {
    // No path on Linux comes near a block; the offsets reach 4 GiB of names.
    if (text.size() + 1 > kTextBlock) throw std::length_error("a path longer than any file system allows");
    if (text_.empty() || text_.back().size() + text.size() + 1 > kTextBlock) {
        if (text_.size() >= (std::size_t{1} << 32) / kTextBlock) throw std::length_error("too many files");
        text_.emplace_back().reserve(kTextBlock);
    }
    std::string& block = text_.back();
    // The third block with 100 bytes in use gives 2 * 65536 + 100 = 131172. text() divides by the
    // block size to get the block and the position back, so a text must never span two blocks.
    const auto at = static_cast<std::uint32_t>((text_.size() - 1) * kTextBlock + block.size());
    block.append(text);
    block.push_back('\0');
    return at;
}

std::string_view CleanupFiles::text(std::uint32_t at) const {
    return std::string_view(text_[at / kTextBlock].data() + at % kTextBlock);
}

void CleanupFiles::Ref::urlInto(std::string& out) const {
    const Folder& where = folder();
    out.clear();
    // add() cut the slash after the root away, so it is put back here; an outside file's folder
    // already holds the whole path.
    if (!where.outside) {
        out += root().path;
        out += '/';
    }
    out += files_->text(where.path);
    out += files_->text(entry().name);
}

std::string CleanupFiles::Ref::url() const {
    std::string out;
    urlInto(out);
    return out;
}

CleanupFile CleanupFiles::Ref::value() const {
    return {url(),
            allowedRoot(),
            device(),
            inode(),
            allocatedSize(),
            ownerBundleIdentifiers(),
            ownerProcessNames(),
            modificationDate(),
            category()};
}

std::vector<CleanupCategorySummary> CleanupPlan::categorySummaries() const {
    std::vector<CleanupCategorySummary> out;
    for (CleanupCategory category : allCleanupCategories) {
        CleanupCategorySummary summary{category, 0, 0};
        for (const auto file : files) {
            if (file.category() != category) continue;
            ++summary.itemCount;
            summary.bytes = addBytes(summary.bytes, file.allocatedSize());
        }
        for (const auto& action : externalActions) {
            if (action.category != category) continue;
            ++summary.itemCount;
            summary.bytes = addBytes(summary.bytes, action.estimatedBytes);
        }
        // The count decides, not the bytes: a category whose only action is estimated at 0 bytes
        // is still listed.
        if (summary.itemCount > 0) out.push_back(summary);
    }
    return out;
}

}  // namespace velmo::cleanup
