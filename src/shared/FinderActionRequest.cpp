/*
 * Turns a request into a property dictionary and back. Encoding writes the form that decode
 * accepts, and decode checks the type of each value it uses, giving nothing as soon as one does
 * not fit.
 */
#include "shared/FinderActionRequest.h"

#include "support/Uuid.h"

namespace velmo {

std::string FinderActionRequest::newIdentity() { return support::Uuid::random().text(); }

platform::PropertyValue FinderActionRequest::encoded() const {
    platform::PropertyArray pathValues(paths.begin(), paths.end());
    platform::PropertyDictionary record{{"id", id}, {"action", action}, {"paths", std::move(pathValues)}};
    // The key is left out for a missing folder, so a request without one stays distinct from one
    // with an empty path.
    if (folderPath) record.emplace("folderPath", *folderPath);
    return record;
}

std::optional<FinderActionRequest> FinderActionRequest::decode(const platform::PropertyValue& value) {
    const auto* record = value.as<platform::PropertyDictionary>();
    if (!record) return std::nullopt;
    // Gives null both for a missing key and for a value that is not text.
    const auto text = [record](const char* key) -> const std::string* {
        const auto it = record->find(key);
        return it == record->end() ? nullptr : it->second.as<std::string>();
    };
    const std::string* id = text("id");
    const std::string* action = text("action");
    const auto pathsIt = record->find("paths");
    if (!id || !action || pathsIt == record->end()) return std::nullopt;
    const auto* pathValues = pathsIt->second.as<platform::PropertyArray>();
    if (!pathValues) return std::nullopt;

    FinderActionRequest request{*id, *action, std::nullopt, {}};
    // Tested by key first, because text() alone could not tell an absent folder, which is allowed,
    // from one of the wrong type.
    if (record->contains("folderPath")) {
        const std::string* folder = text("folderPath");
        if (!folder) return std::nullopt;
        request.folderPath = *folder;
    }
    request.paths.reserve(pathValues->size());
    for (const auto& path : *pathValues) {
        const auto* pathText = path.as<std::string>();
        // One path that is not text rejects the whole request, so no shortened selection gets
        // through; an empty array is accepted.
        if (!pathText) return std::nullopt;
        request.paths.push_back(*pathText);
    }
    return request;
}

}  // namespace velmo
