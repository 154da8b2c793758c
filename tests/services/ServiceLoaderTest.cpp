// The library loader against libraries of our own (fixtures/Fixture.c), natively over the stand-in
// kernel calls and under Wine over the real ones: what it loads, records, resolves and releases, and every
// message of its failures, whole, with the system's text in place.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/Logger.h"
#include "services/LoaderLog.h"
#include "services/ServiceLoader.h"
#include "services/fixtures/FixtureLibraries.h"
#include "support/AllocationControl.h"

namespace hollin {
namespace {

using testkit::As;
using testkit::CountsOf;
using testkit::HeldLibrary;
using testkit::Hold;
using testkit::kAbsentDirectory;
using testkit::kFirstDirectory;
using testkit::kLiteralPrefix;
using testkit::kLongDirectory;
using testkit::kSecondDirectory;
using testkit::kUnicodeDirectory;
using testkit::LoaderLog;
using testkit::NoSymbolText;
using testkit::NotLoadedText;

const std::string kAlpha = "fixture_alpha.dll";
const std::string kBeta = "fixture_beta.dll";
const std::string kGamma = "fixture_gamma.dll";
const std::string kAbsent = "fixture_absent.dll";  // nowhere at all

// A path as the loader forms it from a search directory.
std::string InDirectory(const std::string& directory, const std::string& name) { return directory + '\\' + name; }

std::string FailedToLoad(const std::string& name, const std::string& text) {
    return "ServiceLoader: Failed to load library " + name + ": " + text + "\n";
}
std::string UnableToLocate(const std::string& name) { return "ServiceLoader: Unable to locate library " + name + "\n"; }
std::string CantLocateSymbol(const std::string& symbol, const std::string& name, const std::string& text) {
    return "ServiceLoader: Can't locate symbol \"" + symbol + "\" in library \"" + name + "\": " + text + "\n";
}
const std::string kNoName = "ServiceLoader: Tried to load library with no name\n";

using Libraries = ServiceLoader::LibraryMap;

class ServiceLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ServiceLoader::Current(), nullptr); }

    void TearDown() override {
        ServiceLoader::DestroyInstance();
        ExpectNothingLoaded();
    }

    static void ExpectNothingLoaded() {
        for (const char* tag : testkit::kFixtureTags) EXPECT_FALSE(CountsOf(tag).Loaded()) << tag << " is still loaded";
    }

    static ServiceLoader& LoaderWith(const std::vector<std::string>& directories) {
        ServiceLoader& loader = *ServiceLoader::Instance();
        for (const std::string& directory : directories) loader.AddSearchDirectory(directory);
        return loader;
    }

    static int IdentityOf(ServiceLoader& loader, const std::string& library) {
        const FARPROC identity = loader.ResolveSymbol(library.c_str(), "FixtureIdentity");
        return identity != nullptr ? As<int (*)()>(identity)() : -1;
    }
};

TEST_F(ServiceLoaderTest, ResolvesManySymbolsWithOneLoad) {
    LoaderLog log;
    const auto before = CountsOf("alpha");
    ServiceLoader& loader = LoaderWith({kFirstDirectory});

    const FARPROC identity = loader.ResolveSymbol(kAlpha.c_str(), "FixtureIdentity");
    const FARPROC answer = loader.ResolveSymbol(kAlpha.c_str(), "FixtureAnswer");
    ASSERT_NE(identity, nullptr);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(As<int (*)()>(identity)(), 1);
    EXPECT_EQ(As<int (*)()>(answer)(), 42);
    EXPECT_EQ(loader.ResolveSymbol(kAlpha.c_str(), "FixtureIdentity"), identity);

    EXPECT_EQ(CountsOf("alpha").loads, before.loads + 1);
    ASSERT_EQ(loader.KnownLibraries().size(), 1u);
    const HMODULE module = loader.KnownLibraries().at(kAlpha);
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(loader.LoadedLibraries(), (Libraries{{kAlpha, module}}));
    EXPECT_TRUE(log.Messages().empty());

    // One reference taken, one given back: the library leaves the process with the loader.
    ServiceLoader::DestroyInstance();
    EXPECT_EQ(CountsOf("alpha").unloads, before.unloads + 1);
}

// A library someone else loaded is used with a reference of the loader's own: it stays in the process
// while the loader lives, whenever its other holder gives theirs back, and the loader gives back only its own.
TEST_F(ServiceLoaderTest, HoldsALibraryFoundInTheProcessAndGivesBackOnlyItsOwnReference) {
    for (const bool holderLeavesFirst : {false, true}) {
        SCOPED_TRACE(holderLeavesFirst ? "the other holder gives its reference back first" : "the loader goes first");
        HeldLibrary held = Hold(InDirectory(kFirstDirectory, kAlpha));
        ASSERT_NE(held.get(), nullptr);
        const HMODULE module = held.get();
        const auto before = CountsOf("alpha");

        // No search directory: only "already in the process" can find it by its bare name.
        ServiceLoader& loader = LoaderWith({});
        EXPECT_EQ(IdentityOf(loader, kAlpha), 1);
        EXPECT_EQ(loader.KnownLibraries(), (Libraries{{kAlpha, module}}));
        EXPECT_EQ(loader.LoadedLibraries(), (Libraries{{kAlpha, module}}));
        EXPECT_EQ(CountsOf("alpha").loads, before.loads);  // found, not loaded again

        if (holderLeavesFirst) {
            held.reset();
            EXPECT_TRUE(CountsOf("alpha").Loaded());
            EXPECT_EQ(IdentityOf(loader, kAlpha), 1);
            ServiceLoader::DestroyInstance();
        } else {
            ServiceLoader::DestroyInstance();
            EXPECT_TRUE(CountsOf("alpha").Loaded());
            EXPECT_EQ(platform::ModuleInProcess(kAlpha), module);
            held.reset();
        }
        EXPECT_EQ(CountsOf("alpha").unloads, before.unloads + 1);
        EXPECT_EQ(CountsOf("alpha").loads, before.loads);
    }
}

// However often a name is loaded or found again, the loader holds one reference on a library it loaded, and
// gives back exactly one: a second reference of the test's own, were it released twice, would go with it.
TEST_F(ServiceLoaderTest, HoldsOneReferenceOnALibraryItLoadedHoweverOftenAndGivesBackExactlyOne) {
    for (const int loadsBefore : {0, 3}) {
        SCOPED_TRACE(std::to_string(loadsBefore) + " loads of the name before its first use");
        ServiceLoader& loader = LoaderWith({kFirstDirectory});
        for (int i = 0; i < loadsBefore; ++i) loader.LoadNamedLibrary(kAlpha.c_str());
        ASSERT_EQ(IdentityOf(loader, kAlpha), 1);
        EXPECT_EQ(loader.LoadedLibraries().size(), 1u);
        HeldLibrary held = Hold(InDirectory(kFirstDirectory, kAlpha));
        ASSERT_EQ(held.get(), loader.LoadedLibraries().at(kAlpha));

        ServiceLoader::DestroyInstance();
        EXPECT_TRUE(CountsOf("alpha").Loaded());
        held.reset();
        EXPECT_FALSE(CountsOf("alpha").Loaded());
    }
}

// A handle kept in a hint serves only while the loader that found it holds its reference: the next loader
// finds the library again, records it and takes a reference of its own, and a later look-up must not reach
// a module that nobody holds any more.
TEST_F(ServiceLoaderTest, AKeptHandleServesOnlyWhileItsLoaderHoldsIt) {
    ServiceLoader::LibraryHint hint;
    HeldLibrary held = Hold(InDirectory(kFirstDirectory, kBeta));  // the first copy, by bare name
    ASSERT_NE(held.get(), nullptr);
    const auto identity = [&hint](ServiceLoader& loader) {
        const FARPROC address = loader.ResolveSymbol(kBeta.c_str(), "FixtureIdentity", hint);
        return address != nullptr ? As<int (*)()>(address)() : -1;
    };

    ServiceLoader& first = LoaderWith({});
    EXPECT_EQ(identity(first), 1);
    EXPECT_EQ(identity(first), 1);
    ServiceLoader::DestroyInstance();

    ServiceLoader& second = LoaderWith({kSecondDirectory});
    EXPECT_EQ(identity(second), 1);  // still in the process: found by its bare name again
    EXPECT_EQ(second.LoadedLibraries(), (Libraries{{kBeta, held.get()}}));
    held.reset();
    EXPECT_TRUE(CountsOf("beta_first").Loaded());  // on the second loader's reference now
    EXPECT_EQ(identity(second), 1);
    ServiceLoader::DestroyInstance();
    EXPECT_FALSE(CountsOf("beta_first").Loaded());

    // Nothing holds the first copy now: the next loader finds the second.
    ServiceLoader& third = LoaderWith({kSecondDirectory});
    EXPECT_EQ(identity(third), 2);
    EXPECT_EQ(third.LoadedLibraries().size(), 1u);
}

// Through a hint, failures are found, logged and retried on every call exactly as by name alone, and a
// library that turns up later is found then.
TEST_F(ServiceLoaderTest, AHintResolvesAndFailsAsTheNameDoes) {
    LoaderLog log;
    ServiceLoader& loader = LoaderWith({});
    ServiceLoader::LibraryHint hint;
    EXPECT_EQ(loader.ResolveSymbol(kAlpha.c_str(), "FixtureIdentity", hint), nullptr);
    EXPECT_EQ(loader.ResolveSymbol(kAlpha.c_str(), "FixtureIdentity", hint), nullptr);
    const std::string failed = FailedToLoad(kAlpha, NotLoadedText(kAlpha));
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{failed, UnableToLocate(kAlpha), failed, UnableToLocate(kAlpha)}));

    loader.AddSearchDirectory(kFirstDirectory);
    const FARPROC identity = loader.ResolveSymbol(kAlpha.c_str(), "FixtureIdentity", hint);
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(As<int (*)()>(identity)(), 1);
    EXPECT_EQ(loader.ResolveSymbol(kAlpha.c_str(), "FixtureIdentity", hint), identity);
    EXPECT_EQ(log.Messages().size(), 4u);

    EXPECT_EQ(loader.ResolveSymbol(kAlpha.c_str(), "FixtureMissing", hint), nullptr);
    EXPECT_EQ(loader.ResolveSymbol(kAlpha.c_str(), "FixtureMissing", hint), nullptr);
    const std::string missing = CantLocateSymbol("FixtureMissing", kAlpha,
                                                 NoSymbolText(InDirectory(kFirstDirectory, kAlpha), "FixtureMissing"));
    ASSERT_EQ(log.Messages().size(), 6u);
    EXPECT_EQ(log.Messages()[4], missing);
    EXPECT_EQ(log.Messages()[5], missing);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_TRUE(CountsOf("alpha").Loaded());
    EXPECT_EQ(loader.LoadedLibraries().size(), 1u);
}

// Every look-up clears the thread's last error before it asks, so that what a caller reads afterwards is the
// look-up's own outcome: a look-up that succeeds leaves 0, by name, through a hint that has yet to find the
// library, and through a current one. The system's GetProcAddress leaves the value alone on success.
TEST_F(ServiceLoaderTest, EveryLookUpClearsTheLastErrorBeforeItAsks) {
    ServiceLoader& loader = LoaderWith({kFirstDirectory});
    ServiceLoader::LibraryHint hint;
    const std::vector<std::pair<const char*, std::function<FARPROC()>>> lookUps{
        {"by name", [&] { return loader.ResolveSymbol(kAlpha.c_str(), "FixtureIdentity"); }},
        {"through a new hint", [&] { return loader.ResolveSymbol(kAlpha.c_str(), "FixtureIdentity", hint); }},
        {"through a current hint", [&] { return loader.ResolveSymbol(kAlpha.c_str(), "FixtureIdentity", hint); }},
    };
    for (const auto& [label, lookUp] : lookUps) {
        SCOPED_TRACE(label);
        SetLastError(ERROR_MOD_NOT_FOUND);
        EXPECT_NE(lookUp(), nullptr);
        EXPECT_EQ(GetLastError(), 0u);
    }
}

// Every form of directory a caller may pass finds the library in it: the path tried names the file in that
// directory. After "\\?\" the system takes the path as written, where a doubled backslash would name nothing.
TEST_F(ServiceLoaderTest, FindsTheLibraryInEveryFormOfDirectory) {
    const std::string kDelta = "fixture_delta.dll";
    ASSERT_GT(kLongDirectory.size() + 1 + kDelta.size(), 260u);
    struct Case {
        const char* label;
        std::string library;
        std::string directory;
        int identity;
        const char* tag;
    };
    const Case cases[] = {
        {"plain", kAlpha, kFirstDirectory, 1, "alpha"},
        {"plain, with a trailing backslash", kAlpha, kFirstDirectory + "\\", 1, "alpha"},
        {"\\\\?\\", kAlpha, kLiteralPrefix + kFirstDirectory, 1, "alpha"},
        {"\\\\?\\ with a trailing backslash", kAlpha, kLiteralPrefix + kFirstDirectory + "\\", 1, "alpha"},
        {"longer than 260 characters, \\\\?\\", kDelta, kLiteralPrefix + kLongDirectory, 3, "delta_long"},
        {"longer than 260 characters, \\\\?\\ with a trailing backslash", kDelta,
         kLiteralPrefix + kLongDirectory + "\\", 3, "delta_long"},
        {"beyond ASCII", kDelta, kUnicodeDirectory, 4, "delta_unicode"},
        {"beyond ASCII, with a trailing backslash", kDelta, kUnicodeDirectory + "\\", 4, "delta_unicode"},
        {"beyond ASCII, \\\\?\\ with a trailing backslash", kDelta, kLiteralPrefix + kUnicodeDirectory + "\\", 4,
         "delta_unicode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoaderLog log;
        ServiceLoader& loader = LoaderWith({c.directory});
        EXPECT_EQ(IdentityOf(loader, c.library), c.identity);
        EXPECT_TRUE(log.Messages().empty());
        EXPECT_TRUE(CountsOf(c.tag).Loaded());
        std::vector<std::string> held;
        for (const auto& entry : loader.LoadedLibraries()) held.push_back(entry.first);
        EXPECT_EQ(held, std::vector<std::string>{c.library});
        ServiceLoader::DestroyInstance();
        EXPECT_FALSE(CountsOf(c.tag).Loaded());
    }
}

TEST_F(ServiceLoaderTest, LooksForTheBareNameFirstThenInEachDirectoryInOrder) {
    struct Case {
        const char* label;
        std::string library;
        std::vector<std::string> directories;
        int identity;  // which copy was loaded
        const char* loadedTag;
        const char* untouchedTag;  // a copy further down the order, never mapped
    };
    const Case cases[] = {
        {"first directory wins", kBeta, {kFirstDirectory, kSecondDirectory}, 1, "beta_first", "beta_second"},
        {"directories in the order added", kBeta, {kSecondDirectory, kFirstDirectory}, 2, "beta_second", "beta_first"},
        {"a directory without it is passed over",
         kBeta,
         {kAbsentDirectory, kSecondDirectory},
         2,
         "beta_second",
         "beta_first"},
        {"a trailing backslash gives two, which the system takes",
         kBeta,
         {kFirstDirectory + "\\", kSecondDirectory},
         1,
         "beta_first",
         "beta_second"},
        {"the bare name before any directory", kGamma, {kFirstDirectory}, 0, "gamma_bare", "gamma_first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoaderLog log;
        const auto untouched = CountsOf(c.untouchedTag);
        ServiceLoader& loader = LoaderWith(c.directories);

        EXPECT_EQ(IdentityOf(loader, c.library), c.identity);
        EXPECT_TRUE(CountsOf(c.loadedTag).Loaded());
        EXPECT_EQ(CountsOf(c.untouchedTag).loads, untouched.loads);
        // Recorded under the name asked for, never under the path it was found at.
        ASSERT_EQ(loader.KnownLibraries().size(), 1u);
        const HMODULE module = loader.KnownLibraries().at(c.library);
        EXPECT_EQ(loader.LoadedLibraries(), (Libraries{{c.library, module}}));
        EXPECT_EQ(loader.SearchDirectories(), c.directories);
        EXPECT_TRUE(log.Messages().empty());

        ServiceLoader::DestroyInstance();
        EXPECT_FALSE(CountsOf(c.loadedTag).Loaded());
    }
}

TEST_F(ServiceLoaderTest, AMissingLibraryLogsBothMessagesOnEveryCall) {
    struct Case {
        const char* label;
        std::vector<std::string> directories;
        std::string lastAttempt;  // the system's text describes this one
    };
    const Case cases[] = {
        {"bare name only", {}, kAbsent},
        {"every directory in turn", {kFirstDirectory, kSecondDirectory}, InDirectory(kSecondDirectory, kAbsent)},
        {"two backslashes after a directory that ends in one",
         {kFirstDirectory + "\\"},
         kFirstDirectory + "\\\\" + kAbsent},
        {"one after a \\\\?\\ directory that ends in one",
         {kLiteralPrefix + kFirstDirectory + "\\"},
         kLiteralPrefix + kFirstDirectory + "\\" + kAbsent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoaderLog log;
        ServiceLoader& loader = LoaderWith(c.directories);
        EXPECT_EQ(loader.ResolveSymbol(kAbsent.c_str(), "FixtureIdentity"), nullptr);
        EXPECT_EQ(loader.ResolveSymbol(kAbsent.c_str(), "FixtureAnswer"), nullptr);

        const std::string failed = FailedToLoad(kAbsent, NotLoadedText(c.lastAttempt));
        EXPECT_EQ(log.Messages(),
                  (std::vector<std::string>{failed, UnableToLocate(kAbsent), failed, UnableToLocate(kAbsent)}));
        EXPECT_TRUE(loader.KnownLibraries().empty());
        EXPECT_TRUE(loader.LoadedLibraries().empty());
        EXPECT_EQ(GetLastError(), 0u);  // the text was fetched, which clears the value
        ServiceLoader::DestroyInstance();
    }
}

TEST_F(ServiceLoaderTest, ARegisteredNameThatDoesNotLoadKeepsItsNullHandle) {
    LoaderLog log;
    ServiceLoader& loader = LoaderWith({});
    loader.RegisterLibrary(kAbsent.c_str());
    loader.LoadNamedLibrary(kAbsent.c_str());
    EXPECT_EQ(loader.ResolveSymbol(kAbsent.c_str(), "FixtureIdentity"), nullptr);

    const std::string failed = FailedToLoad(kAbsent, NotLoadedText(kAbsent));
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{failed, failed, UnableToLocate(kAbsent)}));
    EXPECT_EQ(loader.KnownLibraries(), (Libraries{{kAbsent, nullptr}}));
    EXPECT_TRUE(loader.LoadedLibraries().empty());
}

TEST_F(ServiceLoaderTest, AnEmptyNameLogsAndLoadsNothing) {
    LoaderLog log;
    ServiceLoader& loader = LoaderWith({kFirstDirectory});
    loader.LoadNamedLibrary("");
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{kNoName}));

    EXPECT_EQ(loader.ResolveSymbol("", "FixtureIdentity"), nullptr);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{kNoName, kNoName, UnableToLocate("")}));
    EXPECT_TRUE(loader.KnownLibraries().empty());
    EXPECT_TRUE(loader.LoadedLibraries().empty());
}

TEST_F(ServiceLoaderTest, AMissingSymbolLogsOncePerCallAndTheLibraryStays) {
    LoaderLog log;
    ServiceLoader& loader = LoaderWith({kFirstDirectory});
    EXPECT_EQ(loader.ResolveSymbol(kAlpha.c_str(), "FixtureMissing"), nullptr);
    EXPECT_EQ(loader.ResolveSymbol(kAlpha.c_str(), "FixtureMissing"), nullptr);

    const std::string message = CantLocateSymbol("FixtureMissing", kAlpha,
                                                 NoSymbolText(InDirectory(kFirstDirectory, kAlpha), "FixtureMissing"));
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{message, message}));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_TRUE(CountsOf("alpha").Loaded());
    ASSERT_EQ(loader.LoadedLibraries().size(), 1u);
    EXPECT_EQ(loader.KnownLibraries(), loader.LoadedLibraries());
    EXPECT_EQ(IdentityOf(loader, kAlpha), 1);
}

// Each message at its level, with the values its argument format names (seen in the obscured form).
TEST_F(ServiceLoaderTest, MessagesCarryTheirLevelAndArgumentFormat) {
    auto obscured = [](const char* messageFormat, const std::string& values) {
        char identifier[16];
        std::snprintf(
            identifier, sizeof identifier, "%010ld",
            static_cast<long>(MessageFormatHash(messageFormat, std::char_traits<char>::length(messageFormat))));
        return "/ServiceLoader" + std::string(identifier) + "/ " + values + "\n";
    };
    const std::string notLoaded = NotLoadedText(InDirectory(kFirstDirectory, kAbsent));
    struct Case {
        const char* label;
        std::int32_t level;
        void (*provoke)(ServiceLoader&);
        std::vector<std::string> lines;  // at that level, obscured
    };
    const Case cases[] = {
        {"no name",
         5,
         [](ServiceLoader& loader) { loader.LoadNamedLibrary(""); },
         {obscured("Tried to load library with no name", "")}},
        {"failed to load",
         2,
         [](ServiceLoader& loader) { loader.LoadNamedLibrary("fixture_absent.dll"); },
         {obscured("Failed to load library %s: %s", kAbsent + " " + notLoaded)}},
        {"unable to locate",
         2,
         [](ServiceLoader& loader) { loader.ResolveSymbol("fixture_absent.dll", "FixtureIdentity"); },
         {obscured("Failed to load library %s: %s", kAbsent + " " + notLoaded),
          obscured("Unable to locate library %s", kAbsent)}},
        {"symbol",
         2,
         [](ServiceLoader& loader) { loader.ResolveSymbol("fixture_alpha.dll", "FixtureMissing"); },
         {obscured("Can't locate symbol \"%s\" in library \"%s\": %s", "FixtureMissing " + kAlpha)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        {
            LoaderLog below(c.level - 1, 1);
            c.provoke(LoaderWith({kFirstDirectory}));
            ServiceLoader::DestroyInstance();
            EXPECT_TRUE(below.Messages().empty());
        }
        {
            LoaderLog at(c.level, 1);
            c.provoke(LoaderWith({kFirstDirectory}));
            ServiceLoader::DestroyInstance();
            EXPECT_EQ(at.Messages(), c.lines);
        }
    }
}

TEST_F(ServiceLoaderTest, AddSearchDirectoryIgnoresAnEmptyTextAndKeepsRepeats) {
    ServiceLoader& loader = LoaderWith({});
    loader.AddSearchDirectory("");
    EXPECT_TRUE(loader.SearchDirectories().empty());
    loader.AddSearchDirectory(kSecondDirectory);
    loader.AddSearchDirectory("");
    loader.AddSearchDirectory(kFirstDirectory);
    loader.AddSearchDirectory(kSecondDirectory);
    EXPECT_EQ(loader.SearchDirectories(),
              (std::vector<std::string>{kSecondDirectory, kFirstDirectory, kSecondDirectory}));
}

TEST_F(ServiceLoaderTest, RegisterLibraryNotesANewNameAndKeepsAnExistingHandle) {
    const auto before = CountsOf("beta_first");
    ServiceLoader& loader = LoaderWith({kFirstDirectory});
    ASSERT_EQ(IdentityOf(loader, kAlpha), 1);
    const HMODULE alpha = loader.KnownLibraries().at(kAlpha);

    loader.RegisterLibrary(kAlpha.c_str());
    loader.RegisterLibrary(kBeta.c_str());
    EXPECT_EQ(loader.KnownLibraries(), (Libraries{{kAlpha, alpha}, {kBeta, nullptr}}));
    EXPECT_EQ(loader.LoadedLibraries(), (Libraries{{kAlpha, alpha}}));
    EXPECT_EQ(CountsOf("beta_first").loads, before.loads);  // registering loads nothing

    EXPECT_EQ(IdentityOf(loader, kBeta), 1);
    EXPECT_NE(loader.KnownLibraries().at(kBeta), nullptr);
    EXPECT_EQ(loader.LoadedLibraries().size(), 2u);
}

TEST_F(ServiceLoaderTest, NamesAreKeptCaseSensitivelyInByteOrder) {
    ServiceLoader& loader = LoaderWith({});
    for (const char* name : {"b", "B", "\xC3\xA9", "a", "ab", "A"}) loader.RegisterLibrary(name);
    std::vector<std::string> names;
    for (const auto& entry : loader.KnownLibraries()) names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "a", "ab", "b", "\xC3\xA9"}));
}

TEST_F(ServiceLoaderTest, DestroyInstanceWithoutOneDoesNothingAndTheNextLoaderStartsEmpty) {
    ServiceLoader::DestroyInstance();
    EXPECT_EQ(ServiceLoader::Current(), nullptr);

    ServiceLoader& loader = LoaderWith({kFirstDirectory});
    ASSERT_EQ(IdentityOf(loader, kAlpha), 1);
    loader.RegisterLibrary(kAbsent.c_str());
    EXPECT_EQ(ServiceLoader::Instance(), &loader);
    ServiceLoader::DestroyInstance();
    EXPECT_EQ(ServiceLoader::Current(), nullptr);
    EXPECT_FALSE(CountsOf("alpha").Loaded());
    ServiceLoader::DestroyInstance();

    ServiceLoader& fresh = *ServiceLoader::Instance();
    EXPECT_EQ(ServiceLoader::Current(), &fresh);
    EXPECT_TRUE(fresh.KnownLibraries().empty());
    EXPECT_TRUE(fresh.LoadedLibraries().empty());
    EXPECT_TRUE(fresh.SearchDirectories().empty());
}

// Destruction converts names on the stack: it cannot fail for want of memory, and releases everything.
TEST_F(ServiceLoaderTest, DestructionAllocatesNothing) {
    ServiceLoader& loader = LoaderWith({kFirstDirectory});
    ASSERT_EQ(IdentityOf(loader, kAlpha), 1);
    ASSERT_EQ(IdentityOf(loader, kBeta), 1);
    std::size_t allocated;
    {
        testkit::ArmedAllocations allocations(1);
        ServiceLoader::DestroyInstance();
        allocated = allocations.Count();
    }
    EXPECT_EQ(allocated, 0u);
    EXPECT_EQ(ServiceLoader::Current(), nullptr);
}

// Out of memory at every allocation of a first resolution in turn: the exception reaches the caller, the
// maps stay as they were, and no reference is left behind that nothing would give back.
TEST_F(ServiceLoaderTest, RunningOutOfMemoryLeavesTheMapsAndTheProcessAsTheyWere) {
    for (std::size_t failAt = 1;; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt));
        ServiceLoader& loader = LoaderWith({kAbsentDirectory, kFirstDirectory});
        bool failed = false;
        bool failureHappened;
        {
            testkit::ArmedAllocations allocations(failAt);
            try {
                loader.ResolveSymbol(kAlpha.c_str(), "FixtureIdentity");
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            failureHappened = allocations.FailureHappened();
        }
        EXPECT_EQ(failed, failureHappened);
        if (failed) {
            EXPECT_TRUE(loader.KnownLibraries().empty());
            EXPECT_TRUE(loader.LoadedLibraries().empty());
            EXPECT_FALSE(CountsOf("alpha").Loaded());
        } else {
            EXPECT_EQ(loader.LoadedLibraries().size(), 1u);
        }
        ServiceLoader::DestroyInstance();
        ExpectNothingLoaded();
        if (!failed) break;
    }
}

}  // namespace
}  // namespace hollin
