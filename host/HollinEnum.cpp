// hollin-enum: lists the installed products that take updates, the way an updater does it: it loads the
// tarsel_hollin library by path, resolves its three functions, opens a session, takes every record and
// closes the session. Exit status: 0 done, 1 the library or the session failed, 2 bad arguments, 3 no products
// because the database library was not found, 4 (with --diagnostics) no products because the database could
// not be opened.
#include <CLI/CLI.hpp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/KilnEntryPoints.h"
#include "host/Listing.h"
#include "logsinks/ExpandingSink.h"
#include "platform/Module.h"
#include "platform/Process.h"
#include "platform/SystemText.h"
#include "tarsel_hollin.h"

namespace {

using hollin::host::HollinFunctions;
using hollin::host::Product;
using hollin::platform::UniqueModule;

constexpr int kFailure = 1;
constexpr int kUsage = 2;
constexpr int kNoDatabaseLibrary = 3;
constexpr int kDatabaseNotOpened = 4;

// The database library that the library loads while a session is open.
constexpr const char* kDatabaseLibrary = hollin::kKilnLibrary;
// The start of the library's lines for a database or store that it could not open (its category, then the
// message); with no products after one of them, the database was not empty but unreadable.
constexpr const char* kOpenFailureLine = "QRBService: Failed to open ";

// Every level the library uses (2 to 5) reaches the sink.
constexpr std::int32_t kShowAllLevels = 5;
constexpr std::int32_t kClearForm = 0;

constexpr const char* kFooter =
    "--diagnostics: a loaded library keeps its logger state to itself, and the shipped library installs\n"
    "no logger, so its diagnostics cannot be seen through --library. With --diagnostics the program runs the\n"
    "same three functions from the library's core built into it instead, with a logger installed that writes\n"
    "every line (levels 2 to 5, clear form, values filled in) to the standard error stream.\n"
    "\n"
    "No products: when the session listed none, a line on stderr says why, as far as the program can tell:\n"
    "tarsel_kiln.dll never came into the process (not found, or it did not load), or it did and the database\n"
    "is empty or could not be opened, which only --diagnostics, seeing the library's own failure lines,\n"
    "tells apart.\n"
    "\n"
    "Exit status: 0 when every record was listed (none from a database that is empty, or that could not be\n"
    "opened when --diagnostics is not given); 1 when the library cannot be loaded, lacks one of its\n"
    "functions, or fails to open or close the session; 2 for bad arguments; 3 when no product was listed\n"
    "because the database library tarsel_kiln.dll was not loaded; 4 with --diagnostics, when no product was\n"
    "listed because the database could not be opened.";

void Complain(const std::string& message) { std::fprintf(stderr, "hollin-enum: %s\n", message.c_str()); }

struct Options {
    std::string library = hollin::platform::FromProgramFolder(HOLLIN_ENUM_LIBRARY_FROM_PROGRAM);
    std::string searchDirectory;
    std::string codeKey;
    bool searchDirectoryGiven = false;
    bool codeKeyGiven = false;
    bool json = false;
    bool diagnostics = false;
};

// The three functions of the library at `path`, or null after saying on stderr what is wrong.
UniqueModule LoadHollin(const std::string& path, HollinFunctions& functions) {
    const auto cannotLoad = [&path](const std::string& reason) {
        Complain("cannot load the library \"" + path + "\": " + reason);
    };
    if (path.empty()) {
        cannotLoad("the path is empty");
        return nullptr;
    }
    if (hollin::platform::PathToWide(path).empty()) {
        cannotLoad("the path is not valid UTF-8");
        return nullptr;
    }
    // A bare name would be searched for in the system's order; the host loads what it is told.
    UniqueModule library = hollin::platform::LoadModuleFile(path);
    if (!library) {
        cannotLoad(hollin::platform::LastErrorText());
        return nullptr;
    }
    bool complete = true;
    auto resolve = [&](const char* name) {
        const hollin::platform::ExportedFunction function = hollin::platform::ExportAddress(library.get(), name);
        if (function == nullptr) {
            Complain("the library \"" + path + "\" has no function " + name + ": " + hollin::platform::LastErrorText());
            complete = false;
        }
        return function;
    };
    // From the generic function type to the real one, which is what the names stand for.
    functions.openSession = reinterpret_cast<decltype(functions.openSession)>(resolve("hollin_OpenSession"));
    functions.getNext = reinterpret_cast<decltype(functions.getNext)>(resolve("hollin_GetNext"));
    functions.closeSession = reinterpret_cast<decltype(functions.closeSession)>(resolve("hollin_CloseSession"));
    if (!complete) return nullptr;
    return library;
}

// Writes each line, expanded, to stderr, and keeps the first one that tells of a database it could not open.
class DiagnosticsSink : public hollin::LogSink {
public:
    void Write(const char* line, va_list args) override {
        const std::string text = hollin::ExpandLine(line, args);
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        const std::size_t failure = text.find(kOpenFailureLine);
        if (openFailure.empty() && failure != std::string::npos) {
            openFailure = text.substr(failure);
            while (!openFailure.empty() && (openFailure.back() == '\n' || openFailure.back() == '\r')) {
                openFailure.pop_back();
            }
        }
    }

    std::string openFailure;  // the first such line from its category on, or empty
};

struct Enumeration {
    std::vector<Product> products;
    bool databaseLibraryLoaded = false;  // tarsel_kiln.dll was in the process with the session open
    std::string openFailure;             // with --diagnostics: the library's line for a database it could not open
};

// One session through the loaded library, or through the core with a logger installed (--diagnostics), and
// what it saw of the database library; null after saying on stderr what failed.
std::optional<Enumeration> RunSession(const Options& options) {
    const char* searchDirectory = options.searchDirectoryGiven ? options.searchDirectory.c_str() : nullptr;
    const char* codeKey = options.codeKeyGiven ? options.codeKey.c_str() : nullptr;
    std::string reason;
    Enumeration enumeration;
    // After the last record and before the close, which unloads it again.
    const auto lookForDatabaseLibrary = [&enumeration] {
        enumeration.databaseLibraryLoaded = hollin::platform::IsModuleInProcess(kDatabaseLibrary);
    };
    std::optional<std::vector<Product>> products;
    if (options.diagnostics) {
        DiagnosticsSink sink;
        hollin::ScopedLogger logger(sink, kShowAllLevels, kClearForm);
        const HollinFunctions core{&hollin_OpenSession, &hollin_GetNext, &hollin_CloseSession};
        products = hollin::host::ListProducts(core, searchDirectory, codeKey, lookForDatabaseLibrary, reason);
        enumeration.openFailure = sink.openFailure;
    } else {
        HollinFunctions functions{};
        const UniqueModule library = LoadHollin(options.library, functions);
        if (!library) return std::nullopt;
        products = hollin::host::ListProducts(functions, searchDirectory, codeKey, lookForDatabaseLibrary, reason);
    }  // the library is unloaded here, before anything is printed
    if (!products) {
        Complain(reason);
        return std::nullopt;
    }
    enumeration.products = std::move(*products);
    return enumeration;
}

// Why the session listed no product, as far as this run can tell, on stderr; the exit status for it.
int ExplainNoProducts(const Enumeration& enumeration, const Options& options) {
    if (!enumeration.databaseLibraryLoaded) {
        const std::string where = options.searchDirectoryGiven
                                      ? "by its bare name and in \"" + options.searchDirectory + "\""
                                      : std::string("by its bare name only, no --search-dir given");
        Complain(std::string("no products: the database library ") + kDatabaseLibrary +
                 " was not found or did not load (looked for " + where +
                 "); --search-dir DIR names its folder, --diagnostics shows each place tried and why");
        return kNoDatabaseLibrary;
    }
    if (!options.diagnostics) {
        Complain(std::string("no products, with ") + kDatabaseLibrary +
                 " loaded: the database is empty or could not be opened; --diagnostics tells which");
        return 0;
    }
    if (!enumeration.openFailure.empty()) {
        Complain("no products: the database could not be opened (" + enumeration.openFailure + ")");
        return kDatabaseNotOpened;
    }
    return 0;  // the database opened and holds no product that takes updates
}

int Run(int argc, const char* const* argv) {
    Options options;
    CLI::App app{
        "Lists the installed products that take updates, as an updater sees them: loads the\n"
        "tarsel_hollin library, opens a session, prints every record and closes the session.\n",
        "hollin-enum"};
    app.add_option("--library", options.library,
                   "The tarsel_hollin library to load (default: " HOLLIN_ENUM_LIBRARY_FROM_PROGRAM_TEXT ")")
        ->type_name("PATH")
        ->capture_default_str();
    app.add_option("--search-dir", options.searchDirectory,
                   "Where the library looks for tarsel_kiln.dll when its bare name does not find it (default: "
                   "nowhere else)")
        ->type_name("DIR");
    app.add_option("--code-key", options.codeKey,
                   "Key that names each product's update domain (default: \"TarselUpdaterCode\")")
        ->type_name("KEY");
    app.add_flag("--json", options.json, "Print one JSON array of objects instead of a table");
    app.add_flag("--diagnostics", options.diagnostics,
                 "Run the core built into this program instead of --library, and show its diagnostic lines on "
                 "stderr (see below)");
    app.footer(kFooter);
    app.failure_message(CLI::FailureMessage::help);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help is a parse "error" with status 0; the real ones get the usage and status 2.
        return app.exit(error) == 0 ? 0 : kUsage;
    }
    options.searchDirectoryGiven = app.count("--search-dir") > 0;
    options.codeKeyGiven = app.count("--code-key") > 0;

    const std::optional<Enumeration> enumeration = RunSession(options);
    if (!enumeration) return kFailure;
    if (options.json) {
        hollin::host::PrintJson(enumeration->products, stdout);
    } else {
        hollin::host::PrintTable(enumeration->products, stdout);
    }
    if (std::fflush(stdout) != 0) {
        Complain("cannot write the output");
        return kFailure;
    }
    return enumeration->products.empty() ? ExplainNoProducts(*enumeration, options) : 0;
}

int RunGuarded(int argc, const char* const* argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        Complain(error.what());
        return kFailure;
    }
}

}  // namespace

#ifdef _WIN32
// The arguments as UTF-16, so that paths outside the ANSI code page survive; the rest of the program, like
// the library, takes UTF-8.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i)
        arguments.push_back(hollin::platform::WideToUtf8(hollin::platform::WideString(argv[i])));
    std::vector<const char*> pointers;
    pointers.reserve(arguments.size());
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    return RunGuarded(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return RunGuarded(argc, argv); }
#endif
