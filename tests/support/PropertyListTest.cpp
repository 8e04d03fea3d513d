/*
 * Runs the property list encoder and decoder against each other, and the decoder against XML and
 * binary documents assembled by hand. The helpers in the unnamed namespace build those documents
 * byte by byte and do not check them, so the tests can also make broken, cyclic or very deep ones.
 * Round trips show that values survive, while fixed expected texts and values keep the two sides
 * from being wrong in the same way. The later tests cover the limits on depth and expanded size,
 * and then random damage.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "support/PropertyList.h"

using namespace velmo::platform;
using velmo::support::decodePropertyList;
using velmo::support::encodePropertyList;
using velmo::support::kPropertyListMaxDepth;
using velmo::support::kPropertyListMaxExpandedBytes;
using velmo::support::PropertyListFormat;

namespace {

// The two parts are added, so a time before 1970 takes a negative second and a positive fraction:
// dateAt(-1, 999999) is one microsecond before 1970.
Date dateAt(std::int64_t secondsSince1970, std::int64_t microseconds = 0) {
    return Date(std::chrono::seconds(secondsSince1970) + std::chrono::microseconds(microseconds));
}

// Rounds toward the earlier time on both sides of 1970. One microsecond before 1970 becomes -1
// second, where a truncating cast would give 0.
Date floorToSecond(Date date) { return std::chrono::floor<std::chrono::seconds>(date); }

const Date kSample = dateAt(1715000000, 123456);

// Every type and the edges of each, nested in arrays and dictionaries.
PropertyDictionary everyType() {
    // The reals include a whole one, which must not come back as an integer, and 5e-324, the
    // smallest positive double. The markup text holds characters that XML would change or misread
    // if they were written raw. NaN is left out because it never equals itself, which would break
    // the comparison of the whole dictionary; it has its own test.
    return {
        {"true", true},
        {"false", false},
        {"zero", 0},
        {"negative", -5},
        {"int64Min", std::numeric_limits<std::int64_t>::min()},
        {"int64Max", std::numeric_limits<std::int64_t>::max()},
        {"uint32Max", std::int64_t{4294967295}},
        {"real", 0.1},
        {"realWhole", 5.0},
        {"realTiny", 5e-324},
        {"realHuge", -1.5e300},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"minusInfinity", -std::numeric_limits<double>::infinity()},
        {"emptyText", ""},
        {"text", "Velmo \xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"markup", "a<b>&c ]]> \"'\r\n\ttab  "},
        {"emptyData", Data{}},
        {"data", Data{0, 1, 2, 0x7F, 0x80, 0xFF}},
        {"date", dateAt(1715000000, 123456)},
        {"dateBefore2001", dateAt(978307200 - 1, 250000)},
        {"dateBefore1970", dateAt(-86400 * 365 * 40, 999999)},
        {"dateAfter2069", dateAt(4102444800 + 17, 1)},  // 2100: past 32-bit seconds from 2001
        {"emptyArray", PropertyArray{}},
        {"emptyDictionary", PropertyDictionary{}},
        {"", "empty key"},
        {"nested", PropertyArray{1, "two", PropertyDictionary{{"three", PropertyArray{3.5, Data{3}, false}}},
                                 PropertyArray{PropertyArray{}}}},
    };
}

// The same with dates rounded down to the second, as the XML form keeps them.
PropertyValue withWholeSecondDates(const PropertyValue& value) {
    if (const auto* date = value.as<Date>()) return floorToSecond(*date);
    // Containers are rebuilt item by item, since a date may sit at any depth. Other values are
    // returned as they are.
    if (const auto* array = value.as<PropertyArray>()) {
        PropertyArray out;
        for (const auto& item : *array) out.push_back(withWholeSecondDates(item));
        return out;
    }
    if (const auto* dictionary = value.as<PropertyDictionary>()) {
        PropertyDictionary out;
        for (const auto& [key, item] : *dictionary) out.emplace(key, withWholeSecondDates(item));
        return out;
    }
    return value;
}

// The depth counts the arrays themselves, including the empty innermost one: 1 gives a single
// empty array, 3 gives an array in an array in an array.
PropertyValue nestedArrays(std::size_t depth) {
    PropertyValue value = PropertyArray{};
    for (std::size_t i = 1; i < depth; ++i) value = PropertyArray{std::move(value)};
    return value;
}

// The body goes in unescaped and unchecked, so callers can pass unclosed tags, unknown elements or
// bytes that are not UTF-8.
std::string xmlDocument(std::string_view body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
           "1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n" +
           std::string(body) + "\n</plist>\n";
}

std::string repeat(std::string_view part, std::size_t times) {
    std::string out;
    out.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += part;
    return out;
}

// Writes the highest byte first: 1 in four bytes is 00 00 00 01. Bits above the given width are
// dropped silently, and the width must not exceed 8, because the shift would otherwise reach the
// size of the type.
void appendBigEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A binary document from its objects (each already encoded), with one-byte offsets unless the
// objects need more, and the given reference size.
std::string binaryDocument(const std::vector<std::string>& objects, int referenceSize = 1,
                           std::uint64_t top = 0) {
    // The layout is an 8-byte header, the objects, the offset table and a 32-byte trailer. A
    // single two-byte object starts at 8, its table at 10, and the document is 43 bytes long.
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        // The offset is taken before the object is appended and counts from the start of the
        // document, header included.
        offsets.push_back(out.size());
        out += object;
    }
    const std::uint64_t tableOffset = out.size();
    // Every object starts before the table, so a width that holds the table's offset holds all the
    // others.
    const int offsetSize = tableOffset > 0xFFFF ? 4 : tableOffset > 0xFF ? 2 : 1;
    for (auto offset : offsets) appendBigEndian(out, offset, offsetSize);
    // The trailer starts here and must come to exactly 32 bytes (6 + 1 + 1 + 3 * 8), because
    // readers find it by counting back from the end.
    out.append(6, '\0');
    out.push_back(static_cast<char>(offsetSize));
    out.push_back(static_cast<char>(referenceSize));
    appendBigEndian(out, objects.size(), 8);
    // Neither this index nor the references inside the objects are checked, which lets tests point
    // past the last object.
    appendBigEndian(out, top, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}

std::string arrayObject(const std::vector<std::uint64_t>& references, int referenceSize) {
    std::string out;
    // The low four bits hold the count up to 14. The value 15 means that the count follows as an
    // integer object, so an array of 15 already needs the long form.
    if (references.size() < 15) {
        out.push_back(static_cast<char>(0xA0 | references.size()));
    } else {
        out.push_back(static_cast<char>(0xAF));
        // An integer marker whose low bits give the size as a power of two: 3 stands for 8 bytes,
        // matching the width written next.
        out.push_back(static_cast<char>(0x13));
        appendBigEndian(out, references.size(), 8);
    }
    for (auto reference : references) appendBigEndian(out, reference, referenceSize);
    return out;
}

}  // namespace

TEST(PropertyList, EveryTypeRoundTripsThroughBothForms) {
    const PropertyValue value = everyType();
    const auto binary = encodePropertyList(value, PropertyListFormat::binary);
    ASSERT_TRUE(binary);
    EXPECT_TRUE(binary->starts_with("bplist00"));
    EXPECT_EQ(decodePropertyList(*binary), value);

    const auto xml = encodePropertyList(value, PropertyListFormat::xml);
    ASSERT_TRUE(xml);
    EXPECT_TRUE(xml->starts_with("<?xml"));
    // The binary form keeps the microseconds, so only the XML result is compared with the rounded
    // copy.
    EXPECT_EQ(decodePropertyList(*xml), withWholeSecondDates(value));
    // A whole-second date survives XML exactly; so do roots that are not containers.
    for (const PropertyValue& scalar :
         {PropertyValue(dateAt(1715000000)), PropertyValue(-7), PropertyValue("x")}) {
        EXPECT_EQ(decodePropertyList(*encodePropertyList(scalar)), scalar);
        EXPECT_EQ(decodePropertyList(*encodePropertyList(scalar, PropertyListFormat::binary)), scalar);
    }
}

TEST(PropertyList, DatesAtTheEndsOfTheirRangeComeBackAsStoredDateSays) {
    using velmo::support::storedDate;
    // The limit is a duration counted from the epoch in both directions, so it must be added to or
    // taken from Date() to give a date.
    const auto limit = velmo::support::kPropertyListDateLimit;
    for (auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
        for (Date date :
             {Date::min(), Date::max(), Date() - limit, Date() + limit, dateAt(-1, 999999), kSample}) {
            const auto decoded = decodePropertyList(*encodePropertyList(date, format));
            EXPECT_EQ(decoded, PropertyValue(storedDate(date, format)));
        }
        // The loop above takes its expected value from storedDate itself. These checks pin that
        // function to fixed results, so that encoder and storedDate cannot drift together
        // unnoticed: dates past the limit are clamped to it.
        EXPECT_EQ(storedDate(Date::max(), format), Date() + limit);
        EXPECT_EQ(storedDate(Date::min(), format), Date() - limit);
    }
    // XML moves this date back to the whole second before it, while binary keeps the last
    // microsecond.
    EXPECT_EQ(storedDate(dateAt(-1, 999999), PropertyListFormat::xml), dateAt(-1));
    EXPECT_EQ(storedDate(dateAt(-1, 999999), PropertyListFormat::binary), dateAt(-1, 999999));
}

TEST(PropertyList, XmlWritesSignedIntegersWholeSecondDatesAndEscapedText) {
    const PropertyDictionary value{
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"minusOne", -1},
        {"when", dateAt(978307200 - 1, 500000)},  // half a second before 2001 rounds down
        {"text", "a<b&c\rd"},
    };
    // No format is named here, and the text found below shows that the default is XML. The
    // smallest integer matters because its positive counterpart does not fit in 64 bits, so a
    // writer cannot simply negate it. The carriage return has to be a character reference, since
    // an XML parser turns a raw one into a line feed.
    const auto xml = encodePropertyList(value);
    ASSERT_TRUE(xml);
    EXPECT_NE(xml->find("<integer>-9223372036854775808</integer>"), std::string::npos) << *xml;
    EXPECT_NE(xml->find("<integer>-1</integer>"), std::string::npos) << *xml;
    EXPECT_NE(xml->find("<date>2000-12-31T23:59:59Z</date>"), std::string::npos) << *xml;
    EXPECT_NE(xml->find("<string>a&lt;b&amp;c&#13;d</string>"), std::string::npos) << *xml;
}

TEST(PropertyList, NotANumberRoundTrips) {
    for (auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
        const auto decoded = decodePropertyList(*encodePropertyList(std::nan(""), format));
        ASSERT_TRUE(decoded && decoded->is<double>());
        // NaN is unequal to itself, so the result is tested with isnan rather than compared. The
        // type check before it ensures that there is a double to look at.
        EXPECT_TRUE(std::isnan(*decoded->as<double>()));
    }
}

TEST(PropertyList, RefusesToEncodeWhatAPropertyListCannotHold) {
    // Keys follow the same text rules as values, also inside nested containers. The strings with a
    // NUL are given their length, or they would end before it. The last value is one array deeper
    // than allowed.
    const PropertyValue refused[] = {
        std::string("a\0b", 3),
        std::string("\xC3"),              // cut sequence
        std::string("\xC0\xAF"),          // overlong "/"
        std::string("\xED\xA0\x80"),      // surrogate
        std::string("\xF4\x90\x80\x80"),  // above U+10FFFF
        PropertyDictionary{{std::string("k\xFF"), 1}},
        PropertyArray{PropertyDictionary{{std::string("a\0", 2), 1}}},
        nestedArrays(kPropertyListMaxDepth + 1),
    };
    for (const auto& value : refused) {
        // The message gives the position in the table, because several of these values hold bytes
        // that do not print as text.
        EXPECT_FALSE(encodePropertyList(value, PropertyListFormat::xml)) << "index " << (&value - refused);
        EXPECT_FALSE(encodePropertyList(value, PropertyListFormat::binary)) << "index " << (&value - refused);
    }
    // Together with the refused value one level deeper, this fixes the limit exactly: the maximum
    // depth itself is still allowed.
    const PropertyValue deepest = nestedArrays(kPropertyListMaxDepth);
    for (auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
        const auto encoded = encodePropertyList(deepest, format);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(decodePropertyList(*encoded), deepest);
    }
}

TEST(PropertyList, ReadsWhatOtherWritersProduce) {
    struct Case {
        std::string body;
        PropertyValue expected;
    };
    // Integers above the signed range become the nearest double, here 2 to the power 64, instead
    // of wrapping to a negative number. A whole number in a real element stays a real. When a
    // dictionary repeats a key, the last value wins.
    const Case cases[] = {
        {"<integer>18446744073709551615</integer>", 18446744073709551615.0},  // above int64: a real
        {"<integer>-9223372036854775808</integer>", std::numeric_limits<std::int64_t>::min()},
        {"<integer>+12</integer>", 12},
        {"<real>2.5</real>", 2.5},
        {"<real>5</real>", 5.0},
        {"<true/>", true},
        {"<string>a&#13;&#x1F600;&lt;</string>", "a\r\xF0\x9F\x98\x80<"},
        {"<string><![CDATA[<raw>]]> text</string>", "<raw> text"},
        {"<data>AAEC/w==</data>", Data{0, 1, 2, 0xFF}},
        {"<date>2024-05-06T07:08:09Z</date>", dateAt(1714979289)},
        {"<date>4001-01-01T00:00:00Z</date>", Date(velmo::support::kPropertyListDateLimit)},
        {"<dict><!-- note --><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>",
         PropertyDictionary{{"a", 2}}},
        {"<array><array/><dict/></array>", PropertyArray{PropertyArray{}, PropertyDictionary{}}},
    };
    for (const auto& c : cases) EXPECT_EQ(decodePropertyList(xmlDocument(c.body)), c.expected) << c.body;

    // Binary: a 16-byte unsigned integer and an 8-byte negative one, and a UTF-16 string.
    std::string big = "\x14";
    // The 16-byte integer is a zero upper half and a lower half of all ones, which is
    // 18446744073709551615. The same eight bytes under the 8-byte marker mean -1, so the width
    // decides how they are read.
    appendBigEndian(big, 0, 8);
    appendBigEndian(big, 0xFFFFFFFFFFFFFFFFull, 8);
    std::string negative = "\x13";
    appendBigEndian(negative, 0xFFFFFFFFFFFFFFFFull, 8);
    // The marker's low bits count UTF-16 units, not characters: one for the accented letter and
    // two for the surrogate pair, so 3. The explicit length of 7 keeps the zero bytes.
    const std::string utf16 = std::string("\x63\x00\xE9\xD8\x3D\xDE\x00", 7);  // "é😀"
    const auto decoded =
        decodePropertyList(binaryDocument({arrayObject({1, 2, 3}, 1), big, negative, utf16}));
    EXPECT_EQ(decoded, PropertyValue(PropertyArray{18446744073709551615.0, -1, "\xC3\xA9\xF0\x9F\x98\x80"}));
}

TEST(PropertyList, RefusesMalformedAndUnsupportedDocuments) {
    const std::string uid = "\x80\x05";
    // A one-character ASCII string whose byte lies above 0x7F, the end of ASCII.
    const std::string asciiHighByte = "\x51\xFF";
    // The references past the objects need their own check before any lookup. In the last two rows
    // 0xD1 is a dictionary with one entry, its key reference before its value reference; object 1
    // is the key, first a text with a NUL and then the integer 1.
    const std::string refused[] = {
        "",
        "bplist0",
        "not a property list at all",
        xmlDocument("<string>unterminated"),
        xmlDocument("<dict><key>a</key><integer>1</integer>"),
        xmlDocument("<array><integer>1</integer></dict>"),
        xmlDocument("<unknown/>"),
        xmlDocument("<string>\xFF</string>"),        // not UTF-8
        xmlDocument("<string>a&#xD800;b</string>"),  // a surrogate by reference
        xmlDocument("<dict><key>\xC3</key><true/></dict>"),
        binaryDocument({uid}),  // keyed-archive reference
        binaryDocument({asciiHighByte}),
        binaryDocument({arrayObject({5}, 1)}),        // reference past the objects
        binaryDocument({arrayObject({0}, 1)}, 1, 3),  // top object past the objects
        binaryDocument({"\xD1\x01\x02", std::string("\x62\x00\x61\x00\x00", 5), "\x09"}),  // key "a\0"
        binaryDocument({"\xD1\x01\x02", "\x10\x01", "\x09"}),                              // integer key
    };
    for (const auto& document : refused) EXPECT_FALSE(decodePropertyList(document)) << document;
}

// The two questions are separate: a document that is not malformed may still fail to decode, so
// callers must not take a false answer here as a promise of a value.
TEST(PropertyList, MalformedMeansNoPropertyListAtAllNotOneThatAValueCannotHold) {
    using velmo::support::isMalformedPropertyList;
    // Text in another syntax, a cut header, and XML that is left open or closed by the wrong tag
    // all count as malformed.
    for (const std::string& broken : {std::string(""), std::string("bplist0"), std::string("{ \"a\": 1 }"),
                                      xmlDocument("<dict><key>a</key><integer>1</integer>"),
                                      xmlDocument("<array><integer>1</integer></dict>")})
        EXPECT_TRUE(isMalformedPropertyList(broken)) << broken;
    // A keyed-archive reference and a text that is not UTF-8 are refused by decoding, yet they are
    // property lists; a document too deep to decode safely is not judged.
    for (const std::string& judgedFine :
         {binaryDocument({"\x80\x05"}), xmlDocument("<string>\xFF</string>"), xmlDocument("<true/>"),
          xmlDocument(repeat("<array>", 300000) + repeat("</array>", 300000))})
        EXPECT_FALSE(isMalformedPropertyList(judgedFine)) << judgedFine.substr(0, 60);
}

TEST(PropertyList, RefusesDeepAndSelfMultiplyingDocumentsWithoutExhaustingStackOrMemory) {
    // XML nesting, at the limit, one past it and far past it, unclosed too.
    EXPECT_TRUE(decodePropertyList(
        xmlDocument(repeat("<array>", kPropertyListMaxDepth) + repeat("</array>", kPropertyListMaxDepth))));
    // One level more than the accepted document above, and still well formed, so depth is the only
    // reason to refuse it.
    EXPECT_FALSE(decodePropertyList(xmlDocument(repeat("<array>", kPropertyListMaxDepth + 1) +
                                                repeat("</array>", kPropertyListMaxDepth + 1))));
    EXPECT_FALSE(decodePropertyList(xmlDocument(repeat("<array>", 300000) + repeat("</array>", 300000))));
    // Dictionaries must count toward the depth as arrays do. Nothing is closed here, so the check
    // cannot rely on seeing matching end tags.
    EXPECT_FALSE(decodePropertyList(xmlDocument(repeat("<dict><key>k</key>", 300000))));
    // Closing tags that the parser never sees as such must not hide the depth.
    for (std::string_view disguise : {"<!-- </array> -->", "<!DOCTYPE x [ </array> ]>", "<?x </array> ?>",
                                      "<string><![CDATA[</array>]]></string>", "<string x=\"</array>\"/>"}) {
        std::string body;
        // The body opens 2000 arrays and closes none of them. A depth count that took the
        // disguised end tags for real would fall back after each step and stay near one, while the
        // parser went all the way down.
        for (int i = 0; i < 2000; ++i) body += "<array>" + std::string(disguise);
        EXPECT_FALSE(decodePropertyList(xmlDocument(body))) << disguise;
    }

    // Binary nesting: a chain of arrays, each holding the next.
    auto chain = [](std::size_t length) {
        std::vector<std::string> objects;
        // Object i refers to object i + 1, so a length of 3 gives 0 to 1 to 2 and the length
        // equals the depth. References take four bytes because 300000 objects are more than two
        // bytes can number.
        for (std::size_t i = 0; i + 1 < length; ++i) objects.push_back(arrayObject({i + 1}, 4));
        objects.push_back(arrayObject({}, 4));
        return binaryDocument(objects, 4);
    };
    // The expected value comes from the same number, so both forms must count depth alike.
    EXPECT_EQ(decodePropertyList(chain(kPropertyListMaxDepth)), nestedArrays(kPropertyListMaxDepth));
    EXPECT_FALSE(decodePropertyList(chain(kPropertyListMaxDepth + 1)));
    EXPECT_FALSE(decodePropertyList(chain(300000)));
    // A cycle, and forty arrays that each hold the next twice (2^40 values once expanded).
    EXPECT_FALSE(decodePropertyList(binaryDocument({arrayObject({1}, 1), arrayObject({0}, 1)})));
    // Each level appears twice as often as the one above, so the last array would be built 2^39
    // times, from a document of only 198 bytes. The size of the input therefore says nothing about
    // the cost of decoding it.
    std::vector<std::string> doubling;
    for (std::uint64_t i = 0; i < 39; ++i) doubling.push_back(arrayObject({i + 1, i + 1}, 1));
    doubling.push_back(arrayObject({}, 1));
    EXPECT_FALSE(decodePropertyList(binaryDocument(doubling)));
    // Sharing within bounds is fine: one string referenced by many entries.
    std::vector<std::uint64_t> shared(1000, 1);
    // Being referenced more than once is no reason to refuse an object. The thousand references
    // also exercise the long count form and two-byte references; object 1 is the one-character
    // string "x".
    const auto sharedDecoded = decodePropertyList(binaryDocument({arrayObject(shared, 2), "\x51x"}, 2));
    ASSERT_TRUE(sharedDecoded && sharedDecoded->is<PropertyArray>());
    EXPECT_EQ(sharedDecoded->as<PropertyArray>()->size(), 1000u);
}

TEST(PropertyList, RefusesBinaryDocumentsWhoseSharedTextAndDataExpandPastTheBudget) {
    // A string (0x50), data (0x40) or key object of the given size, its size in four bytes.
    auto sized = [](unsigned char type, std::size_t size) {
        // Low bits of 15 again announce a separate count, and 0x12 marks it as a four-byte
        // integer. A string thus starts with 0x5F, a data object with 0x4F.
        std::string out{static_cast<char>(type | 0x0F), '\x12'};
        appendBigEndian(out, size, 4);
        out.append(size, 'a');
        return out;
    };
    constexpr std::size_t kMiB = 1 << 20;
    // The counts in the cases below are worked out for a budget of 64 MiB. If the budget changes,
    // this stops the build instead of leaving cases that no longer sit at the edge.
    static_assert(kPropertyListMaxExpandedBytes == 64 * kMiB);
    const std::string data = sized(0x40, kMiB);
    const std::string text = sized(0x50, kMiB);
    // A dictionary with the one-MiB key (object 2) and an integer value (object 3).
    const std::string keyed = "\xD1\x02\x03";
    struct Case {
        const char* what;
        std::string document;
        bool accepted;
    };
    // An array referencing one object `times` times.
    auto references = [](std::size_t times, std::uint64_t object) {
        return arrayObject(std::vector<std::uint64_t>(times, object), 1);
    };
    // The first two rows sit on either side of the limit: 64 uses of one MiB fill the budget
    // exactly, and one more exceeds it. The third multiplies across two levels, 9 * 8 = 72 MiB,
    // though no single array goes over. The fourth shows that key text counts as well as values.
    const Case cases[] = {
        {"data referenced 64 times", binaryDocument({references(64, 1), data}), true},
        {"data referenced 65 times", binaryDocument({references(65, 1), data}), false},
        {"a shared array of 8 strings, referenced 9 times",
         binaryDocument({references(9, 1), references(8, 2), text}), false},
        {"a dictionary with a long key, referenced 65 times",
         binaryDocument({references(65, 1), keyed, text, "\x10\x01"}), false},
    };
    for (const auto& c : cases) {
        const auto decoded = decodePropertyList(c.document);
        EXPECT_EQ(decoded.has_value(), c.accepted) << c.what;
    }
}

TEST(PropertyList, SurvivesTruncatedAndCorruptedDocuments) {
    const PropertyValue value = everyType();
    // The fixed seed repeats the same damage on every run with the same library, so a failure can
    // be reproduced.
    std::mt19937 random(20240506);
    for (auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
        const std::string document = *encodePropertyList(value, format);
        // Tries every cut from the empty document up to one byte short of the whole.
        for (std::size_t length = 0; length < document.size(); ++length) {
            const auto decoded = decodePropertyList(std::string_view(document).substr(0, length));
            // A cut binary document has lost the end of its trailer and must be refused. A cut XML
            // one may still be complete, for example when only white space after the last tag is
            // gone, so there the call merely has to return.
            if (format == PropertyListFormat::binary) {
                EXPECT_FALSE(decoded) << length;
            }
        }
        // Both bounds are inclusive, hence the minus one.
        std::uniform_int_distribution<std::size_t> position(0, document.size() - 1);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int round = 0; round < 3000; ++round) {
            std::string damaged = document;
            // Overwrites one to four bytes, depending on the round. A new byte may equal the old
            // one or hit the same place twice, so some rounds change less, and a decoded result is
            // allowed.
            for (int flips = 1 + round % 4; flips > 0; --flips)
                damaged[position(random)] = static_cast<char>(byte(random));
            // Must not crash, hang or leak; what it accepts can always be written again.
            if (const auto decoded = decodePropertyList(damaged)) {
                // The decoder must not let through a value that the encoder refuses, such as text
                // that is not UTF-8 or nesting past the limit.
                EXPECT_TRUE(encodePropertyList(*decoded, format));
            }
        }
    }
}
