#include "kiln_standin/Standin.h"

#include <cstdio>
#include <exception>
#include <limits>

#include "kiln_standin/KilnStandinControl.h"

namespace kiln_standin {

const std::array<const char*, kEntryPointCount> kEntryPointNames = {
    "kilnOpenSession",
    "qrbOpenSessionNoCreate",
    "qrbOpenCacheSession",
    "qrbGetDomainData",
    "qrbGetDomainDataSubdomains",
    "kilnGetPayloadData",
    "kilnCloseSession",
    "qrbCloseSession",
    "qrbOpenSession",
    "qrbSessionCommit",
    "kilnGetCollections",
    "kilnGetPayloads",
    "kilnGetPayloadCollectionsAcrossUpgrades",
    "kilnGetCollection",
    "kilnGetPayload",
    "qrbSetDomainData",
};

static_assert(KILN_STANDIN_DAMAGED == kDamaged && KILN_STANDIN_BAD_ARGUMENT == kBadArgument);
static_assert(KILN_STANDIN_KILN == static_cast<int>(SessionKind::kiln) &&
              KILN_STANDIN_MASTER == static_cast<int>(SessionKind::master) &&
              KILN_STANDIN_CACHE == static_cast<int>(SessionKind::cache));

namespace {

// Counts the loads and unloads of this copy of the library in the process environment, which outlives it.
struct LoadCounter {
    LoadCounter() { CountLoadOrUnload(KILN_STANDIN_LOADS_VARIABLE); }
    ~LoadCounter() { CountLoadOrUnload(KILN_STANDIN_UNLOADS_VARIABLE); }
    LoadCounter(const LoadCounter&) = delete;
    LoadCounter& operator=(const LoadCounter&) = delete;
};
const LoadCounter loadCounter;

std::size_t IndexOf(SessionKind kind) { return static_cast<std::size_t>(kind) - 1; }

void Complain(const DataSet& data) {
    std::fprintf(stderr, "tarsel_kiln stand-in: %s: %s; every open gives %d\n", data.source.c_str(), data.error.c_str(),
                 static_cast<int>(kDamaged));
    std::fflush(stderr);
}

}  // namespace

Standin& Standin::Get() {
    static Standin state;
    return state;
}

void Standin::Install(std::unique_ptr<DataSet> data) {
    current = data.get();
    lastError = data->Usable() ? std::string() : data->source + ": " + data->error;
    if (!data->Usable()) Complain(*data);
    dataSets.push_back(std::move(data));
}

ResultCode Standin::LoadText(const std::string& json, const std::string& source) {
    try {
        Install(ParseDataSet(json, source));
    } catch (const std::exception&) {
        // Out of memory before a data set existed: leave no data, so the next open tries the default place.
        current = nullptr;
        lastError = source + ": out of memory";
        return kDamaged;
    }
    return current->Usable() ? hollin::kSuccess : kDamaged;
}

ResultCode Standin::LoadFile(const char* path) {
    const std::string file = path != nullptr ? std::string(path) : DefaultDataPath();
    std::string error;
    const std::string text = ReadDataFile(file, error);
    if (!error.empty()) {
        try {
            auto data = std::make_unique<DataSet>();
            data->source = file;
            data->error = error;
            Install(std::move(data));
        } catch (const std::exception&) {
            current = nullptr;
            lastError = file + ": out of memory";
        }
        return kDamaged;
    }
    return LoadText(text, file);
}

std::int32_t Standin::LoadGenerated(std::uint32_t count, std::uint64_t seed) {
    try {
        std::uint32_t qualifying = 0;
        Install(GenerateDataSet(count, seed, qualifying));
        return static_cast<std::int32_t>(qualifying);
    } catch (const std::exception&) {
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
    static const DataSet unusable = [] {
        DataSet data;
        data.error = "out of memory";
        return data;
    }();
    return current != nullptr ? *current : unusable;
}

SessionHandle Standin::OpenSession(SessionKind kind) {
    // The first 999 handles of a kind read as kind * 1000 + n (1001, 2001, 3001, ...); later ones share one
    // range from 10000 on, told apart by their remainder modulo 3.
    constexpr std::uint32_t kSmall = 999;
    constexpr std::uint32_t kLargeBase = 10000;
    constexpr std::uint32_t kLargeLimit = (std::numeric_limits<std::uint32_t>::max() - kLargeBase) / 3;
    std::uint32_t& issued = handlesIssued[IndexOf(kind)];
    const std::uint32_t n = issued + 1;
    if (n > kSmall && n - kSmall - 1 >= kLargeLimit) return 0;  // every handle of the kind has been used
    issued = n;
    const auto k = static_cast<std::uint32_t>(kind);
    const SessionHandle handle = n <= kSmall ? k * 1000 + n : kLargeBase + 3 * (n - kSmall - 1) + (k - 1);
    sessions.emplace(handle, kind);
    ++openCount[IndexOf(kind)];
    return handle;
}

bool Standin::IsOpen(SessionHandle handle, SessionKind kind) const {
    const auto found = sessions.find(handle);
    return found != sessions.end() && found->second == kind;
}

bool Standin::IsOpenStore(SessionHandle handle, SessionKind& kind) const {
    const auto found = sessions.find(handle);
    if (found == sessions.end() || found->second == SessionKind::kiln) return false;
    kind = found->second;
    return true;
}

void Standin::CloseSession(SessionHandle handle) {
    const auto found = sessions.find(handle);
    if (found == sessions.end()) return;
    --openCount[IndexOf(found->second)];
    sessions.erase(found);
}

std::int32_t Standin::OpenSessions(SessionKind kind) const { return openCount[IndexOf(kind)]; }

const Forcing* Standin::Forced(EntryPoint entryPoint) {
    Forcing& f = forcing[static_cast<std::size_t>(entryPoint)];
    if (!f.active) return nullptr;
    if (f.callsToSkip > 0) {
        --f.callsToSkip;
        return nullptr;
    }
    return &f;
}

bool Standin::Force(const char* name, ResultCode code, bool nullOutput, std::int32_t fromCall) {
    if (name == nullptr) return false;
    for (std::size_t i = 0; i < kEntryPointNames.size(); ++i) {
        if (std::string_view(kEntryPointNames[i]) == name) {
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
    current = nullptr;
    lastError.clear();
}

}  // namespace kiln_standin
