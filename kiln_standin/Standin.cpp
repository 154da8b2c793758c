/*
 * Loads data sets, issues and closes session handles, decides which calls get a forced result and
 * resets it all, working on the one object that Standin::Get returns. Text, file and generated
 * loads go through Install, which makes the new set current and keeps the older ones alive. Data()
 * reads the default place when no set is current. Handles come from counters picked by the
 * numbering, and a session is found by its kind and handle together. Nothing here takes a lock, so
 * calls must not overlap.
 */
#include "kiln_standin/Standin.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "kiln_standin/KilnStandinControl.h"

namespace kiln_standin {

// The control header is plain C and repeats these values as macros; the assertions stop the build
// when the two sides drift apart.
static_assert(KILN_STANDIN_DAMAGED == kDamaged && KILN_STANDIN_BAD_ARGUMENT == kBadArgument);
static_assert(KILN_STANDIN_KILN == static_cast<int>(SessionKind::kiln) &&
              KILN_STANDIN_MASTER == static_cast<int>(SessionKind::master) &&
              KILN_STANDIN_CACHE == static_cast<int>(SessionKind::cache));
static_assert(KILN_STANDIN_NUMBER_DISTINCT == static_cast<int>(Numbering::distinct) &&
              KILN_STANDIN_NUMBER_PER_KIND == static_cast<int>(Numbering::perKind) &&
              KILN_STANDIN_NUMBER_SHARED_STORES == static_cast<int>(Numbering::sharedStores));

namespace {

// Counts the loads and unloads of this copy of the library in the process environment, which outlives it.
struct LoadCounter {
    LoadCounter() { CountLoadOrUnload(KILN_STANDIN_LOADS_VARIABLE); }
    ~LoadCounter() { CountLoadOrUnload(KILN_STANDIN_UNLOADS_VARIABLE); }
    LoadCounter(const LoadCounter&) = delete;
    LoadCounter& operator=(const LoadCounter&) = delete;
};
// Constructed when the library is loaded and destroyed when it is unloaded, which is what makes
// the two counts follow the library's life.
const LoadCounter loadCounter;

// Kinds start at 1 and the per-kind arrays at 0, so kiln maps to 0 and cache to 2.
std::size_t IndexOf(SessionKind kind) { return static_cast<std::size_t>(kind) - 1; }

// Text from the data file or a caller, made safe to print: printable ASCII stays, a backslash doubles, and
// every other byte shows as \xHH. Nothing of it can then act on a terminal or end the message early.
std::string Printable(std::string_view text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would give bad indexes into
        // kDigits. As unsigned, 0xe9 splits into 14 and 9 and shows as \xe9.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xf];
        }
    }
    return out;
}

std::string Message(std::string_view source, std::string_view error) {
    std::string message = Printable(source);
    message += ": ";
    message += Printable(error);
    return message;
}

void Complain(const std::string& message) {
    std::fprintf(stderr, "tarsel_kiln stand-in: %s; every open gives %d\n", message.c_str(),
                 static_cast<int>(kDamaged));
    std::fflush(stderr);
}

}  // namespace

Standin& Standin::Get() {
    static Standin state;
    return state;
}

void Standin::Install(std::unique_ptr<DataSet> data) {
    // The raw pointer is taken before ownership moves into dataSets. If push_back throws, the set
    // dies with the parameter and current dangles, so the catch block of each caller must set
    // current to null.
    current = data.get();
    dataFile.clear();
    lastError = data->Usable() ? std::string() : Message(data->source, data->error);
    if (!data->Usable()) Complain(lastError);
    dataSets.push_back(std::move(data));
}

ResultCode Standin::LoadText(const std::string& json, const std::string& source) {
    try {
        Install(ParseDataSet(json, source));
    } catch (const std::exception&) {
        // Out of memory before a data set existed: leave no data, so the next open tries the default place.
        current = nullptr;
        lastError = Message(source, "out of memory");
        return kDamaged;
    }
    // An unusable set stays current, so later opens keep failing on it instead of falling back to
    // the default place; only a null current triggers that read.
    return current->Usable() ? hollin::kSuccess : kDamaged;
}

ResultCode Standin::LoadFile(const char* path) {
    const std::string file = path != nullptr ? std::string(path) : DefaultDataPath();
    std::string error;
    const std::string text = ReadDataFile(file, error);
    // An unreadable file still becomes a data set, one that holds only its source and error, so
    // the failure lasts until the next load or reset.
    if (!error.empty()) {
        try {
            auto data = std::make_unique<DataSet>();
            data->source = file;
            data->error = error;
            Install(std::move(data));
        } catch (const std::exception&) {
            current = nullptr;
            lastError = Message(file, "out of memory");
        }
        return kDamaged;
    }
    const ResultCode code = LoadText(text, file);
    // Must follow LoadText, because Install clears dataFile. A file that was read but holds
    // unusable text therefore still gives its name.
    if (current != nullptr) dataFile = file;
    return code;
}

std::int32_t Standin::LoadGenerated(std::uint32_t count, std::uint64_t seed) {
    try {
        std::uint32_t qualifying = 0;
        Install(GenerateDataSet(count, seed, qualifying));
        return static_cast<std::int32_t>(qualifying);
    } catch (const std::exception&) {
        // dataFile may still hold an older name here, but DataFile() ignores it while current is
        // null.
        current = nullptr;
        lastError = "generated data: out of memory";
        return -1;
    }
}

const DataSet& Standin::Data() {
    if (current == nullptr) {
        try {
            LoadFile(nullptr);
        } catch (const std::exception&) {
            current = nullptr;  // out of memory: no data this time, the next open tries again
        }
    }
    // Gives the returned reference something to point to when the load above ran out of memory and
    // left current null.
    static const DataSet unusable = [] {
        DataSet data;
        data.error = "out of memory";
        return data;
    }();
    return current != nullptr ? *current : unusable;
}

std::size_t Standin::SessionKeyHash::operator()(const SessionKey& key) const {
    // The kinds 1 to 3 fit in the two low bits, so different sessions give different numbers:
    // handle 1001 of kind 1 becomes 1001 * 4 + 1 = 4005.
    return std::hash<std::uint64_t>()((std::uint64_t{key.handle} << 2) | static_cast<std::uint64_t>(key.kind));
}

// Does not look for open sessions: SetNumbering checks before calling it, while Reset calls it
// regardless.
void Standin::StartNumbering(Numbering mode) {
    numbering = mode;
    handlesIssued.fill(0);
}

bool Standin::SetNumbering(Numbering mode) {
    if (OpenSessions() != 0) return false;
    StartNumbering(mode);
    return true;
}

// Returns a reference because OpenSession advances the counter through it; when the stores share,
// opening a Cache session moves Master's counter.
std::uint32_t& Standin::CounterOf(SessionKind kind) {
    if (numbering == Numbering::sharedStores && kind == SessionKind::cache) {
        return handlesIssued[IndexOf(SessionKind::master)];
    }
    return handlesIssued[IndexOf(kind)];
}

SessionHandle Standin::OpenSession(SessionKind kind) {
    // Distinct numbering: the first 999 handles of a kind read as kind * 1000 + n (1001, 2001, 3001, ...);
    // later ones share one range from 10000 on, told apart by their remainder modulo 3. The other
    // numberings count 1, 2, ... on each counter.
    constexpr std::uint32_t kSmall = 999;
    constexpr std::uint32_t kLargeBase = 10000;
    // Bounds the large range so that kLargeBase + 3 * m + 2 cannot overflow 32 bits.
    constexpr std::uint32_t kLargeLimit = (std::numeric_limits<std::uint32_t>::max() - kLargeBase) / 3;
    std::uint32_t& issued = CounterOf(kind);
    const auto k = static_cast<std::uint32_t>(kind);
    SessionHandle handle = 0;
    do {
        const std::uint32_t n = issued + 1;
        if (numbering != Numbering::distinct) {
            // The counter has wrapped from its maximum to 0. It is not written back, so every
            // further open on it also returns 0 until the numbering starts anew.
            if (n == 0) return 0;  // every handle of the counter has been used
            handle = n;
        } else if (n > kSmall && n - kSmall - 1 >= kLargeLimit) {
            return 0;
        } else {
            // KILN's handle 999 is 1999 and its next is 10000; Master's and Cache's thousandth are
            // 10001 and 10002, and KILN then goes on with 10003. The small handles end at 3999, so
            // the two ranges never meet.
            handle = n <= kSmall ? k * 1000 + n : kLargeBase + 3 * (n - kSmall - 1) + (k - 1);
        }
        issued = n;
        // Only after a reset left another numbering with sessions open can a handle still be open.
    } while (sessions.count(SessionKey{kind, handle}) != 0);
    // Order numbers start at 1, which leaves 0 free to mean "not open" in OpenedAs. The counts
    // below change only after emplace has succeeded, so they match the map even if it throws.
    sessions.emplace(SessionKey{kind, handle}, opens + 1);
    ++opens;
    ++openCount[IndexOf(kind)];
    return handle;
}

std::uint64_t Standin::OpenedAs(SessionHandle handle, SessionKind kind) const {
    const auto found = sessions.find(SessionKey{kind, handle});
    return found == sessions.end() ? 0 : found->second;
}

bool Standin::IsOpen(SessionHandle handle, SessionKind kind) const { return OpenedAs(handle, kind) != 0; }

bool Standin::StoreToRead(SessionHandle handle, SessionKind& kind) const {
    // The order of this list is the priority: Master is tried first. kind is written only when a
    // store is found.
    for (const SessionKind store : {SessionKind::master, SessionKind::cache}) {
        if (IsOpen(handle, store)) {
            kind = store;
            return true;
        }
    }
    return false;
}

bool Standin::StoreToClose(SessionHandle handle, SessionKind& kind) const {
    const std::uint64_t master = OpenedAs(handle, SessionKind::master);
    const std::uint64_t cache = OpenedAs(handle, SessionKind::cache);
    if (master == 0 && cache == 0) return false;
    // Order numbers are unique and a closed session counts as 0. With Master opened as 2 and Cache
    // as 3, the first close picks Cache; after that Cache is 0 and the next picks Master.
    kind = cache > master ? SessionKind::cache : SessionKind::master;
    return true;
}

void Standin::CloseSession(SessionHandle handle, SessionKind kind) {
    // Counts down only when something was erased, so closing a handle that is not open changes
    // nothing.
    if (sessions.erase(SessionKey{kind, handle}) != 0) --openCount[IndexOf(kind)];
}

std::int32_t Standin::OpenSessions(SessionKind kind) const { return openCount[IndexOf(kind)]; }

std::int32_t Standin::OpenSessions() const { return static_cast<std::int32_t>(sessions.size()); }

const Forcing* Standin::Forced(EntryPoint entryPoint) {
    Forcing& f = forcing[static_cast<std::size_t>(entryPoint)];
    if (!f.active) return nullptr;
    // Each call uses up one skip, so ask exactly once per call of the entry point. With fromCall
    // 3, two calls return null, and the third and all later ones are forced until the forcing is
    // replaced or cleared.
    if (f.callsToSkip > 0) {
        --f.callsToSkip;
        return nullptr;
    }
    return &f;
}

bool Standin::Force(const char* name, ResultCode code, bool nullOutput, std::int32_t fromCall) {
    if (name == nullptr) return false;
    for (std::size_t i = 0; i < hollin::kiln::kEntryPointCount; ++i) {
        if (std::string_view(hollin::kiln::kEntryPoints[i].name) == name) {
            // Replaces any earlier forcing of this entry point, including its remaining skips. A
            // fromCall of 1 or less skips nothing.
            forcing[i] = Forcing{true, code, nullOutput, fromCall > 1 ? fromCall - 1 : 0};
            return true;
        }
    }
    return false;
}

void Standin::ClearForcing() { forcing.fill(Forcing{}); }

void Standin::Reset() {
    ClearForcing();
    journal.clear();
    journalOn = true;
    // Only the pointer is dropped; the sets stay in dataSets, so texts already handed out remain
    // valid, and the next Data() call loads again.
    current = nullptr;
    lastError.clear();
    // Calls StartNumbering directly because SetNumbering would refuse while sessions are open.
    // Those sessions stay in the map, and OpenSession steps over their handles.
    if (numbering != Numbering::distinct) StartNumbering(Numbering::distinct);
}

}  // namespace kiln_standin
