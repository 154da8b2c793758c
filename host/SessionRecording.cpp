// The recorder of what the database library answered, and the database's state that follows from it.
#include "host/SessionRecording.h"

#include "database/KilnEntryPoints.h"
#include "platform/Module.h"

namespace hollin::host {

void SessionRecorder::Opened(SessionKind store, ResultCode code) {
    // emplace leaves an existing entry alone, which is what keeps the first code when a store is
    // opened again. The call is passed on to the base class either way, as in the other overrides.
    opens.emplace(store, code);
    ChainedObserver::Opened(store, code);
}

void SessionRecorder::Listed(ResultCode code, const char* const* list) {
    // The code doubles as the mark that a listing was seen: after a failed first listing, a later
    // successful one is not recorded.
    if (!listingCode) {
        listingCode = code;
        if (code == kSuccess && list != nullptr) {
            // Created before the loop, so that a list with no names gives an empty vector and
            // stays distinct from a null list. The array ends with a null pointer.
            listedNames.emplace();
            for (const char* const* name = list; *name != nullptr; ++name) listedNames->emplace_back(*name);
        }
    }
    ChainedObserver::Listed(code, list);
}

void SessionRecorder::DomainRead(SessionKind store, const char* domain, const char* key, ResultCode code,
                                 const char* value) {
    RecordedAnswer answer{code, std::nullopt};
    // Copied into a string of the recorder's own, so the answer outlives the library's buffer.
    if (code == kSuccess && value != nullptr) answer.value = value;
    domainValues.emplace(std::make_tuple(store, std::string(domain), std::string(key)), std::move(answer));
    ChainedObserver::DomainRead(store, domain, key, code, value);
}

void SessionRecorder::PayloadRead(const char* domain, std::int32_t selector, const char* key, ResultCode code,
                                  const char* value) {
    RecordedAnswer answer{code, std::nullopt};
    if (code == kSuccess && value != nullptr) answer.value = value;
    // With the selector in the key, the same domain and key read under two selectors keep two
    // answers.
    payloadValues.emplace(std::make_tuple(std::string(domain), selector, std::string(key)), std::move(answer));
    ChainedObserver::PayloadRead(domain, selector, key, code, value);
}

DatabaseState ObserveDatabase(const SessionRecorder& recorder, std::size_t productCodes) {
    DatabaseState state;
    const HMODULE library = platform::ModuleInProcess(kKilnLibrary);
    state.libraryLoaded = library != nullptr;
    if (library != nullptr) {
        // Without the library `missingEntryPoints` stays empty, so an empty list means "all
        // present" only when `libraryLoaded` is true.
        for (const char* name : kCalledEntryPoints) {
            if (platform::ExportAddress(library, name) == nullptr) state.missingEntryPoints.emplace_back(name);
        }
    }
    state.opens = recorder.opens;
    state.listingCode = recorder.listingCode;
    // Left unset for a failed or null listing, and 0 for an empty one.
    if (recorder.listedNames) state.listedNames = recorder.listedNames->size();
    state.productCodes = productCodes;
    return state;
}

}  // namespace hollin::host
