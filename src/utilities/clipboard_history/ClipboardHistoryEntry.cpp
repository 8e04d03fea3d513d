/*
 * Turns the clipboard history list into compact JSON text and back. Encoding builds a document and
 * dumps it, while decoding feeds parser events to a small state machine that fills one entry at a
 * time and appends it when its object closes. A handler that returns false stops the parse, so one
 * malformed entry rejects the whole list rather than being dropped. Entries that are merely too
 * old or over the limit are left out without failing.
 */
#include "utilities/clipboard_history/ClipboardHistoryEntry.h"

#include <nlohmann/json.hpp>

namespace velmo {

namespace {

// Decodes straight from the parser's events into entries: the history is read on every start and
// after a locked keyring opens, and building a document tree first costs a third more.
class EntryListReader {
public:
    using json = nlohmann::json;

    EntryListReader(std::size_t limit, double oldest) : limit_(limit), oldest_(oldest) {}

    std::vector<ClipboardHistoryEntry> entries;
    bool complete = false;

    // A null or boolean is accepted only under an unknown key or inside a skipped value. A known
    // field holding null fails the parse.
    bool null() { return skippedScalar(); }
    bool boolean(bool) { return skippedScalar(); }
    // Whole numbers arrive as integer events, so all three number callbacks lead to the same check
    // and createdAt may be written with or without a fraction.
    bool number_integer(json::number_integer_t value) { return number(static_cast<double>(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return number(static_cast<double>(value)); }
    bool number_float(json::number_float_t value, const json::string_t&) { return number(value); }
    bool binary(json::binary_t&) { return false; }

    bool string(json::string_t& text) {
        if (skipDepth_ > 0) return true;
        if (place_ == Place::paths) {
            entry_.filePaths.push_back(std::move(text));
            return true;
        }
        if (place_ != Place::entry) return false;
        switch (key_) {
            case Key::id: {
                const auto id = support::Uuid::parse(text);
                if (!id) return false;
                entry_.id = *id;
                return seen(Key::id);
            }
            case Key::kind: {
                const auto kind = clipboardHistoryKind(text);
                if (!kind) return false;
                entry_.kind = *kind;
                return seen(Key::kind);
            }
            case Key::value:
                entry_.value = std::move(text);
                return seen(Key::value);
            case Key::other: return true;
            default: return false;
        }
    }

    bool start_object(std::size_t) {
        // An unknown key may hold nested data. For {"x": {"a": [1]}} the depth goes 1, 2, 1, 0,
        // and every event in between is ignored.
        if (skipDepth_ > 0 || (place_ == Place::entry && key_ == Key::other)) {
            ++skipDepth_;
            return true;
        }
        if (place_ != Place::list) return false;
        place_ = Place::entry;
        // The zero id only fills the field until the real one is read; an object without an id is
        // refused when it closes.
        entry_ = ClipboardHistoryEntry{support::Uuid::parse("00000000-0000-0000-0000-000000000000").value(), {}, {},
                                       {}, {}};
        seenKeys_ = 0;
        return true;
    }

    bool key(json::string_t& name) {
        if (skipDepth_ > 0) return true;
        if (name == "id")
            key_ = Key::id;
        else if (name == "createdAt")
            key_ = Key::createdAt;
        else if (name == "kind")
            key_ = Key::kind;
        else if (name == "value")
            key_ = Key::value;
        else if (name == "filePaths")
            key_ = Key::filePaths;
        else
            key_ = Key::other;
        return true;
    }

    bool end_object() {
        if (skipDepth_ > 0) {
            --skipDepth_;
            return true;
        }
        if (place_ != Place::entry || seenKeys_ != kAllKeys) return false;
        // The limit counts kept entries, so with a limit of 2 the first two that are recent enough
        // stay. Later ones are still parsed and checked.
        if (entries.size() < limit_ && entry_.createdAt.secondsSinceReferenceDate >= oldest_)
            entries.push_back(std::move(entry_));
        place_ = Place::list;
        return true;
    }

    bool start_array(std::size_t) {
        if (skipDepth_ > 0 || (place_ == Place::entry && key_ == Key::other)) {
            ++skipDepth_;
            return true;
        }
        if (place_ == Place::start) {
            place_ = Place::list;
            return true;
        }
        if (place_ != Place::entry || key_ != Key::filePaths) return false;
        // If the key is repeated, the last array replaces the earlier paths instead of adding to
        // them.
        entry_.filePaths.clear();
        place_ = Place::paths;
        return true;
    }

    bool end_array() {
        if (skipDepth_ > 0) {
            --skipDepth_;
            return true;
        }
        if (place_ == Place::paths) {
            place_ = Place::entry;
            return seen(Key::filePaths);
        }
        if (place_ != Place::list) return false;
        place_ = Place::done;
        complete = true;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Place { start, list, entry, paths, done };
    enum class Key { id, createdAt, kind, value, filePaths, other };
    // One bit for each of the five keys before other, bits 0 to 4. A new required key must go
    // before other and widen this mask.
    static constexpr unsigned kAllKeys = 0x1F;

    bool seen(Key key) {
        seenKeys_ |= 1u << static_cast<unsigned>(key);
        return true;
    }
    bool skippedScalar() { return skipDepth_ > 0 || (place_ == Place::entry && key_ == Key::other); }
    bool number(double value) {
        if (skipDepth_ > 0) return true;
        if (place_ != Place::entry) return false;
        if (key_ == Key::other) return true;
        if (key_ != Key::createdAt) return false;
        entry_.createdAt = support::ReferenceDate{value};
        return seen(Key::createdAt);
    }

    std::size_t limit_;
    double oldest_;
    Place place_ = Place::start;
    Key key_ = Key::other;
    int skipDepth_ = 0;
    unsigned seenKeys_ = 0;
    ClipboardHistoryEntry entry_;
};

}  // namespace

std::string encodeClipboardHistory(const std::vector<ClipboardHistoryEntry>& entries) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : entries) {
        // All five fields are written even when empty, because the decoder refuses an entry that
        // lacks one.
        list.push_back({{"id", entry.id.text()},
                        {"createdAt", entry.createdAt.secondsSinceReferenceDate},
                        {"kind", std::string(rawValue(entry.kind))},
                        {"value", entry.value},
                        {"filePaths", entry.filePaths}});
    }
    // Texts come from other programs: a broken UTF-8 sequence is replaced rather than losing the list.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Returns nothing for text that is not a valid list, but an empty vector for "[]" or when every
// entry is older than oldestCreatedAt, so callers can tell unreadable from empty. An entry created
// exactly at that time is kept.
std::optional<std::vector<ClipboardHistoryEntry>> decodeClipboardHistory(std::string_view json, std::size_t limit,
                                                                         double oldestCreatedAt) {
    EntryListReader reader(limit, oldestCreatedAt);
    if (!nlohmann::json::sax_parse(json.begin(), json.end(), &reader) || !reader.complete) return std::nullopt;
    // The explicit move is needed because a member of a local object would otherwise be copied on
    // return.
    return std::move(reader.entries);
}

}  // namespace velmo
