// hollin-enum: lists the installed products that take updates, the way an updater does it: it loads the
// tarsel_hollin library by path, resolves its three functions, opens a session, takes every record and
// closes the session. With --explain it says for every product why it is listed or passed over, and with
// --capture it writes what the database library answered as a data file of the stand-in. The exit statuses
// are in host/SessionRecording.h and in the help's footer.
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
#include "host/Output.h"
#include "host/SessionRecording.h"
#include "logsinks/ExpandingSink.h"
#include "platform/Module.h"
#include "platform/Process.h"
#include "platform/SystemText.h"
#include "session/Explanation.h"
#include "session/SessionState.h"
#include "tarsel_hollin.h"

namespace {

using hollin::ListedRecord;
using hollin::host::DatabaseState;
using hollin::host::HollinFunctions;
using hollin::platform::UniqueModule;

// Every level the library uses (2 to 5) reaches the sink.
constexpr std::int32_t kShowAllLevels = 5;
constexpr std::int32_t kClearForm = 0;

constexpr const char* kFooter =
    "--explain: before the products, the state of the database library (loaded or not, the entry points it\n"
    "lacks) and of each store (opened, does not exist, or could not be opened, with the result text; the\n"
    "Master store's listing); then, for every product code of the Master store in the session's order (sorted\n"
    "by their bytes), one line: the code in quotes, listed, or passed over with the reason hollin_GetNext\n"
    "itself used, and every value of the product as the database library answered it (the ones that decided,\n"
    "then the others, read for the explanation only: a text in quotes, none, succeeded without a value, or\n"
    "failed with its code); last, the count by reason. With --json, the same as one object. In text, a byte\n"
    "that is a control or not UTF-8 shows as \\xHH, a quote as \\\", and a backslash doubled where it could\n"
    "start an escape.\n"
    "\n"
    "--capture FILE: writes what the database library answered to the session (the state of each store, the\n"
    "Master store's listing, every value the enumeration and the explanation read, exactly) as a data file of\n"
    "the tarsel_kiln stand-in, which then answers the same: TARSEL_KILN_STANDIN_DATA=FILE replays it.\n"
    "\n"
    "--diagnostics, --explain, --capture: a loaded library keeps its logger and its database calls to itself,\n"
    "and the shipped library installs no logger. These run the same three functions from the library's core\n"
    "built into this program instead of --library; --diagnostics installs a logger that writes every line\n"
    "(levels 2 to 5, clear form, values filled in) to the standard error stream.\n"
    "\n"
    "No products: a line on stderr says why, from what the core reports of the database (through --library,\n"
    "the program asks the core built into it in one more, quiet, session).\n"
    "\n"
    "Exit status:\n"
    "  0  the session ran and every record was listed; none, with a line on stderr saying why, when the\n"
    "     database is empty or none of its product codes qualifies (a KILN database that did not open leaves\n"
    "     the products without their payload values, and the fall-back reads decide)\n"
    "  1  the library cannot be loaded or lacks one of its functions, the session fails, or the output or the\n"
    "     capture cannot be written (the output is still printed when only the capture fails; a capture onto\n"
    "     the data file in use is refused)\n"
    "  2  bad arguments (an option's value that starts with \"--\" is taken for a missing value)\n"
    "  3  no products: the database library tarsel_kiln.dll was not loaded\n"
    "  4  no products: the database could not be opened (the Master store did not open, its listing failed,\n"
    "     or tarsel_kiln.dll lacks an entry point the listing needs)\n"
    "  5  no products: the Master store does not exist";

void Complain(const std::string& message) { std::fprintf(stderr, "hollin-enum: %s\n", message.c_str()); }

struct Options {
    std::string library = hollin::platform::FromProgramFolder(HOLLIN_ENUM_LIBRARY_FROM_PROGRAM);
    std::string searchDirectory;
    std::string codeKey;
    std::string capture;
    bool searchDirectoryGiven = false;
    bool codeKeyGiven = false;
    bool json = false;
    bool diagnostics = false;
    bool explain = false;
    bool captureGiven = false;

    const char* SearchDirectory() const { return searchDirectoryGiven ? searchDirectory.c_str() : nullptr; }
    const char* CodeKey() const { return codeKeyGiven ? codeKey.c_str() : nullptr; }
    bool RunsCore() const { return diagnostics || explain || captureGiven; }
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

// Writes each line, expanded, to stderr.
class DiagnosticsSink : public hollin::LogSink {
public:
    void Write(const char* line, va_list args) override {
        const std::string text = hollin::ExpandLine(line, args);
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    }
};

struct Enumeration {
    std::vector<ListedRecord> products;
    DatabaseState state;
    std::vector<hollin::ProductExplanation> explanations;  // with --explain or --capture
    bool captureFailed = false;                            // said on stderr; the output is still printed
};

// The data file the stand-in database library read, when the one in the process is the stand-in (the real
// library has no such export) and its data came from a file.
std::optional<std::string> StandinDataFile() {
    const HMODULE library = hollin::platform::ModuleInProcess(hollin::kKilnLibrary);
    if (library == nullptr) return std::nullopt;
    const auto dataFile = hollin::platform::ExportAs<const char* (*)()>(library, "kilnStandinDataFile");
    if (dataFile == nullptr) return std::nullopt;
    const char* path = dataFile();
    if (path == nullptr || *path == '\0') return std::nullopt;
    return std::string(path);
}

// One session through the core built into the program, with what the database library answered recorded:
// the records, the database's state and, when asked, every product's explanation and the capture. Null
// after saying on stderr what failed.
std::optional<Enumeration> RunCore(const Options& options, bool explain) {
    std::optional<DiagnosticsSink> sink;
    std::optional<hollin::ScopedLogger> logger;
    if (options.diagnostics) logger.emplace(sink.emplace(), kShowAllLevels, kClearForm);
    hollin::host::SessionRecorder recorder;
    Enumeration enumeration;
    std::optional<std::string> dataFile;
    const auto beforeClose = [&] {
        const hollin::Session& session = hollin::TheSession();
        const std::size_t codes = session.productCodes != nullptr ? session.productCodes->size() : 0;
        enumeration.state = hollin::host::ObserveDatabase(recorder, codes);
        if (explain) enumeration.explanations = hollin::ExplainProducts(session);
        dataFile = StandinDataFile();
    };
    const HollinFunctions core{&hollin_OpenSession, &hollin_GetNext, &hollin_CloseSession};
    std::string reason;
    std::optional<std::vector<ListedRecord>> products =
        hollin::host::ListProducts(core, options.SearchDirectory(), options.CodeKey(), beforeClose, reason);
    if (!products) {
        Complain(reason);
        return std::nullopt;
    }
    enumeration.products = std::move(*products);
    if (options.captureGiven) {
        if (!enumeration.state.libraryLoaded) {
            Complain(std::string("nothing captured: ") + hollin::kKilnLibrary + " was not loaded, so nothing was read");
        } else if (dataFile && hollin::host::SameFile(options.capture, *dataFile)) {
            // It would replace the data it was read from, and lose what the session did not read.
            Complain("cannot write the capture \"" + options.capture + "\": it is the data file in use, \"" +
                     *dataFile + "\"");
            enumeration.captureFailed = true;
        } else if (!hollin::host::WriteCapture(recorder, options.capture, reason)) {
            Complain(reason);
            enumeration.captureFailed = true;
        }
    }
    return enumeration;
}

// The session through the loaded library; when it lists nothing with the database library loaded, one more
// session through the core tells the database's state. Null after saying on stderr what failed.
std::optional<Enumeration> RunThroughLibrary(const Options& options) {
    Enumeration enumeration;
    {
        HollinFunctions functions{};
        const UniqueModule library = LoadHollin(options.library, functions);
        if (!library) return std::nullopt;
        // After the last record and before the close, which unloads it again.
        const auto lookForDatabaseLibrary = [&enumeration] {
            enumeration.state.libraryLoaded = hollin::platform::IsModuleInProcess(hollin::kKilnLibrary);
        };
        std::string reason;
        std::optional<std::vector<ListedRecord>> products = hollin::host::ListProducts(
            functions, options.SearchDirectory(), options.CodeKey(), lookForDatabaseLibrary, reason);
        if (!products) {
            Complain(reason);
            return std::nullopt;
        }
        enumeration.products = std::move(*products);
    }  // the library is unloaded here, before anything is printed
    if (!enumeration.products.empty() || !enumeration.state.libraryLoaded) return enumeration;
    std::optional<Enumeration> probe = RunCore(options, false);
    if (!probe) return std::nullopt;
    if (!probe->products.empty()) {
        Complain("the library \"" + options.library +
                 "\" listed no product, but the core built into this program lists " +
                 std::to_string(probe->products.size()) + ": they are not the same library");
        return std::nullopt;
    }
    enumeration.state = std::move(probe->state);
    return enumeration;
}

// The explanation's listed products are the records hollin_GetNext handed out, in the same order.
bool AgreesWithRecords(const Enumeration& enumeration) {
    std::vector<ListedRecord> listed;
    for (const hollin::ProductExplanation& product : enumeration.explanations) {
        if (product.verdict == hollin::Verdict::listed) listed.push_back(product.record);
    }
    return listed == enumeration.products;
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
    app.add_flag("--json", options.json, "Print JSON instead of text");
    app.add_flag("--explain", options.explain,
                 "Say for every product why it is listed or passed over, and the state of the database (see "
                 "below)");
    app.add_option("--capture", options.capture,
                   "Write what the database library answered as a data file of the stand-in (see below)")
        ->type_name("FILE");
    app.add_flag("--diagnostics", options.diagnostics,
                 "Run the core built into this program instead of --library, and show its diagnostic lines on "
                 "stderr (see below)");
    app.footer(kFooter);
    app.failure_message(CLI::FailureMessage::help);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help is a parse "error" with status 0; the real ones get the usage and status 2.
        return app.exit(error) == 0 ? 0 : hollin::host::kExitUsage;
    }
    options.searchDirectoryGiven = app.count("--search-dir") > 0;
    options.codeKeyGiven = app.count("--code-key") > 0;
    options.captureGiven = app.count("--capture") > 0;
    // The parser takes the word after an option as its value whatever it is: "--capture --json" would write
    // a file named "--json". A value that starts with "--" is taken for a forgotten value (a file of such a
    // name is still reached as ./--name).
    for (const char* name : {"--library", "--search-dir", "--code-key", "--capture"}) {
        const CLI::Option* option = app.get_option(name);
        if (option->count() == 0) continue;
        const std::string& value = option->results().back();
        if (value.rfind("--", 0) == 0) {
            std::string message = name;
            message += " needs a value, and \"" + value + "\" is taken for an option (a path that starts with ";
            message += "\"--\" can be written ./" + value + ")";
            Complain(message);
            return hollin::host::kExitUsage;
        }
    }

    const std::optional<Enumeration> enumeration =
        options.RunsCore() ? RunCore(options, options.explain || options.captureGiven) : RunThroughLibrary(options);
    if (!enumeration) return hollin::host::kExitFailure;
    if ((options.explain || options.captureGiven) && !AgreesWithRecords(*enumeration)) {
        Complain("the explanation's listed products differ from the records hollin_GetNext handed out");
        return hollin::host::kExitFailure;
    }
    const std::string text =
        options.explain && options.json ? hollin::host::ExplanationJson(enumeration->state, enumeration->explanations)
        : options.explain               ? hollin::host::ExplanationText(enumeration->state, enumeration->explanations)
        : options.json                  ? hollin::host::JsonText(enumeration->products)
                                        : hollin::host::TableText(enumeration->products);
    std::string reason;
    if (!hollin::host::WriteWhole(stdout, text, reason)) {
        Complain("cannot write the output: " + reason);
        return hollin::host::kExitFailure;
    }
    if (enumeration->captureFailed) return hollin::host::kExitFailure;
    if (!enumeration->products.empty()) return hollin::host::kExitDone;
    const std::optional<std::string> searchDirectory =
        options.searchDirectoryGiven ? std::optional<std::string>(options.searchDirectory) : std::nullopt;
    const hollin::host::NoProductsVerdict verdict = hollin::host::WhyNoProducts(enumeration->state, searchDirectory);
    Complain(verdict.message);
    return verdict.exitStatus;
}

int RunGuarded(int argc, const char* const* argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        Complain(error.what());
        return hollin::host::kExitFailure;
    }
}

}  // namespace

#ifdef _WIN32
// The arguments as UTF-16, so that paths outside the ANSI code page survive; the rest of the program, like
// the library, takes UTF-8.
int wmain(int argc, wchar_t** argv) {
    hollin::host::BufferStandardOutput();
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
int main(int argc, char** argv) {
    hollin::host::BufferStandardOutput();
    return RunGuarded(argc, argv);
}
#endif
