/*
 * Exercises a settings store that keeps each domain in its own property list file, using real
 * files in a temporary home, real child processes and Python's plistlib as an independent reader
 * and writer. The fixture points HOME and XDG_CONFIG_HOME into that home, and the writing children
 * get the same two variables, so all of them meet in one folder. Tests usually write through one
 * store and read back through a second one built from the same locations, so that the comparison
 * covers the file and not just memory. The later tests damage files, hold the lock or change the
 * folder's owner, then compare memory and disk separately.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/file.h>

#include <chrono>
#include <future>
#include <limits>
#include <thread>

#include "platform/linux/PlistFileDefaults.h"
#include "support/PropertyList.h"
#include "support/SafeFile.h"
#include "support/UniqueFd.h"
#include "testkit/ChildProcess.h"
#include "testkit/TempDir.h"

using namespace velmo::platform;
using velmo::platform::linux_impl::PlistFileDefaults;
using velmo::platform::linux_impl::PlistFileDefaultsStore;
using velmo::testkit::ChildProcess;
using velmo::testkit::modeOf;
using velmo::testkit::TempDir;
namespace fs = std::filesystem;

namespace {

Date dateAt(std::int64_t secondsSince1970, std::int64_t microseconds = 0) {
    return Date(std::chrono::seconds(secondsSince1970) + std::chrono::microseconds(microseconds));
}

// 2024-05-06T07:08:09.123456Z
const Date kSampleDate = dateAt(1714979289, 123456);

// One value of each stored type, picked at the edges: the int64 limits, empty data, text of two to
// four bytes per character, and markup that XML must escape. The carriage return matters because
// an XML parser turns a raw one into a newline. The Python check below repeats these keys and
// values and compares the key sets, so an entry added here has to be added there too.
PropertyDictionary everyType() {
    return {
        {"true", true},
        {"false", false},
        {"negative", -5},
        {"int64Min", std::numeric_limits<std::int64_t>::min()},
        {"int64Max", std::numeric_limits<std::int64_t>::max()},
        {"real", 0.1},
        {"text", "Velmo \xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"markup", "a<b>&c ]]> \"'\r\n\ttab  "},
        {"emptyData", Data{}},
        {"data", Data{0, 1, 2, 0x7F, 0x80, 0xFF}},
        {"date", kSampleDate},
        {"nested", PropertyArray{1, "two", PropertyDictionary{{"three", PropertyArray{3.5, Data{3}, false}}},
                                 PropertyArray{PropertyArray{}}}},
    };
}

// The dictionary as an XML file keeps it: dates to the whole second.
PropertyDictionary asStored(PropertyDictionary values) {
    // Replaces whatever date the argument held with the sample cut to the second: 07:08:09.123456
    // becomes 07:08:09. The other entries pass through unchanged.
    values["date"] = Date(std::chrono::floor<std::chrono::seconds>(kSampleDate));
    return values;
}

// Checks our files and documents with the independent reader of Python's standard library.
constexpr const char* kPythonChecksOurDocument = R"(
import datetime, plistlib, sys
with open(sys.argv[1], 'rb') as f:
    d = plistlib.load(f)
binary = sys.argv[2] == 'binary'
expected = {
    'true': True, 'false': False, 'negative': -5, 'int64Min': -2**63, 'int64Max': 2**63 - 1,
    'real': 0.1, 'text': 'Velmo \u00e9\u20ac \U0001F600', 'markup': 'a<b>&c ]]> "\'\r\n\ttab  ',
    'emptyData': b'', 'data': bytes([0, 1, 2, 0x7F, 0x80, 0xFF]),
    'date': datetime.datetime(2024, 5, 6, 7, 8, 9, 123456 if binary else 0),
    'nested': [1, 'two', {'three': [3.5, b'\x03', False]}, [[]]],
}
for key, value in expected.items():
    if d.get(key) != value or type(d.get(key)) is not type(value):
        sys.exit('%s: %r, expected %r' % (key, d.get(key), value))
if set(d) != set(expected):
    sys.exit('keys %r' % sorted(d))
)";

// Writes one dictionary in both formats. The XML form drops the microseconds of 'when' and the
// binary form keeps them. 'yes' and 'countText' are text on purpose, to tell the strict typed
// reads from the lenient boolValue.
constexpr const char* kPythonWritesDocuments = R"(
import datetime, plistlib, sys
v = {'flag': True, 'count': 5, 'big': 2**63 - 1, 'neg': -2**63, 'ratio': 0.5, 'name': 'Velmo \u00e9',
     'blob': b'\x00\xff', 'when': datetime.datetime(2024, 5, 6, 7, 8, 9, 123456),
     'list': [1, 'a', {'k': False}], 'yes': 'YES', 'countText': '5'}
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(v, f, fmt=plistlib.FMT_XML)
with open(sys.argv[2], 'wb') as f:
    plistlib.dump(v, f, fmt=plistlib.FMT_BINARY)
)";

// Calling sys.exit with a message ends Python with status 1, so a result of 0 means that each key
// asked for was found.
constexpr const char* kPythonReadsKeys = R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    d = plistlib.load(f)
missing = [k for k in sys.argv[2:] if k not in d]
if missing:
    sys.exit('missing %r' % missing)
)";

// Starts a program with extra environment variables; standard input from `input` or /dev/null.
ChildProcess spawn(std::vector<std::string> argv, std::map<std::string, std::string> extraEnvironment,
                   int input = -1) {
    ChildProcess::Options options;
    options.arguments = std::move(argv);
    options.environment = std::move(extraEnvironment);
    options.input = input;
    return ChildProcess(std::move(options));
}

// A child that has not exited normally by then is killed and counts as failed.
constexpr auto kExitLimit = std::chrono::seconds(120);

// Python puts "-c" in sys.argv[0], so args start at sys.argv[1] in the scripts. Returns the exit
// status; 0 means the script's checks passed.
int runPython(const char* script, std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/python3", "-c", script});
    return spawn(args, {}).waitForExit(kExitLimit);
}

// Lists the damaged files moved away for a domain. The rest of the name varies, so they are
// matched by prefix. The folder has to exist, since directory_iterator throws otherwise.
std::vector<fs::path> setAside(const fs::path& folder, const std::string& domain) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(domain + ".plist.corrupt-"))
            out.push_back(entry.path());
    }
    return out;
}

// Members are initialised in the order written, each path built from the one before, so their
// order must stay. Neither configHome nor folder is created here: a test that places files before
// the store's first write has to create the folder itself.
class PlistFileDefaultsTest : public ::testing::Test {
protected:
    TempDir home;
    fs::path configHome = home / "config";
    fs::path folder = configHome / "velmo";
    Locations locations =
        Locations::fromMap({{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", configHome.string()}});
    PlistFileDefaultsStore store{locations};

    // Builds the expected path independently of the store, so a change in where files go shows up
    // as a failure.
    fs::path fileOf(const std::string& domain) const { return folder / (domain + ".plist"); }
};

}  // namespace

TEST_F(PlistFileDefaultsTest, EveryTypeRoundTripsThroughTheOwnerOnlyFile) {
    auto defaults = store.standard();
    EXPECT_EQ(defaults->domainName(), "com.quintel.Velmo");
    for (const auto& [key, value] : everyType()) defaults->set(key, value);
    EXPECT_EQ(defaults->storeFailure(), std::nullopt);

    const fs::path file = fileOf("com.quintel.Velmo");
    // The store creates the folder on its first write, closed to other users; the values file and
    // its lock file are likewise readable and writable by the owner alone.
    EXPECT_EQ(modeOf(folder), 0700u);  // made for itself
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(folder / "com.quintel.Velmo.plist.lock"), 0600u);
    EXPECT_TRUE(velmo::support::readFile(file)->starts_with("<?xml"));

    // This instance and a fresh one read exactly what the file holds.
    PlistFileDefaultsStore other(locations);
    EXPECT_EQ(other.standard()->dictionaryRepresentation(), asStored(everyType()));
    // The object that did the writing also returns the date without its microseconds. It therefore
    // reports what the file holds, not the values it was given.
    EXPECT_EQ(defaults->dictionaryRepresentation(), asStored(everyType()));
    EXPECT_TRUE(defaults->synchronize());

    // Typed reads: the stored type or nothing.
    auto reader = other.standard();
    EXPECT_EQ(reader->boolean("true"), true);
    EXPECT_EQ(reader->integer("int64Min"), std::numeric_limits<std::int64_t>::min());
    // An integer may be read as a real, -5 as -5.0, but not as text or a boolean, as the checks
    // below show.
    EXPECT_EQ(reader->real("negative"), -5.0);
    EXPECT_EQ(reader->string("markup"), "a<b>&c ]]> \"'\r\n\ttab  ");
    EXPECT_EQ(reader->data("emptyData"), Data{});
    EXPECT_EQ(reader->date("date"), dateAt(1714979289));
    EXPECT_EQ(reader->integer("text"), std::nullopt);
    EXPECT_EQ(reader->string("negative"), std::nullopt);
    EXPECT_EQ(reader->boolean("negative"), std::nullopt);
    EXPECT_EQ(reader->date("data"), std::nullopt);
    // The four elements are 1, "two", the dictionary and the array holding an empty array.
    EXPECT_EQ(reader->array("nested")->size(), 4u);
    EXPECT_EQ(reader->dictionary("nested"), std::nullopt);
    // Unlike boolean(), which gave nothing for -5, boolValue converts: a number other than zero is
    // true and a missing key is false.
    EXPECT_TRUE(reader->boolValue("negative"));
    EXPECT_FALSE(reader->boolValue("missing"));
}

TEST_F(PlistFileDefaultsTest, ReadsSeeOtherWritersAndRemoveDomainForgetsEverything) {
    PlistFileDefaultsStore second(locations);
    auto a = store.suite(kAppGroupSuiteName);
    auto b = second.suite(kAppGroupSuiteName);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(store.suite(kAppGroupSuiteName), a);  // one object per domain in a store
    // Reading before the first write gives b the chance to remember an empty domain; the read
    // after a->set shows that it does not hold on to it.
    EXPECT_FALSE(b->contains("x"));

    a->set("x", 1);
    EXPECT_EQ(b->integer("x"), 1);
    // b has to merge its key into what the file holds. Writing only its own values would lose x,
    // which is checked two lines down.
    b->set("y", 2);
    EXPECT_EQ(a->integer("y"), 2);
    EXPECT_EQ(a->integer("x"), 1);
    a->remove("x");
    EXPECT_FALSE(b->contains("x"));
    EXPECT_FALSE(store.standard()->contains("y"));  // domains are separate files

    // A writer that is not this code at all.
    const auto replaced = velmo::support::encodePropertyList(PropertyDictionary{{"z", "outside"}});
    // writeFileAtomically returns an error when it fails, so false is success here. The file is
    // replaced as a whole, without going through either store.
    ASSERT_FALSE(velmo::support::writeFileAtomically(fileOf(std::string(kAppGroupSuiteName)), *replaced));
    EXPECT_TRUE(a->synchronize());
    // The outside file is taken as it stands: y, set earlier through b, is gone and is not merged
    // back in.
    EXPECT_EQ(a->dictionaryRepresentation(), (PropertyDictionary{{"z", "outside"}}));
    EXPECT_EQ(b->string("z"), "outside");

    b->removeDomain();
    EXPECT_FALSE(fs::exists(fileOf(std::string(kAppGroupSuiteName))));
    EXPECT_TRUE(a->dictionaryRepresentation().empty());
    // A missing file is an empty domain and not a failure, and both objects stay usable after the
    // removal, as the next write shows.
    EXPECT_TRUE(a->synchronize());
    a->set("after", true);
    EXPECT_EQ(b->boolean("after"), true);
}

TEST_F(PlistFileDefaultsTest, ConcurrentWritersInThreeProcessesNeverLoseEachOthersKeys) {
    constexpr int kKeysPerWriter = 300;
    const std::string domain(kAppGroupSuiteName);
    // A starting gate for the children, which get the read end as standard input and see end of
    // file once the write end is closed. O_CLOEXEC keeps them from inheriting the write end; a
    // child holding a copy would keep the pipe open, and the gate would never lift.
    int go[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const std::map<std::string, std::string> environment{{"HOME", home.path().string()},
                                                         {"XDG_CONFIG_HOME", configHome.string()}};
    std::vector<ChildProcess> children;
    for (const char* prefix : {"first.", "second."})
        children.push_back(
            spawn({VELMO_TEST_HELPER, "defaults-write", domain, prefix, std::to_string(kKeysPerWriter)},
                  environment, go[0]));
    ::close(go[0]);
    ::close(go[1]);  // both children start now

    // This process writes too, from two threads: one through the shared domain object, one through a
    // store of its own, which locks through a descriptor of its own.
    PlistFileDefaultsStore own(locations);
    // The two threads split the third range: this one writes third.0 to third.149, the other
    // third.150 to third.299.
    std::thread sharedWriter([&] {
        auto defaults = store.suite(domain);
        for (int i = 0; i < kKeysPerWriter / 2; ++i) defaults->set("third." + std::to_string(i), i);
    });
    std::thread ownWriter([&] {
        auto defaults = own.suite(domain);
        for (int i = kKeysPerWriter / 2; i < kKeysPerWriter; ++i)
            defaults->set("third." + std::to_string(i), i);
    });
    sharedWriter.join();
    ownWriter.join();
    for (auto& child : children) EXPECT_EQ(child.waitForExit(kExitLimit), 0);

    PlistFileDefaultsStore reader(locations);
    // Read through a store made after all writers have ended, so the result comes from the file
    // and not from what some writer remembers.
    const auto stored = reader.suite(domain)->dictionaryRepresentation();
    // 3 x 300 = 900 keys. If two writers read the same state and both wrote it back, the later one
    // would erase the other's key and the count would fall short.
    EXPECT_EQ(stored.size(), 3u * kKeysPerWriter);
    for (const char* prefix : {"first.", "second.", "third."}) {
        for (int i = 0; i < kKeysPerWriter; ++i) {
            const auto it = stored.find(prefix + std::to_string(i));
            ASSERT_NE(it, stored.end()) << prefix << i;
            EXPECT_EQ(it->second, PropertyValue(i));
        }
    }
}

TEST_F(PlistFileDefaultsTest, PythonReadsOurFilesAndWeReadPythons) {
    // Goes through the store, which writes XML, so Python is told to expect a date without
    // microseconds.
    auto defaults = store.standard();
    for (const auto& [key, value] : everyType()) defaults->set(key, value);
    EXPECT_EQ(runPython(kPythonChecksOurDocument, {fileOf("com.quintel.Velmo").string(), "xml"}), 0);
    // The binary form of the coder keeps the microseconds.
    const fs::path binary = home / "values.bplist";
    // The binary document comes straight from the coder, because the store itself writes XML only.
    // Here the full 123456 microseconds must survive.
    velmo::testkit::writeFile(
        binary, *velmo::support::encodePropertyList(everyType(), velmo::support::PropertyListFormat::binary));
    EXPECT_EQ(runPython(kPythonChecksOurDocument, {binary.string(), "binary"}), 0);

    fs::create_directories(folder);
    ASSERT_EQ(runPython(kPythonWritesDocuments, {fileOf("py.xml").string(), fileOf("py.binary").string()}),
              0);
    // Python wrote to fileOf(domain), so the domain "py.xml" is found in py.xml.plist; the dot is
    // part of the domain name.
    for (const std::string domain : {"py.xml", "py.binary"}) {
        SCOPED_TRACE(domain);
        auto theirs = store.suite(domain);
        EXPECT_TRUE(theirs->synchronize());
        EXPECT_EQ(theirs->boolean("flag"), true);
        EXPECT_EQ(theirs->integer("count"), 5);
        EXPECT_EQ(theirs->integer("big"), std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(theirs->integer("neg"), std::numeric_limits<std::int64_t>::min());
        EXPECT_EQ(theirs->real("ratio"), 0.5);
        EXPECT_EQ(theirs->string("name"), "Velmo \xC3\xA9");
        EXPECT_EQ(theirs->data("blob"), (Data{0x00, 0xFF}));
        EXPECT_EQ(theirs->date("when"), dateAt(1714979289, domain == "py.binary" ? 123456 : 0));
        EXPECT_EQ(theirs->array("list"), (PropertyArray{1, "a", PropertyDictionary{{"k", false}}}));
        // A typed read does not parse text, so "5" is no integer, while boolValue below takes both
        // "YES" and "5" as true.
        EXPECT_EQ(theirs->integer("countText"), std::nullopt);
        EXPECT_TRUE(theirs->boolValue("yes"));
        EXPECT_TRUE(theirs->boolValue("countText"));
        // Our first write keeps their keys (the binary file becomes XML).
        theirs->set("ours", true);
        // Python reads the file again after the store's write, which shows that the foreign keys
        // are on disk and not merely still in memory.
        EXPECT_EQ(runPython(kPythonReadsKeys, {fileOf(domain).string(), "ours", "flag", "when", "list"}), 0);
    }
}

TEST_F(PlistFileDefaultsTest, DamagedFileIsSetAsideOwnerOnlyInsteadOfOverwritten) {
    // regularFile tells whether there are contents and a mode to compare afterwards; a link, a
    // folder and a FIFO are only checked for having been moved.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        bool regularFile;
    };
    const fs::path elsewhere = home / "elsewhere.plist";
    // The link case points at this valid file. If the store followed the link, contains("k") would
    // be true; the check after the loop shows that the target was not altered either.
    velmo::testkit::writeFile(elsewhere, *velmo::support::encodePropertyList(PropertyDictionary{{"k", 9}}));
    // The text is captured by copy because the returned function runs later, when the argument is
    // gone.
    auto contents = [](std::string text) {
        return [text](const fs::path& f) { velmo::testkit::writeFile(f, text); };
    };
    // arrayRoot is a valid property list whose root is not a dictionary. truncatedBinary keeps the
    // first 20 bytes, so the header is there but the trailer at the end is not. Opening a FIFO for
    // reading normally blocks until a writer comes, so that case also shows that the store does
    // not get stuck.
    const Case cases[] = {
        {"text", contents("not a property list"), true},
        {"empty", contents(""), true},
        {"arrayRoot", contents(*velmo::support::encodePropertyList(PropertyArray{1})), true},
        {"truncatedBinary",
         contents(velmo::support::encodePropertyList(PropertyDictionary{{"a", 1}},
                                                     velmo::support::PropertyListFormat::binary)
                      ->substr(0, 20)),
         true},
        {"symbolicLink", [&](const fs::path& f) { fs::create_symlink(elsewhere, f); }, false},
        {"folder", [](const fs::path& f) { fs::create_directories(f / "inside"); }, false},
        {"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false},
    };
    // The damage is done before the store has written anything, so the folder does not exist yet.
    fs::create_directories(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string domain = std::string("damaged.") + c.name;
        const fs::path file = fileOf(domain);
        c.damage(file);
        std::optional<std::string> before;
        if (c.regularFile) {
            // Loosened to 0644 first, so that the 0600 found later proves that setting the file
            // aside tightened its mode.
            fs::permissions(file, fs::perms(0644));
            before = velmo::support::readFile(file);
        }

        auto defaults = store.suite(domain);
        // synchronize reports the damage, while reads treat the domain as having no values.
        EXPECT_FALSE(defaults->synchronize());
        EXPECT_FALSE(defaults->contains("k"));
        EXPECT_TRUE(setAside(folder, domain).empty());  // reading changes nothing

        // The first write is what moves the damaged file away; the new file then starts with this
        // key alone.
        defaults->set("fresh", 1);
        const auto moved = setAside(folder, domain);
        // ASSERT and not EXPECT, since moved[0] is used next.
        ASSERT_EQ(moved.size(), 1u);
        if (c.regularFile) {
            EXPECT_EQ(velmo::support::readFile(moved[0]), before);
            EXPECT_EQ(modeOf(moved[0]), 0600u);
        }
        EXPECT_TRUE(defaults->synchronize());
        EXPECT_EQ(defaults->dictionaryRepresentation(), (PropertyDictionary{{"fresh", 1}}));
        EXPECT_EQ(modeOf(file), 0600u);
    }
    EXPECT_EQ(velmo::support::decodePropertyList(*velmo::support::readFile(elsewhere)),
              PropertyValue(PropertyDictionary{{"k", 9}}));

    // Damage after a good read: the values last read stay until the next write sets the file aside,
    // and a second set-aside in the same second gets a name of its own.
    auto defaults = store.suite("damaged.text");
    // The store hands back the object from the loop, whose last good read held fresh = 1.
    ASSERT_FALSE(velmo::support::writeFileAtomically(fileOf("damaged.text"), "garbage"));
    EXPECT_FALSE(defaults->synchronize());
    EXPECT_EQ(defaults->integer("fresh"), 1);
    defaults->set("later", 2);
    // One file was set aside in the loop and one by this write. The new file holds only "later":
    // the remembered "fresh" could still be read after the damage, but it is not carried over into
    // the new file.
    EXPECT_EQ(setAside(folder, "damaged.text").size(), 2u);
    EXPECT_EQ(defaults->dictionaryRepresentation(), (PropertyDictionary{{"later", 2}}));
}

TEST_F(PlistFileDefaultsTest, AWriteGivesUpOnAHeldLockAndTheNextWriteStoresItsChange) {
    auto defaults = store.suite("held");
    // These writes also create the lock file, which is then opened without O_CREAT.
    defaults->set("removed", 1);
    defaults->set("kept", 1);
    // Another process holds the domain's lock and does not let go.
    velmo::support::UniqueFd holder(::open((folder / "held.plist.lock").c_str(), O_RDWR | O_CLOEXEC));
    // flock belongs to the opened file, not to the process, so this separate descriptor blocks the
    // store just as another process would.
    ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
    // Runs on a thread of its own so that the test can put a limit of 30 seconds on both writes
    // together.
    auto writing = std::async(std::launch::async, [&] {
        defaults->set("added", 2);
        defaults->remove("removed");
    });
    const bool gaveUp = writing.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The lock is released before the second wait. Had the writes not given up, they could now
    // finish, and the test would fail with its message instead of hanging.
    holder.reset();
    writing.wait();
    ASSERT_TRUE(gaveUp) << "the writes waited for the lock without end";

    // While the lock was held, the file and the object drifted apart: a fresh store reads the old
    // values, while the object that made the changes already answers with them.
    const PropertyDictionary inFile{{"removed", 1}, {"kept", 1}};
    const PropertyDictionary changed{{"kept", 1}, {"added", 2}};
    EXPECT_EQ(PlistFileDefaultsStore(locations).suite("held")->dictionaryRepresentation(), inFile);
    EXPECT_EQ(defaults->dictionaryRepresentation(), changed);  // nothing lost meanwhile
    EXPECT_EQ(defaults->integer("added"), 2);
    EXPECT_FALSE(defaults->contains("removed"));

    // With the lock free, this write stores the waiting changes together with its own: "removed"
    // goes, and kept = 1, added = 2 and next = 3 remain.
    defaults->set("next", 3);
    PropertyDictionary all = changed;
    all["next"] = 3;
    EXPECT_EQ(PlistFileDefaultsStore(locations).suite("held")->dictionaryRepresentation(), all);
    EXPECT_EQ(defaults->dictionaryRepresentation(), all);
}

TEST_F(PlistFileDefaultsTest, ALinkedFolderOfTheUsersIsStoredThroughAndAnotherUsersIsRefusedWithItsReason) {
    // A dotfile manager keeps the folder elsewhere, with a mode of its own, and links it in.
    const fs::path kept = home / "dotfiles/velmo";
    fs::create_directories(kept);
    // A mode unlike the 0700 the store gives its own folder, so that a change to it would be
    // noticed.
    fs::permissions(kept, fs::perms(0755));
    fs::create_directories(configHome);
    fs::create_directory_symlink(kept, folder);
    auto defaults = store.standard();
    defaults->set("app.runInBackground", false);
    EXPECT_EQ(defaults->storeFailure(), std::nullopt);
    // What the next start reads.
    EXPECT_EQ(PlistFileDefaultsStore(locations).standard()->boolean("app.runInBackground"), false);
    // The link must not be replaced by a real folder, and the target keeps its 0755. Only the file
    // written inside it gets the owner-only mode.
    EXPECT_TRUE(fs::is_symlink(folder));
    EXPECT_EQ(modeOf(kept), 0755u);
    EXPECT_EQ(modeOf(kept / "com.quintel.Velmo.plist"), 0600u);
    defaults->removeDomain();
    EXPECT_FALSE(fs::exists(kept / "com.quintel.Velmo.plist"));

    // Another user's folder, linked or in place: nothing stored or removed there, and the reason is told
    // while the change lives on in memory only.
    velmo::testkit::writeFile(kept / "com.quintel.Velmo.plist.lock", "");
    // Changing the owner takes a privilege that ordinary users lack on Linux; without it the test
    // ends here.
    ASSERT_EQ(::chown(kept.c_str(), 65534, 65534), 0);
    // The order matters: the second pass removes the link and moves the folder to its place, after
    // which there is no link left to test.
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked" : "in place");
        if (!linked) {
            fs::remove(folder);
            fs::rename(kept, folder);
        }
        // Where the files really are: behind the link in the first pass, in the folder itself in
        // the second.
        const fs::path place = linked ? kept : folder;
        PlistFileDefaultsStore fresh(locations);
        auto refused = fresh.standard();
        refused->set("app.runInBackground", true);
        EXPECT_EQ(refused->boolean("app.runInBackground"), true);
        // The reason names the configured path in both passes, not the target of the link.
        EXPECT_EQ(refused->storeFailure(), "Folder pengaturan " + folder.string() + " bukan punyamu.");
        EXPECT_FALSE(fs::exists(place / "com.quintel.Velmo.plist"));
        // Planted so that removeDomain has something it must leave alone. It is deleted again at
        // the end of the pass, because the next pass checks that no such file exists.
        velmo::testkit::writeFile(place / "com.quintel.Velmo.plist", "theirs");
        refused->removeDomain();
        EXPECT_EQ(velmo::testkit::readText(place / "com.quintel.Velmo.plist"), "theirs");
        fs::remove(place / "com.quintel.Velmo.plist");
    }
}

TEST_F(PlistFileDefaultsTest, ValuesThatCannotBeStoredLeaveTheDomainAsItWas) {
    auto defaults = store.standard();
    defaults->set("kept", "value");
    PropertyValue deep = PropertyArray{};
    // Starts from one empty array and wraps it kPropertyListMaxDepth times, giving one level more
    // than the limit; with a limit of 3 it would be four nested arrays.
    for (std::size_t i = 0; i < velmo::support::kPropertyListMaxDepth; ++i) deep = PropertyArray{deep};
    // The explicit length keeps the zero byte, where a plain literal would end at "a". The key
    // below is built the same way with length 4. The byte 0xFF on its own is never valid UTF-8.
    defaults->set("nul", std::string("a\0b", 3));
    defaults->set("notUtf8", std::string("\xFF"));
    defaults->set(std::string_view("key\0", 4), 1);
    defaults->set("deep", deep);
    defaults->remove("absent");
    PlistFileDefaultsStore other(locations);
    EXPECT_EQ(other.standard()->dictionaryRepresentation(), (PropertyDictionary{{"kept", "value"}}));
    // Refused values are not kept in memory either, unlike changes that were held back by a lock
    // or by the folder's owner.
    EXPECT_EQ(defaults->dictionaryRepresentation(), (PropertyDictionary{{"kept", "value"}}));
}

TEST_F(PlistFileDefaultsTest, SuiteNamesThatWouldLeaveTheFolderAreRefused) {
    // Names that are empty, begin with a dot, or contain a slash or a zero byte. The last one
    // needs its explicit length, or it would be just "a".
    for (std::string_view name :
         {std::string_view(""), std::string_view("."), std::string_view(".."), std::string_view(".hidden"),
          std::string_view("a/b"), std::string_view("../x"), std::string_view("/etc/passwd"),
          std::string_view("a\0b", 3)}) {
        EXPECT_EQ(store.suite(name), nullptr) << name;
    }
    // The limit lies between this name and the longest one accepted below: 200 characters pass,
    // 201 do not.
    EXPECT_EQ(store.suite(std::string(201, 'n')), nullptr);
    for (const std::string& name : {std::string(kAppGroupSuiteName), std::string("a..b"),
                                    std::string("with space"), std::string(200, 'n')}) {
        // Dots inside a name are harmless, so "a..b" is accepted. Writing a key shows that each
        // accepted name really leads to a file directly in the folder.
        auto defaults = store.suite(name);
        ASSERT_NE(defaults, nullptr) << name;
        defaults->set("k", 1);
        EXPECT_TRUE(fs::is_regular_file(fileOf(name))) << name;
    }
    EXPECT_FALSE(fs::exists(home / "x.plist"));
}
