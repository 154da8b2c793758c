// What hollin-enum learns from the core built into it about one session: what the database library answered
// (recorded through the database service's observer, SessionRecording.cpp), the state of the database that
// follows from it and why no product was listed (NoProducts.cpp), the explanation of every product as text
// and as JSON (ExplanationText.cpp, ExplanationJson.cpp), and the capture of it all as a data file of the
// stand-in (Capture.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "database/NOXQRBService.h"
#include "session/Explanation.h"

namespace hollin::host {

// What one read was answered: its code and, on success, its text (none: the library handed out null).
struct RecordedAnswer {
    ResultCode code = kSuccess;
    std::optional<std::string> value;
};

// Everything the database library answered while it is installed, the first answer to each question kept.
class SessionRecorder final : public ChainedObserver {
public:
    void Opened(SessionKind store, ResultCode code) override;
    void Listed(ResultCode code, const char* const* list) override;
    void DomainRead(SessionKind store, const char* domain, const char* key, ResultCode code,
                    const char* value) override;
    void PayloadRead(const char* domain, std::int32_t selector, const char* key, ResultCode code,
                     const char* value) override;

    // The code of the first open of each store (KILN, Master, Cache), when one was made.
    std::map<SessionKind, ResultCode> opens;
    // The Master store's listing: its code, and on success the names in the library's order (none: a null list).
    std::optional<ResultCode> listingCode;
    std::optional<std::vector<std::string>> listedNames;
    // The answer to every read, by (store, domain, key) and by (domain, selector, key).
    std::map<std::tuple<SessionKind, std::string, std::string>, RecordedAnswer> domainValues;
    std::map<std::tuple<std::string, std::int32_t, std::string>, RecordedAnswer> payloadValues;
};

// The database as the session met it.
struct DatabaseState {
    bool libraryLoaded = false;                   // tarsel_kiln.dll was in the process with the session open
    std::vector<std::string> missingEntryPoints;  // of those the session calls, when it was
    std::map<SessionKind, ResultCode> opens;      // as the recorder has them
    std::optional<ResultCode> listingCode;
    std::optional<std::size_t> listedNames;  // on success with a list: how many names (duplicates counted)
    std::size_t productCodes = 0;
};

// The library's state, while the session is open (the recorder's answers are taken as they are then).
DatabaseState ObserveDatabase(const SessionRecorder& recorder, std::size_t productCodes);

// Why a session listed no product, from the state: the exit status and the line for stderr (without the
// program's name).
struct NoProductsVerdict {
    int exitStatus;
    std::string message;
};
NoProductsVerdict WhyNoProducts(const DatabaseState& state, const std::optional<std::string>& searchDirectory);

// The explanation for people: the state of the library and of each store, one line per product, the count.
// Every text from the database is escaped (host/Text.h), the product code quoted, so that a product is one
// line.
std::string ExplanationText(const DatabaseState& state, const std::vector<ProductExplanation>& products);
// The same as one JSON object.
std::string ExplanationJson(const DatabaseState& state, const std::vector<ProductExplanation>& products);

// The data file of the stand-in that answers as the library did: the state of each store, the Master store's
// listing, and every answer to a read, exactly (a text, a success without one, a failure's code; a read that
// found nothing writes nothing). Nothing that was not read is written.
std::string CaptureText(const SessionRecorder& recorder);
// The same written to `path` through ReplaceFileWhole (host/Output.h): the file there is replaced whole or left as
// it was. False with the reason, the system's text included, in `error`.
bool WriteCapture(const SessionRecorder& recorder, const std::string& path, std::string& error);

// The exit statuses of the program.
constexpr int kExitDone = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoDatabaseLibrary = 3;
constexpr int kExitDatabaseNotOpened = 4;
constexpr int kExitNoMasterStore = 5;

}  // namespace hollin::host
