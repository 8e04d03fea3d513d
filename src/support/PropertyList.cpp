#include "support/PropertyList.h"

#include "support/Utf8Validation.h"

#include <locale.h>
#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace velmo::support {

using platform::Data;
using platform::Date;
using platform::PropertyArray;
using platform::PropertyDictionary;
using platform::PropertyValue;

namespace {

struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

struct MallocDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

// libplist reads reals with atof, which follows the thread's locale; a program that adopted a
// locale with a decimal comma would read "0.5" as 0. The classic locale is used while coding.
class ClassicLocaleScope {
public:
    ClassicLocaleScope() {
        static const locale_t classic = ::newlocale(LC_ALL_MASK, "C", locale_t{});
        if (classic) previous_ = ::uselocale(classic);
    }
    ~ClassicLocaleScope() {
        if (previous_) ::uselocale(previous_);
    }
    ClassicLocaleScope(const ClassicLocaleScope&) = delete;
    ClassicLocaleScope& operator=(const ClassicLocaleScope&) = delete;

private:
    locale_t previous_{};
};

// ---------------------------------------------------------------------------------------------
// Text

// Valid UTF-8 (no overlong forms, surrogates or code points above U+10FFFF) without NUL, which
// the library would cut the text at.
bool isPropertyListText(std::string_view text) {
    return text.find('\0') == std::string_view::npos && isValidUtf8(text);
}

// ---------------------------------------------------------------------------------------------
// Dates: property lists count seconds from 2001-01-01 00:00:00 UTC.

constexpr std::int64_t kReferenceDateMicroseconds = 978307200LL * 1000000;
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;

static_assert(std::is_same_v<Date::duration, std::chrono::nanoseconds>);

// Microseconds since 1970, to the nearest, within the range that dates are kept in. Integer
// arithmetic only: chrono's rounding overflows at the ends of the nanosecond range.
std::int64_t microsecondsOf(Date date) {
    const std::int64_t nanoseconds = date.time_since_epoch().count();
    std::int64_t micros = nanoseconds / 1000;
    const std::int64_t rest = nanoseconds % 1000;
    if (rest >= 500) {
        ++micros;
    } else if (rest < -500) {
        --micros;
    }
    return std::clamp(micros, -kPropertyListDateLimit.count(), kPropertyListDateLimit.count());
}

std::int64_t floorToSecond(std::int64_t micros) {
    std::int64_t seconds = micros / kMicrosecondsPerSecond;
    if (micros % kMicrosecondsPerSecond < 0) --seconds;
    return seconds * kMicrosecondsPerSecond;
}

Date dateOf(std::int64_t micros) { return Date(std::chrono::microseconds(micros)); }

// Property lists count seconds from 2001-01-01 00:00:00 UTC.
double referenceSeconds(Date date, PropertyListFormat format) {
    const std::int64_t micros = microsecondsOf(date) - kReferenceDateMicroseconds;
    if (format == PropertyListFormat::xml)
        return static_cast<double>(floorToSecond(micros) / kMicrosecondsPerSecond);
    return static_cast<double>(micros) / 1e6;
}

std::optional<Date> dateFromReferenceSeconds(double seconds) {
    if (std::isnan(seconds)) return std::nullopt;
    const double limit = static_cast<double>(kPropertyListDateLimit.count());
    const double micros = seconds * 1e6;
    const double absolute = micros + static_cast<double>(kReferenceDateMicroseconds);
    if (absolute >= limit) return dateOf(kPropertyListDateLimit.count());
    if (absolute <= -limit) return dateOf(-kPropertyListDateLimit.count());
    const std::int64_t rounded = static_cast<std::int64_t>(std::llround(micros)) + kReferenceDateMicroseconds;
    return dateOf(std::clamp(rounded, -kPropertyListDateLimit.count(), kPropertyListDateLimit.count()));
}

// ---------------------------------------------------------------------------------------------
// libplist 2.2 reaches a date only as 32-bit seconds and a truncated microsecond part, and does not
// tell a 16-byte unsigned integer from a negative one. A binary document of the one object carries
// both exactly, and the library writes and reads that form losslessly.

void appendBigEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t readBigEndian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string binaryDocumentOf(plist_t node) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    if (!bytes) return {};
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    return out;
}

constexpr std::size_t kBinaryHeaderSize = 8;
constexpr unsigned char kBinaryDateMarker = 0x33;
constexpr unsigned char kBinary16ByteIntegerMarker = 0x14;

Node newDateNode(double seconds) {
    std::string document = "bplist00";
    document.push_back(static_cast<char>(kBinaryDateMarker));
    appendBigEndian(document, std::bit_cast<std::uint64_t>(seconds), 8);
    document.push_back(static_cast<char>(kBinaryHeaderSize));  // offset table: the object at byte 8
    document.append(6, '\0');                                  // trailer
    document.push_back(1);                                     // offset size
    document.push_back(1);                                     // reference size
    appendBigEndian(document, 1, 8);                           // objects
    appendBigEndian(document, 0, 8);                           // top object
    appendBigEndian(document, kBinaryHeaderSize + 9, 8);       // offset table position
    plist_t node = nullptr;
    plist_from_bin(document.data(), static_cast<std::uint32_t>(document.size()), &node);
    return Node(node);
}

std::optional<double> dateSecondsOf(plist_t node) {
    const std::string document = binaryDocumentOf(node);
    if (document.size() < kBinaryHeaderSize + 9 ||
        static_cast<unsigned char>(document[kBinaryHeaderSize]) != kBinaryDateMarker)
        return std::nullopt;
    return std::bit_cast<double>(readBigEndian(document, kBinaryHeaderSize + 1, 8));
}

bool isUnsigned128(plist_t node) {
    const std::string document = binaryDocumentOf(node);
    return document.size() > kBinaryHeaderSize &&
           static_cast<unsigned char>(document[kBinaryHeaderSize]) == kBinary16ByteIntegerMarker;
}

// ---------------------------------------------------------------------------------------------
// Encoding

Node toNode(const PropertyValue& value, std::size_t depth, PropertyListFormat format);

Node toContainerNode(const PropertyArray& array, std::size_t depth, PropertyListFormat format) {
    Node node(plist_new_array());
    for (const auto& item : array) {
        Node child = toNode(item, depth, format);
        if (!child) return nullptr;
        plist_array_append_item(node.get(), child.release());
    }
    return node;
}

Node toContainerNode(const PropertyDictionary& dictionary, std::size_t depth, PropertyListFormat format) {
    Node node(plist_new_dict());
    for (const auto& [key, item] : dictionary) {
        if (!isPropertyListText(key)) return nullptr;
        Node child = toNode(item, depth, format);
        if (!child) return nullptr;
        plist_dict_set_item(node.get(), key.c_str(), child.release());
    }
    return node;
}

Node toNode(const PropertyValue& value, std::size_t depth, PropertyListFormat format) {
    if (const auto* b = value.as<bool>()) return Node(plist_new_bool(*b ? 1 : 0));
    // Stored as the two's complement: libplist writes a 64-bit value as signed in both forms.
    if (const auto* i = value.as<std::int64_t>()) return Node(plist_new_uint(static_cast<std::uint64_t>(*i)));
    if (const auto* d = value.as<double>()) return Node(plist_new_real(*d));
    if (const auto* s = value.as<std::string>()) {
        if (!isPropertyListText(*s)) return nullptr;
        return Node(plist_new_string(s->c_str()));
    }
    if (const auto* data = value.as<Data>()) {
        static const char none = 0;
        const char* bytes = data->empty() ? &none : reinterpret_cast<const char*>(data->data());
        return Node(plist_new_data(bytes, data->size()));
    }
    if (const auto* date = value.as<Date>()) return newDateNode(referenceSeconds(*date, format));
    if (depth + 1 > kPropertyListMaxDepth) return nullptr;
    if (const auto* array = value.as<PropertyArray>()) return toContainerNode(*array, depth + 1, format);
    if (const auto* dictionary = value.as<PropertyDictionary>())
        return toContainerNode(*dictionary, depth + 1, format);
    return nullptr;
}

// A carriage return would reach other XML readers as a line feed; as a character reference it
// stays what it is, and libplist reads the reference back. Only string and key text can hold one.
std::string escapeCarriageReturns(std::string_view xml) {
    std::string out;
    out.reserve(xml.size());
    for (char c : xml) {
        if (c == '\r')
            out += "&#13;";
        else
            out.push_back(c);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Structure checks before the library parses. libplist 2.2 frees and converts trees recursively and
// expands shared objects of binary documents, so a deep or self-multiplying document exhausts the
// stack or memory. These walks follow the library's own parsers closely enough to bound what it
// will build; anything they do not understand is refused.

class XmlNestingCheck {
public:
    explicit XmlNestingCheck(std::string_view text) : s_(text) {}

    bool withinDepth(std::size_t maxDepth) {
        std::size_t depth = 0;
        while (true) {
            skipSpace();
            if (pos_ >= s_.size()) return true;
            if (s_[pos_] != '<') return false;
            if (++pos_ >= s_.size()) return false;
            if (s_[pos_] == '?') {
                if (!findString("?>", true)) return false;
                pos_ += 2;
                continue;
            }
            if (s_[pos_] == '!') {
                if (!skipDeclaration()) return false;
                continue;
            }
            const std::size_t start = pos_;
            if (!findAny(" \r\n\t<>", false)) return false;
            std::string_view name = s_.substr(start, pos_ - start);
            if (s_[pos_] != '>' && (!findAny("<>", true) || s_[pos_] != '>')) return false;
            const bool empty = s_[pos_ - 1] == '/';
            if (empty && pos_ - start - 1 < name.size()) name = name.substr(0, pos_ - start - 1);
            ++pos_;
            if (name == "plist" || name == "/plist") continue;
            if (name == "array" || name == "dict") {
                if (!empty && ++depth > maxDepth) return false;
                continue;
            }
            if (name == "/array" || name == "/dict") {
                if (depth > 0) --depth;
                continue;
            }
            if (!isLeaf(name)) return false;
            if (!empty && !skipLeafContent(name)) return false;
        }
    }

private:
    static bool isLeaf(std::string_view name) {
        static constexpr std::string_view leaves[] = {"key",  "string", "integer", "real",
                                                      "true", "false",  "data",    "date"};
        return std::find(std::begin(leaves), std::end(leaves), name) != std::end(leaves);
    }

    void skipSpace() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
            ++pos_;
    }

    // Moves to the next occurrence of needle; with quotes, a double-quoted stretch is passed over.
    bool findString(std::string_view needle, bool skipQuotes) {
        while (pos_ + needle.size() <= s_.size()) {
            if (s_.compare(pos_, needle.size(), needle) == 0) return true;
            if (skipQuotes && s_[pos_] == '"') {
                const auto close = s_.find('"', pos_ + 1);
                if (close == std::string_view::npos) return false;
                pos_ = close;
            }
            ++pos_;
        }
        return false;
    }

    // Moves to the next of the given characters.
    bool findAny(std::string_view characters, bool skipQuotes) {
        while (pos_ < s_.size()) {
            if (skipQuotes && s_[pos_] == '"') {
                const auto close = s_.find('"', pos_ + 1);
                if (close == std::string_view::npos) return false;
                pos_ = close;
            }
            if (characters.find(s_[pos_]) != std::string_view::npos) return true;
            ++pos_;
        }
        return false;
    }

    bool startsWith(std::string_view prefix) const { return s_.substr(pos_).starts_with(prefix); }

    // At "!" after "<": a comment or a document type declaration.
    bool skipDeclaration() {
        if (startsWith("!--")) {
            pos_ += 3;
            if (!findString("-->", false)) return false;
            pos_ += 3;
            return true;
        }
        if (!startsWith("!DOCTYPE")) return false;
        pos_ += 8;
        while (true) {
            if (!findAny(" \t\r\n[>", true)) return false;
            if (s_[pos_] == '[') {
                if (!findString("]>", true)) return false;
                pos_ += 2;
                return true;
            }
            if (s_[pos_] == '>') {
                ++pos_;
                return true;
            }
            skipSpace();
        }
    }

    // The text of a leaf element up to and including its closing tag; comments and CDATA sections
    // may interrupt the text.
    bool skipLeafContent(std::string_view name) {
        while (true) {
            if (!findAny("<", false)) return false;
            if (++pos_ >= s_.size()) return false;
            if (s_[pos_] == '/') break;
            if (s_[pos_] != '!') return false;
            if (++pos_ + 1 >= s_.size()) return false;
            if (s_[pos_] == '-' && s_[pos_ + 1] == '-') {
                pos_ += 2;
                if (!findString("-->", false)) return false;
                pos_ += 3;
                continue;
            }
            if (s_[pos_] != '[' || ++pos_ + 8 >= s_.size() || !startsWith("CDATA[")) return false;
            pos_ += 6;
            if (!findString("]]>", false)) return false;
            pos_ += 3;
        }
        ++pos_;
        if (pos_ + name.size() >= s_.size() || s_.compare(pos_, name.size(), name) != 0) return false;
        pos_ += name.size();
        skipSpace();
        if (pos_ >= s_.size() || s_[pos_] != '>') return false;
        ++pos_;
        return true;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

class BinaryStructureCheck {
public:
    explicit BinaryStructureCheck(std::string_view document) : doc_(document) {}

    // Also refuses more than maxBytes of strings, data and keys once shared objects are expanded.
    bool within(std::size_t maxDepth, std::uint64_t maxValues,
                std::uint64_t maxBytes = kPropertyListMaxExpandedBytes) {
        if (doc_.size() < kBinaryHeaderSize + kTrailerSize) return false;
        const std::size_t trailer = doc_.size() - kTrailerSize;
        offsetSize_ = static_cast<unsigned char>(doc_[trailer + 6]);
        referenceSize_ = static_cast<unsigned char>(doc_[trailer + 7]);
        objectCount_ = readBigEndian(doc_, trailer + 8, 8);
        const std::uint64_t top = readBigEndian(doc_, trailer + 16, 8);
        tableOffset_ = readBigEndian(doc_, trailer + 24, 8);
        if (objectCount_ == 0 || offsetSize_ == 0 || referenceSize_ == 0 || top >= objectCount_) return false;
        if (tableOffset_ < kBinaryHeaderSize || tableOffset_ >= trailer) return false;
        if (objectCount_ > (trailer - tableOffset_) / offsetSize_) return false;
        maxValues_ = maxValues;
        maxBytes_ = maxBytes;
        return walk(top, maxDepth);
    }

private:
    static constexpr std::size_t kTrailerSize = 32;

    struct Object {
        bool valid = false;
        bool container = false;
        bool dictionary = false;
        unsigned type = 0;
        std::uint64_t size = 0;       // elements, characters or bytes, by type
        std::uint64_t payloadAt = 0;  // after the marker and size
        std::uint64_t referencesAt = 0;
        std::uint64_t referenceCount = 0;
    };

    // libplist's reading of an n-byte big-endian unsigned integer: above 8 bytes the last 8 count.
    std::uint64_t readUnsigned(std::uint64_t at, std::uint64_t count) const {
        if (count > 8) {
            at += count - 8;
            count = 8;
        }
        return readBigEndian(doc_, at, count);
    }

    Object object(std::uint64_t index) const {
        Object result;
        if (index >= objectCount_) return result;
        std::uint64_t at = readUnsigned(tableOffset_ + index * offsetSize_, offsetSize_);
        if (at >= tableOffset_) return result;
        const auto marker = static_cast<unsigned char>(doc_[at++]);
        const unsigned type = marker & 0xF0;
        std::uint64_t size = marker & 0x0F;
        const bool sized =
            type == 0x40 || type == 0x50 || type == 0x60 || type == 0xA0 || type == 0xC0 || type == 0xD0;
        if (sized && size == 0x0F) {
            const auto sizeMarker = static_cast<unsigned char>(doc_[at++]);
            if ((sizeMarker & 0xF0) != 0x10) return result;
            const std::uint64_t sizeBytes = std::uint64_t{1} << (sizeMarker & 0x0F);
            if (at + sizeBytes > tableOffset_) return result;
            size = readUnsigned(at, sizeBytes);
            at += sizeBytes;
        }
        result.type = type;
        result.size = size;
        result.payloadAt = at;
        if (type == 0xA0 || type == 0xC0 || type == 0xD0) {
            // Every reference must lie before the offset table.
            if (size > tableOffset_ - at) return result;
            const std::uint64_t count = type == 0xD0 ? 2 * size : size;
            if (count > (tableOffset_ - at) / referenceSize_) return result;
            result.container = true;
            result.dictionary = type == 0xD0;
            result.referencesAt = at;
            result.referenceCount = count;
        }
        result.valid = true;
        return result;
    }

    // Dictionary keys must be strings. A UTF-16 key holding U+0000 makes libplist 2.2 stop on an
    // assertion when the key is read, so it is refused here.
    bool isUsableKey(const Object& key) const {
        if (key.type == 0x50) return true;
        if (key.type != 0x60 || key.size > (tableOffset_ - key.payloadAt) / 2) return false;
        for (std::uint64_t i = 0; i < key.size; ++i) {
            if (readBigEndian(doc_, key.payloadAt + 2 * i, 2) == 0) return false;
        }
        return true;
    }

    // The bytes a string, data or key object holds once decoded: a UTF-16 code unit takes up to
    // three bytes of UTF-8.
    static std::uint64_t textBytes(const Object& object) {
        if (object.type == 0x40 || object.type == 0x50) return object.size;
        constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max() / 3;
        if (object.type == 0x60) return std::min(object.size, kMost) * 3;
        return 0;
    }

    struct Summary {
        bool open = true;  // on the current path
        std::size_t height = 0;
        std::uint64_t values = 0;
        std::uint64_t bytes = 0;
    };

    struct Frame {
        std::uint64_t index;
        Object object;
        std::uint64_t next = 0;
        std::size_t childHeight = 0;
        std::uint64_t values = 1;
        std::uint64_t bytes = 0;

        // Adds what a child expands to; false once past either budget. Both totals stay below their
        // budgets before each addition, so the sums cannot wrap.
        bool add(std::uint64_t childValues, std::uint64_t childBytes, const BinaryStructureCheck& check) {
            values += childValues;
            if (childBytes > check.maxBytes_ - bytes) return false;
            bytes += childBytes;
            return values <= check.maxValues_;
        }
    };

    // Depth-first over the container objects with an explicit stack: a container may be reached
    // again through another reference (its expansion counts again) but never from inside itself.
    bool walk(std::uint64_t top, std::size_t maxDepth) {
        const Object root = object(top);
        if (!root.valid) return false;
        if (!root.container) return textBytes(root) <= maxBytes_;
        std::unordered_map<std::uint64_t, Summary> seen;
        std::vector<Frame> path;
        path.push_back({top, root});
        seen[top] = {};
        while (!path.empty()) {
            Frame& frame = path.back();
            if (frame.next == frame.object.referenceCount) {
                const Summary done{false, frame.childHeight + 1, frame.values, frame.bytes};
                seen[frame.index] = done;
                path.pop_back();
                if (path.empty()) return true;
                Frame& parent = path.back();
                parent.childHeight = std::max(parent.childHeight, done.height);
                if (!parent.add(done.values, done.bytes, *this)) return false;
                continue;
            }
            const bool isKey = frame.object.dictionary && frame.next < frame.object.referenceCount / 2;
            const std::uint64_t child =
                readUnsigned(frame.object.referencesAt + frame.next * referenceSize_, referenceSize_);
            ++frame.next;
            const Object childObject = object(child);
            if (!childObject.valid || (isKey && !isUsableKey(childObject))) return false;
            if (!childObject.container) {
                if (!frame.add(1, textBytes(childObject), *this)) return false;
                continue;
            }
            if (auto it = seen.find(child); it != seen.end()) {
                if (it->second.open) return false;
                frame.childHeight = std::max(frame.childHeight, it->second.height);
                if (!frame.add(it->second.values, it->second.bytes, *this)) return false;
                continue;
            }
            if (path.size() >= maxDepth) return false;
            seen[child] = {};
            path.push_back({child, childObject});
        }
        return true;
    }

    std::string_view doc_;
    std::uint64_t offsetSize_ = 0;
    std::uint64_t referenceSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::uint64_t maxValues_ = 0;
    std::uint64_t maxBytes_ = 0;
};

// A binary document may share objects, so its values can outnumber its bytes; beyond this many
// (about a hundred megabytes of nodes) it is treated as an attack rather than data.
constexpr std::uint64_t kMaxBinaryValues = std::uint64_t{1} << 20;

// ---------------------------------------------------------------------------------------------
// Decoding

std::optional<PropertyValue> fromNode(plist_t node, std::size_t depth);

std::optional<PropertyValue> fromArrayNode(plist_t node, std::size_t depth) {
    PropertyArray out;
    plist_array_iter rawIterator = nullptr;
    plist_array_new_iter(node, &rawIterator);
    std::unique_ptr<void, MallocDeleter> iterator(rawIterator);
    while (true) {
        plist_t item = nullptr;
        plist_array_next_item(node, iterator.get(), &item);
        if (!item) break;
        auto value = fromNode(item, depth);
        if (!value) return std::nullopt;
        out.push_back(std::move(*value));
    }
    return PropertyValue(std::move(out));
}

std::optional<PropertyValue> fromDictionaryNode(plist_t node, std::size_t depth) {
    PropertyDictionary out;
    plist_dict_iter rawIterator = nullptr;
    plist_dict_new_iter(node, &rawIterator);
    std::unique_ptr<void, MallocDeleter> iterator(rawIterator);
    while (true) {
        char* rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator.get(), &rawKey, &item);
        std::unique_ptr<char, MallocDeleter> key(rawKey);
        if (!item) break;
        if (!key || !isPropertyListText(key.get())) return std::nullopt;
        auto value = fromNode(item, depth);
        if (!value) return std::nullopt;
        out.insert_or_assign(std::string(key.get()), std::move(*value));
    }
    return PropertyValue(std::move(out));
}

std::optional<PropertyValue> fromNode(plist_t node, std::size_t depth) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return PropertyValue(value != 0);
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
                isUnsigned128(node))
                return PropertyValue(static_cast<double>(value));
            return PropertyValue(static_cast<std::int64_t>(value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return PropertyValue(value);
        }
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            if (!text) return std::nullopt;
            std::string value(text, length);
            if (!isPropertyListText(value)) return std::nullopt;
            return PropertyValue(std::move(value));
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            Data value;
            if (bytes && length > 0) value.assign(bytes, bytes + length);
            return PropertyValue(std::move(value));
        }
        case PLIST_DATE: {
            const auto seconds = dateSecondsOf(node);
            if (!seconds) return std::nullopt;
            const auto date = dateFromReferenceSeconds(*seconds);
            if (!date) return std::nullopt;
            return PropertyValue(*date);
        }
        case PLIST_ARRAY:
            if (depth + 1 > kPropertyListMaxDepth) return std::nullopt;
            return fromArrayNode(node, depth + 1);
        case PLIST_DICT:
            if (depth + 1 > kPropertyListMaxDepth) return std::nullopt;
            return fromDictionaryNode(node, depth + 1);
        default:
            // Keyed-archive references and anything else a defaults value cannot hold.
            return std::nullopt;
    }
}

}  // namespace

Date storedDate(Date date, PropertyListFormat format) {
    const std::int64_t micros = microsecondsOf(date);
    if (format == PropertyListFormat::binary) return dateOf(micros);
    return dateOf(floorToSecond(micros));
}

std::optional<std::string> encodePropertyList(const PropertyValue& value, PropertyListFormat format) {
    ClassicLocaleScope locale;
    Node root = toNode(value, 0, format);
    if (!root) return std::nullopt;
    if (format == PropertyListFormat::xml) {
        char* bytes = nullptr;
        std::uint32_t length = 0;
        plist_to_xml(root.get(), &bytes, &length);
        if (!bytes) return std::nullopt;
        std::string out = escapeCarriageReturns(std::string_view(bytes, length));
        plist_to_xml_free(bytes);
        return out;
    }
    std::string out = binaryDocumentOf(root.get());
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<PropertyValue> decodePropertyList(std::string_view bytes) {
    if (bytes.size() < 8 || bytes.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    const bool binary = bytes.starts_with("bplist00");
    if (binary ? !BinaryStructureCheck(bytes).within(kPropertyListMaxDepth, kMaxBinaryValues,
                                                     kPropertyListMaxExpandedBytes)
               : !XmlNestingCheck(bytes).withinDepth(kPropertyListMaxDepth))
        return std::nullopt;
    // A terminated copy: the library scans some text with C string functions.
    const std::string document(bytes);
    ClassicLocaleScope locale;
    plist_t raw = nullptr;
    plist_from_memory(document.c_str(), static_cast<std::uint32_t>(document.size()), &raw);
    Node root(raw);
    if (!root) return std::nullopt;
    return fromNode(root.get(), 0);
}

bool isMalformedPropertyList(std::string_view bytes) {
    if (bytes.size() < 8) return true;
    if (bytes.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
    const bool binary = bytes.starts_with("bplist00");
    const auto structureWithin = [&](std::size_t depth, std::uint64_t values, std::uint64_t expandedBytes) {
        return binary ? BinaryStructureCheck(bytes).within(depth, values, expandedBytes)
                      : XmlNestingCheck(bytes).withinDepth(depth);
    };
    if (!structureWithin(kPropertyListMaxDepth, kMaxBinaryValues, kPropertyListMaxExpandedBytes)) {
        // Refused without any limit: a structure the library would not read either. Refused only
        // within the limits: too deep or too large to judge safely.
        constexpr auto kUnlimited = std::numeric_limits<std::uint64_t>::max();
        return !structureWithin(std::numeric_limits<std::size_t>::max(), kUnlimited, kUnlimited);
    }
    const std::string document(bytes);
    ClassicLocaleScope locale;
    plist_t raw = nullptr;
    plist_from_memory(document.c_str(), static_cast<std::uint32_t>(document.size()), &raw);
    Node root(raw);
    return !root;
}

std::optional<PropertyValue> decodePropertyList(const Data& bytes) {
    return decodePropertyList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace velmo::support
