/*
 * Turns the host's command line into an invocation in two passes. The first sorts the arguments
 * into options and raw items; the second resolves the items, and has to wait because --kind may
 * follow them and decides what they mean. Bad input is thrown as BadInvocation from whichever step
 * finds it, and the public function turns that into the string alternative of its result.
 */
#include "finder_extension/FinderExtensionInvocation.h"

#include <cctype>

#include "support/PathChecks.h"
#include "support/Url.h"

namespace velmo {

namespace {

using Path = FinderExtensionInvocation::Path;

// Thrown and caught within this file only; other exceptions, such as a failed allocation, pass
// through to the caller.
struct BadInvocation {
    std::string message;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A local file URI's path: no host other than "localhost", no query, no fragment.
Path pathOfFileUri(const std::string& text) {
    const auto url = support::Url::parse(text);
    // A "?" or "#" that belongs to a file name has to arrive percent-encoded. Written plainly it
    // starts a query or fragment, and the path before it would name a different file.
    if (!url || !url->scheme() || !equalsIgnoringCase(*url->scheme(), "file") || url->query() ||
        url->fragment())
        throw BadInvocation{"not a file URI: " + text};
    if (url->host() && !url->host()->empty() && !equalsIgnoringCase(*url->host(), "localhost"))
        throw BadInvocation{"not a file of this machine: " + text};
    // Checked after decoding, because "%00" becomes a NUL byte only here, and system calls would
    // end the path at it.
    const std::string path = url->decodedPath();
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        throw BadInvocation{"not a file URI: " + text};
    return path;
}

Path resolveItem(const std::string& text, const Path& workingFolder) {
    if (text.empty()) throw BadInvocation{"an empty item"};
    // A relative path that begins like a URI is written "./file:…".
    if (equalsIgnoringCase(std::string_view(text).substr(0, 5), "file:")) return support::standardizedPath(pathOfFileUri(text));
    Path path(text);
    if (path.is_relative()) {
        // The working folder matters only for relative items; absolute paths and file URIs resolve
        // even when it is empty.
        if (workingFolder.empty() || workingFolder.is_relative())
            throw BadInvocation{"no working folder for the relative item " + text};
        path = workingFolder / path;
    }
    return support::standardizedPath(path);
}

std::optional<platform::FinderMenuKind> kindNamed(const std::string& name) {
    using Kind = platform::FinderMenuKind;
    if (name == "items") return Kind::contextualMenuForItems;
    if (name == "container") return Kind::contextualMenuForContainer;
    if (name == "sidebar") return Kind::contextualMenuForSidebar;
    return std::nullopt;
}

FinderExtensionInvocation parse(const std::vector<std::string>& arguments, const Path& workingFolder) {
    FinderExtensionInvocation invocation;
    bool kindGiven = false;
    std::optional<std::string> target;
    std::vector<std::string> items;
    bool optionsEnded = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Options and items may be mixed until "--" is seen. A lone "-" counts as an option here
        // and is refused as unknown, while an empty argument becomes an item that resolveItem
        // refuses later.
        if (optionsEnded || !argument.starts_with("-")) {
            items.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Moves i on, so the loop does not see the value again as an item. The next argument is
        // taken whatever it looks like: "--target --list" names a folder called "--list". The
        // reference stays good because it points into the arguments, not at i.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) throw BadInvocation{argument + " needs a value"};
            return arguments[++i];
        };
        if (argument == "--kind") {
            if (kindGiven) throw BadInvocation{"--kind given twice"};
            const auto& name = value();
            const auto kind = kindNamed(name);
            if (!kind) throw BadInvocation{"unknown kind: " + name};
            invocation.kind = *kind;
            kindGiven = true;
        } else if (argument == "--target") {
            if (target) throw BadInvocation{"--target given twice"};
            target = value();
        } else if (argument == "--list" || argument == "--action") {
            // Mode leaves popup as soon as either option is accepted, so this one test refuses a
            // repeated --list, a repeated --action and the two together.
            if (invocation.mode != FinderExtensionInvocation::Mode::popup)
                throw BadInvocation{"--list and --action exclude each other and come once"};
            if (argument == "--list") {
                invocation.mode = FinderExtensionInvocation::Mode::list;
                continue;
            }
            const auto& name = value();
            const auto action = contextActionFromRawValue(name);
            if (!action) throw BadInvocation{"unknown action: " + name};
            invocation.mode = FinderExtensionInvocation::Mode::action;
            invocation.action = action;
        } else {
            throw BadInvocation{"unknown option: " + argument + " (put \"--\" before items beginning with \"-\")"};
        }
    }

    if (invocation.kind == platform::FinderMenuKind::contextualMenuForItems) {
        if (items.empty()) throw BadInvocation{"no items"};
        for (const auto& item : items) invocation.selection.push_back(resolveItem(item, workingFolder));
        // Without --target, the items "/tmp/a.txt" and "/var/b.txt" give the target "/tmp": the
        // first item decides, even when the others lie elsewhere.
        invocation.target = target ? resolveItem(*target, workingFolder)
                                   : support::standardizedPath(invocation.selection.front().parent_path());
    } else {
        if (target) throw BadInvocation{"--target belongs to --kind items; name the folder as the item"};
        if (items.size() != 1) throw BadInvocation{"container and sidebar menus take exactly one folder"};
        invocation.target = resolveItem(items.front(), workingFolder);
    }
    return invocation;
}

}  // namespace

std::variant<FinderExtensionInvocation, std::string> parseFinderExtensionInvocation(
    const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder) {
    try {
        return parse(arguments, workingFolder);
    } catch (const BadInvocation& bad) {
        return bad.message;
    }
}

}  // namespace velmo
