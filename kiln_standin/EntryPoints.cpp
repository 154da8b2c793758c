// The exports of the stand-in: the database library's sixteen entry points and the control interface.
// Each is a plain C function that never lets an exception out.
#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>

#include "database/KilnEntryPoints.h"
#include "kiln_standin/KilnStandinControl.h"
#include "kiln_standin/Standin.h"

#ifdef _WIN32
#define KILN_STANDIN_EXPORT  // the export list is the .def file
#else
// Keeps these functions visible to a caller that looks them up by name, even when the library is
// built with hidden symbols by default.
#define KILN_STANDIN_EXPORT __attribute__((visibility("default")))
#endif

using hollin::ResultCode;
using hollin::SessionHandle;
using kiln_standin::DataSet;
using kiln_standin::EntryPoint;
using kiln_standin::Forcing;
using kiln_standin::Output;
using kiln_standin::SessionKind;
using kiln_standin::Standin;
using kiln_standin::StoreData;

namespace {

void AppendArgument(std::string& line, std::uint32_t number) { line += std::to_string(number); }
void AppendArgument(std::string& line, std::int32_t number) { line += std::to_string(number); }
// A null pointer is written without quotes, so it can be told from the text "null" in the journal.
void AppendArgument(std::string& line, const char* text) {
    if (text == nullptr) {
        line += "null";
        return;
    }
    line += '"';
    line += text;
    line += '"';
}

// Kind none adds no arrow, so a call that handed nothing out differs in the journal from one that
// handed out 0 or null.
void AppendOutput(std::string& line, const Output& output) {
    switch (output.kind) {
        case Output::Kind::none:
            return;
        case Output::Kind::handle:
            line += " -> ";
            line += std::to_string(output.handle);
            return;
        case Output::Kind::text:
            line += " -> ";
            AppendArgument(line, output.text);
            return;
        case Output::Kind::list:
            line += " -> ";
            if (output.list == nullptr) {
                line += "null";
                return;
            }
            // The list carries no length and must end in a null pointer. Only its size is written:
            // an empty list gives "0 names", a null list "null".
            std::size_t count = 0;
            while (output.list[count] != nullptr) ++count;
            line += std::to_string(count);
            line += " names";
            return;
    }
}

// One journal line, "name(arguments) = code -> output"; built only while the journal is on.
template <typename... Arguments>
void Journal(EntryPoint entryPoint, ResultCode code, const Output& output, Arguments... arguments) {
    Standin& standin = Standin::Get();
    if (!standin.JournalOn()) return;
    try {
        // The enumerator's number picks the row, so EntryPoint and kEntryPoints must stay in the
        // same order, or lines would carry another function's name.
        std::string line = hollin::kiln::kEntryPoints[static_cast<std::size_t>(entryPoint)].name;
        line += '(';
        // The fold below visits the arguments from left to right and puts ", " before each but the
        // first, so 7, 4 and the text a come out as 7, 4, "a".
        bool first = true;
        ((line += first ? "" : ", ", first = false, AppendArgument(line, arguments)), ...);
        static_cast<void>(first);  // unused when there are no arguments
        line += ") = ";
        line += std::to_string(code);
        AppendOutput(line, output);
        standin.Record(std::move(line));
    } catch (const std::exception&) {
        // A journal that cannot grow loses the line; the call itself is unaffected.
    }
}

// A forced call does nothing but give its code and, when asked, its null output.
template <typename Out>
bool ApplyForcing(EntryPoint entryPoint, ResultCode& code, Out* out, Output& journalled, const Output& null) {
    // A null result means that nothing is forced for this call, and the caller goes on with its
    // normal work; after true it must skip that work.
    const Forcing* forced = Standin::Get().Forced(entryPoint);
    if (forced == nullptr) return false;
    code = forced->code;
    // Without nullOutput the caller's variable keeps what it held and the journal shows no output.
    // The pointer is checked because a forced call comes before the entry point's own argument
    // checks.
    if (forced->nullOutput && out != nullptr) {
        *out = Out{};
        journalled = null;
    }
    return true;
}

// For entry points without an output parameter: the null pointer keeps the output branch from
// being taken, and int is there only to give the template a type.
bool ApplyForcing(EntryPoint entryPoint, ResultCode& code) {
    Output unused;
    return ApplyForcing<int>(entryPoint, code, nullptr, unused, Output{});
}

// What an open of the kind gives before it hands out a handle: 8 for a store that does not exist, the data's
// code for one that fails to open, else 0.
ResultCode OpenResult(const DataSet& data, SessionKind kind) {
    const bool exists = kind == SessionKind::kiln     ? data.kilnExists
                        : kind == SessionKind::master ? data.master.exists
                                                      : data.cache.exists;
    if (!exists) return kiln_standin::kNotFound;
    return kind == SessionKind::kiln     ? data.kilnOpenCode
           : kind == SessionKind::master ? data.master.openCode
                                         : data.cache.openCode;
}

// A kind other than cache reads the master store, kiln included, so this is meant for handles that
// StoreToRead has accepted.
const StoreData& Store(const DataSet& data, SessionKind kind) {
    return kind == SessionKind::cache ? data.cache : data.master;
}

// The checks run from the argument to the data to the store's own code, and a session is opened
// only after all have passed, so a refused open uses up no handle. The caller's variable is
// written on success alone.
ResultCode OpenNow(SessionKind kind, SessionHandle* handle, Output& output) {
    if (handle == nullptr) return kiln_standin::kBadArgument;
    Standin& standin = Standin::Get();
    if (!standin.Data().Usable()) return kiln_standin::kDamaged;
    if (const ResultCode refused = OpenResult(standin.Data(), kind); refused != hollin::kSuccess) return refused;
    const SessionHandle opened = standin.OpenSession(kind);
    if (opened == 0) return kiln_standin::kDamaged;  // no handle of this kind left
    *handle = opened;
    output = Output::Handle(opened);
    return hollin::kSuccess;
}

// The common path of the three opens: forcing, then OpenNow, then the journal. A forced open never
// reaches OpenSession. Forced to code 5 with a null output, kilnOpenSession sets the caller's
// handle to 0 and is journalled as "kilnOpenSession() = 5 -> 0". Journal stands outside the try
// because it catches its own exceptions.
ResultCode Open(EntryPoint entryPoint, SessionKind kind, SessionHandle* handle) {
    ResultCode code = hollin::kSuccess;
    Output output;
    if (!ApplyForcing(entryPoint, code, handle, output, Output::Handle(0))) {
        try {
            code = OpenNow(kind, handle, output);
        } catch (const std::exception&) {
            code = kiln_standin::kDamaged;  // out of memory
        }
    }
    Journal(entryPoint, code, output);
    return code;
}

// The entry points that the system names but never calls: journalled, and refused.
template <typename Out, typename... Arguments>
ResultCode NeverCalled(EntryPoint entryPoint, Out* out, const Output& null, Arguments... arguments) {
    // The refusal is set first and forcing may replace it. The result of ApplyForcing can be
    // ignored, as there is no normal work to skip; without a forced null output the caller's
    // variable stays untouched.
    ResultCode code = kiln_standin::kBadArgument;
    Output output;
    ApplyForcing(entryPoint, code, out, output, null);
    Journal(entryPoint, code, output, arguments...);
    return code;
}

}  // namespace

extern "C" {

KILN_STANDIN_EXPORT ResultCode kilnOpenSession(SessionHandle* handle) {
    return Open(EntryPoint::kilnOpenSession, SessionKind::kiln, handle);
}

KILN_STANDIN_EXPORT ResultCode qrbOpenSessionNoCreate(SessionHandle* handle) {
    return Open(EntryPoint::qrbOpenSessionNoCreate, SessionKind::master, handle);
}

KILN_STANDIN_EXPORT ResultCode qrbOpenCacheSession(SessionHandle* handle) {
    return Open(EntryPoint::qrbOpenCacheSession, SessionKind::cache, handle);
}

// The order of the checks decides the code when several things are wrong: a bad handle with a null
// domain gives kBadHandle. After the checks there are three outcomes: a stored text, a stored
// code, or kNotFound when the data has neither.
KILN_STANDIN_EXPORT ResultCode qrbGetDomainData(SessionHandle handle, std::int32_t flag, const char* domain,
                                                const char* key, const char** value) {
    ResultCode code = hollin::kSuccess;
    Output output;
    if (!ApplyForcing(EntryPoint::qrbGetDomainData, code, value, output, Output::Text(nullptr))) {
        Standin& standin = Standin::Get();
        SessionKind kind = SessionKind::master;
        if (!standin.StoreToRead(handle, kind)) {
            code = kiln_standin::kBadHandle;
        } else if (flag != hollin::kDomainDataFlag || domain == nullptr || key == nullptr || value == nullptr) {
            code = kiln_standin::kBadArgument;
        } else if (!standin.Data().Usable()) {
            code = kiln_standin::kDamaged;
        } else if (const char* found = Store(standin.Data(), kind).Find(domain, key); found != nullptr) {
            *value = found;
            // The caller gets the pointer that Find returned; no copy is made here.
            output = Output::Text(found);
        } else if (const std::int32_t* answer = Store(standin.Data(), kind).FindCode(domain, key)) {
            code = *answer;
            // A stored code of 0 is a success without a text, so the caller's pointer is set to
            // null. With another code it is left as it was, and the journal shows no output.
            if (code == hollin::kSuccess) {
                *value = nullptr;
                output = Output::Text(nullptr);
            }
        } else {
            code = kiln_standin::kNotFound;
        }
    }
    // The address of the output variable is left out of the arguments; what was written through it
    // appears after the arrow instead.
    Journal(EntryPoint::qrbGetDomainData, code, output, handle, flag, domain, key);
    return code;
}

// Success has two forms: a list, possibly empty, or a null pointer when the store has no list. The
// store's listCode comes before both, so a store set to fail its listing does so even if it holds
// names.
KILN_STANDIN_EXPORT ResultCode qrbGetDomainDataSubdomains(SessionHandle handle, std::int32_t flag,
                                                          const char* const** list) {
    ResultCode code = hollin::kSuccess;
    Output output;
    if (!ApplyForcing(EntryPoint::qrbGetDomainDataSubdomains, code, list, output, Output::List(nullptr))) {
        Standin& standin = Standin::Get();
        SessionKind kind = SessionKind::master;
        if (!standin.StoreToRead(handle, kind)) {
            code = kiln_standin::kBadHandle;
        } else if (flag != hollin::kDomainDataFlag || list == nullptr) {
            code = kiln_standin::kBadArgument;
        } else if (!standin.Data().Usable()) {
            code = kiln_standin::kDamaged;
        } else if (const StoreData& store = Store(standin.Data(), kind); store.listCode != hollin::kSuccess) {
            code = store.listCode;
        } else {
            *list = store.hasList ? store.subdomains.data() : nullptr;
            output = Output::List(*list);
        }
    }
    Journal(EntryPoint::qrbGetDomainDataSubdomains, code, output, handle, flag);
    return code;
}

// Works like qrbGetDomainData, but accepts only a handle of kind kiln and has no flag to check.
// The selector is passed to the lookups as given, without a range check, so an unknown one ends as
// kNotFound unless the data has an answer for it.
KILN_STANDIN_EXPORT ResultCode kilnGetPayloadData(SessionHandle kiln, const char* domain, std::int32_t selector,
                                                  const char* key, const char** value) {
    ResultCode code = hollin::kSuccess;
    Output output;
    if (!ApplyForcing(EntryPoint::kilnGetPayloadData, code, value, output, Output::Text(nullptr))) {
        Standin& standin = Standin::Get();
        if (!standin.IsOpen(kiln, SessionKind::kiln)) {
            code = kiln_standin::kBadHandle;
        } else if (domain == nullptr || key == nullptr || value == nullptr) {
            code = kiln_standin::kBadArgument;
        } else if (!standin.Data().Usable()) {
            code = kiln_standin::kDamaged;
        } else if (const char* found = standin.Data().FindPayload(domain, selector, key); found != nullptr) {
            *value = found;
            output = Output::Text(found);
        } else if (const std::int32_t* answer = standin.Data().FindPayloadCode(domain, selector, key)) {
            code = *answer;
            if (code == hollin::kSuccess) {
                *value = nullptr;
                output = Output::Text(nullptr);
            }
        } else {
            code = kiln_standin::kNotFound;
        }
    }
    // A successful read of the text v is journalled as kilnGetPayloadData(1, "D", 4, "K") = 0 ->
    // "v", and the same line ends after the code when nothing was handed out.
    Journal(EntryPoint::kilnGetPayloadData, code, output, kiln, domain, selector, key);
    return code;
}

// A forced close returns its code without calling CloseSession, so the session stays open even if
// the forced code is 0. Tests that count open sessions must allow for this.
KILN_STANDIN_EXPORT ResultCode kilnCloseSession(SessionHandle kiln) {
    ResultCode code = hollin::kSuccess;
    if (!ApplyForcing(EntryPoint::kilnCloseSession, code)) {
        Standin& standin = Standin::Get();
        if (standin.IsOpen(kiln, SessionKind::kiln)) {
            standin.CloseSession(kiln, SessionKind::kiln);
        } else {
            code = kiln_standin::kBadHandle;
        }
    }
    Journal(EntryPoint::kilnCloseSession, code, Output{}, kiln);
    return code;
}

// Master and cache sessions share this one close, so StoreToClose has to settle which kind the
// handle stands for before CloseSession is called. Kiln sessions have their own function.
KILN_STANDIN_EXPORT ResultCode qrbCloseSession(SessionHandle handle) {
    ResultCode code = hollin::kSuccess;
    if (!ApplyForcing(EntryPoint::qrbCloseSession, code)) {
        Standin& standin = Standin::Get();
        SessionKind kind = SessionKind::master;
        if (standin.StoreToClose(handle, kind)) {
            standin.CloseSession(handle, kind);
        } else {
            code = kiln_standin::kBadHandle;
        }
    }
    Journal(EntryPoint::qrbCloseSession, code, Output{}, handle);
    return code;
}

KILN_STANDIN_EXPORT ResultCode qrbOpenSession(SessionHandle* handle) {
    return NeverCalled(EntryPoint::qrbOpenSession, handle, Output::Handle(0));
}

KILN_STANDIN_EXPORT ResultCode qrbSessionCommit(SessionHandle handle) {
    // The type int is spelled out because a bare nullptr gives the compiler nothing to deduce Out
    // from.
    return NeverCalled<int>(EntryPoint::qrbSessionCommit, nullptr, Output{}, handle);
}

KILN_STANDIN_EXPORT ResultCode kilnGetCollections(SessionHandle kiln, const char* const** list) {
    return NeverCalled(EntryPoint::kilnGetCollections, list, Output::List(nullptr), kiln);
}

KILN_STANDIN_EXPORT ResultCode kilnGetPayloads(SessionHandle kiln, const char* collection, const char* const** list) {
    return NeverCalled(EntryPoint::kilnGetPayloads, list, Output::List(nullptr), kiln, collection);
}

KILN_STANDIN_EXPORT ResultCode kilnGetPayloadCollectionsAcrossUpgrades(SessionHandle kiln, const char* domain,
                                                                       const char* const** list) {
    return NeverCalled(EntryPoint::kilnGetPayloadCollectionsAcrossUpgrades, list, Output::List(nullptr), kiln, domain);
}

KILN_STANDIN_EXPORT ResultCode kilnGetCollection(SessionHandle kiln, const char* domain, const char** collection) {
    return NeverCalled(EntryPoint::kilnGetCollection, collection, Output::Text(nullptr), kiln, domain);
}

KILN_STANDIN_EXPORT ResultCode kilnGetPayload(SessionHandle kiln, const char* domain, std::int32_t selector,
                                              const char* const** keys) {
    return NeverCalled(EntryPoint::kilnGetPayload, keys, Output::List(nullptr), kiln, domain, selector);
}

KILN_STANDIN_EXPORT ResultCode qrbSetDomainData(SessionHandle handle, std::int32_t flag, const char* domain,
                                                const char* key, const char* value) {
    return NeverCalled<int>(EntryPoint::qrbSetDomainData, nullptr, Output{}, handle, flag, domain, key, value);
}

// The control interface (KilnStandinControl.h).

KILN_STANDIN_EXPORT int32_t kilnStandinLoadData(const char* json) {
    // Null is answered here, before LoadText is reached. An exception from the load, such as
    // running out of memory, becomes kDamaged, since none may cross into a C caller.
    if (json == nullptr) return kiln_standin::kDamaged;
    try {
        return Standin::Get().LoadText(json, "the JSON text given to kilnStandinLoadData");
    } catch (const std::exception&) {
        return kiln_standin::kDamaged;
    }
}

KILN_STANDIN_EXPORT int32_t kilnStandinLoadDataFile(const char* path) {
    try {
        // The path goes on unchecked, null included, so LoadFile alone decides what a null path
        // means.
        return Standin::Get().LoadFile(path);
    } catch (const std::exception&) {
        return kiln_standin::kDamaged;
    }
}

KILN_STANDIN_EXPORT int32_t kilnStandinGenerate(int32_t count, uint32_t seed) {
    // Checked before the cast, which would turn -1 into 4294967295 products.
    if (count < 0) return -1;
    return Standin::Get().LoadGenerated(static_cast<std::uint32_t>(count), seed);
}

KILN_STANDIN_EXPORT const char* kilnStandinLastError(void) { return Standin::Get().LastError().c_str(); }

KILN_STANDIN_EXPORT const char* kilnStandinDataFile(void) { return Standin::Get().DataFile().c_str(); }

KILN_STANDIN_EXPORT int32_t kilnStandinForce(const char* entryPoint, int32_t code, int32_t nullOutput,
                                             int32_t fromCall) {
    return Standin::Get().Force(entryPoint, code, nullOutput != 0, fromCall) ? hollin::kSuccess
                                                                             : kiln_standin::kBadArgument;
}

KILN_STANDIN_EXPORT void kilnStandinClearForcing(void) { Standin::Get().ClearForcing(); }

KILN_STANDIN_EXPORT void kilnStandinSetJournal(int32_t on) { Standin::Get().SetJournal(on != 0); }

KILN_STANDIN_EXPORT void kilnStandinClearJournal(void) { Standin::Get().ClearJournal(); }

KILN_STANDIN_EXPORT int32_t kilnStandinJournalSize(void) {
    return static_cast<int32_t>(Standin::Get().Journal().size());
}

// An index outside the journal gives null, so a caller can read from 0 upwards until null: with
// two lines, index 2 ends the walk. The text belongs to the journal, so copy it before the journal
// changes.
KILN_STANDIN_EXPORT const char* kilnStandinJournalEntry(int32_t index) {
    const auto& journal = Standin::Get().Journal();
    if (index < 0 || static_cast<std::size_t>(index) >= journal.size()) return nullptr;
    return journal[static_cast<std::size_t>(index)].c_str();
}

KILN_STANDIN_EXPORT int32_t kilnStandinOpenSessions(int32_t kind) {
    // The cast does no check of its own, so the range is tested first. This relies on the
    // KILN_STANDIN_ constants having the same numbers as SessionKind. The -1 cannot be mistaken
    // for a count, where 0 means that no session is open.
    if (kind < KILN_STANDIN_KILN || kind > KILN_STANDIN_CACHE) return -1;
    return Standin::Get().OpenSessions(static_cast<SessionKind>(kind));
}

KILN_STANDIN_EXPORT int32_t kilnStandinSetNumbering(int32_t mode) {
    // As with the session kinds, the control header's numbers must match the enumerators of
    // Numbering, and out-of-range modes stop here.
    if (mode < KILN_STANDIN_NUMBER_DISTINCT || mode > KILN_STANDIN_NUMBER_SHARED_STORES) {
        return kiln_standin::kBadArgument;
    }
    return Standin::Get().SetNumbering(static_cast<kiln_standin::Numbering>(mode)) ? hollin::kSuccess
                                                                                   : kiln_standin::kBadArgument;
}

KILN_STANDIN_EXPORT void kilnStandinReset(void) { Standin::Get().Reset(); }

}  // extern "C"

// Every entry point has exactly the type of its row in the list, through which the system calls it.
#define KILN_ENTRY_POINT(entryPoint, use, resolvedByLoadEntryPoints, parameters) \
    static_assert(std::is_same_v<decltype(&::entryPoint), hollin::kiln::entryPoint::Fn>);
#include "database/KilnEntryPoints.def"

// And tests find the control exports through the types of the control header.
// NOLINTNEXTLINE(bugprone-macro-parentheses): Fn is a type, which cannot stand in parentheses here
#define KILN_STANDIN_CONTROL_TYPE(control, Fn) static_assert(std::is_same_v<decltype(&control), Fn>);
// C linkage leaves parameter types out of the symbol name, so without these checks a changed
// signature would still link and then be called through the wrong type.
KILN_STANDIN_CONTROLS(KILN_STANDIN_CONTROL_TYPE)
#undef KILN_STANDIN_CONTROL_TYPE
