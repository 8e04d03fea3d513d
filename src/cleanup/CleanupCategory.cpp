/*
 * Sorts a clean-up root into a category by searching its path and label for fixed keywords. The
 * path is first cut below the deepest base folder that holds it, then joined with the label,
 * lowercased and run against the rule table, where the first hit decides. The raw-value functions
 * turn a category into text and back, both resting on one switch. Nothing here keeps state between
 * calls.
 */
#include "cleanup/CleanupCategory.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "support/AsciiText.h"
#include "support/PathChecks.h"

namespace velmo::cleanup {

namespace {

// Both lists are compared with lowercased text, so an entry with a capital letter could not match.
struct Rule {
    std::initializer_list<std::string_view> keywords;
    CleanupCategory category;
    // Keywords that count only as a word of their own, not inside a longer one.
    std::initializer_list<std::string_view> words = {};
};

// Earlier rows win; within a row the keywords are tried left to right, then the words. "opera" is
// also the start of everyday words ("operations"), so it counts only standing alone.
const Rule kRules[] = {
    {{"/.trash"}, CleanupCategory::trash},
    {{"browser", "safari", "chrome", "chromium", "firefox", "edge", "brave", "vivaldi"},
     CleanupCategory::browserCaches,
     {"opera"}},
    {{"adobe", "capcut", "final cut", "davinci", "creative", "video"}, CleanupCategory::creativeCaches},
    {{"developer", "xcode", "simulator", "compiler", "project build", "gradle"},
     CleanupCategory::developerCaches},
    {{"package-manager", "homebrew", "npm", "pnpm", "pip", "mise", "nix"},
     CleanupCategory::packageManagerCaches},
    {{"temporary", "old log", "diagnostic"}, CleanupCategory::temporaryAndLogs},
};

// The part of the path below the deepest base that holds it, starting with its "/".
std::string pathBelowBases(const std::filesystem::path& url, const ClassificationBases& bases) {
    const std::string path = support::standardizedPath(url).string();
    // The Trash is tested before the other bases because it may lie inside one of them. With the
    // Trash at /home/u/.local/share/Trash, a path ending in Trash/files becomes "/.Trash/files";
    // cut at the home folder instead, it would read "/.local/share/Trash/files" and miss the
    // "/.trash" keyword.
    if (!bases.trash.empty()) {
        const std::string trash = support::standardizedPath(bases.trash).string();
        if (trash != "/" && (path == trash || support::isStrictlyBelow(path, trash)))
            return "/.Trash" + path.substr(trash.size());
    }
    std::size_t cut = 0;
    // Keeps the longest matching base, so the order of the calls does not matter. With /home/u (7
    // characters) and /home/u/.cache (14), the path /home/u/.cache/nix/x is cut at 14 and leaves
    // "/nix/x". A base of "/" is skipped, since cutting one character would take the leading
    // slash.
    auto cutBelow = [&](const std::filesystem::path& base) {
        if (base.empty()) return;
        const std::string b = support::standardizedPath(base).string();
        if (b == "/") return;
        if (path == b || support::isStrictlyBelow(path, b)) cut = std::max(cut, b.size());
    };
    cutBelow(bases.home);
    cutBelow(bases.temporary);
    for (const auto& folder : bases.userFolders) cutBelow(folder);
    // A path equal to a base leaves an empty text, so the label alone decides; with no matching
    // base the cut is 0 and the path stays whole.
    return path.substr(cut);
}

bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool containsWord(std::string_view text, std::string_view word) {
    // A rejected hit does not end the search: in "operations opera" the hit at 0 is followed by
    // "t", but the one at 11 has a space before it and the end of the text after it.
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !isWordCharacter(text[at - 1])) &&
            (end == text.size() || !isWordCharacter(text[end])))
            return true;
    }
    return false;
}

}  // namespace

std::string_view rawValue(CleanupCategory category) {
    // Without a default case, compilers can warn when a new enumerator has no text here.
    switch (category) {
        case CleanupCategory::applicationCaches:
            return "applicationCaches";
        case CleanupCategory::browserCaches:
            return "browserCaches";
        case CleanupCategory::creativeCaches:
            return "creativeCaches";
        case CleanupCategory::developerCaches:
            return "developerCaches";
        case CleanupCategory::packageManagerCaches:
            return "packageManagerCaches";
        case CleanupCategory::temporaryAndLogs:
            return "temporaryAndLogs";
        case CleanupCategory::trash:
            return "trash";
    }
    return "";
}

// Compares exactly, case included, and can find a category only if it is listed in
// allCleanupCategories.
std::optional<CleanupCategory> cleanupCategoryFromRawValue(std::string_view raw) {
    for (CleanupCategory category : allCleanupCategories)
        if (rawValue(category) == raw) return category;
    return std::nullopt;
}

CleanupCategory classify(const std::filesystem::path& url, std::string_view label,
                         const ClassificationBases& bases) {
    std::string text = pathBelowBases(url, bases);
    // The space keeps the end of the path and the start of the label from running together into
    // one word.
    text += ' ';
    text += label;
    text = support::asciiLowercased(std::move(text));
    // A row's words are tried before the next row's keywords: "/opera/video" gives browserCaches,
    // although "video" stands in the creative row.
    for (const Rule& rule : kRules) {
        for (std::string_view keyword : rule.keywords)
            if (text.find(keyword) != std::string::npos) return rule.category;
        for (std::string_view word : rule.words)
            if (containsWord(text, word)) return rule.category;
    }
    return CleanupCategory::applicationCaches;
}

}  // namespace velmo::cleanup
