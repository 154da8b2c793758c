#include "bench/Sessions.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace hollin::bench {

namespace {

template <typename Fn>
Fn Symbol(HMODULE module, const char* name) {
    const auto function = platform::ExportAs<Fn>(module, name);
    if (function == nullptr)
        throw std::runtime_error(std::string("no export ") + name + ": " + platform::LastErrorText());
    return function;
}

// An entry point of the database library, typed by its row of the list.
template <typename EntryPoint>
typename EntryPoint::Fn Symbol(HMODULE module) {
    return Symbol<typename EntryPoint::Fn>(module, EntryPoint::kName);
}

platform::UniqueModule Open(const std::string& path) {
    platform::UniqueModule module = platform::LoadModule(path);
    if (!module) throw std::runtime_error("cannot load " + path + ": " + platform::LastErrorText());
    return module;
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

constexpr const char* kCodeKey = "TarselUpdaterCode";
constexpr const char* kPathKey = "NOXConfigPath";

// The calls of floor 1: through pointers resolved once.
struct CachedCalls {
    const EntryPoints& e;

    ResultCode OpenKiln(SessionHandle* h) const { return e.kilnOpenSession(h); }
    ResultCode OpenMaster(SessionHandle* h) const { return e.qrbOpenSessionNoCreate(h); }
    ResultCode OpenCache(SessionHandle* h) const { return e.qrbOpenCacheSession(h); }
    ResultCode Get(SessionHandle h, const char* domain, const char* key, const char** value) const {
        return e.qrbGetDomainData(h, kDomainDataFlag, domain, key, value);
    }
    ResultCode Subdomains(SessionHandle h, const char* const** list) const {
        return e.qrbGetDomainDataSubdomains(h, kDomainDataFlag, list);
    }
    ResultCode Payload(SessionHandle k, const char* domain, std::int32_t selector, const char* key,
                       const char** value) const {
        return e.kilnGetPayloadData(k, domain, selector, key, value);
    }
    ResultCode CloseKiln(SessionHandle k) const { return e.kilnCloseSession(k); }
    ResultCode CloseStore(SessionHandle h) const { return e.qrbCloseSession(h); }
};

// The calls of floor 2: each entry point looked up by name at its call, and 4 without a call when it is not
// there, which is all that resolving anew at every call asks.
struct LookedUpCalls {
    HMODULE module;

    template <typename EntryPoint, typename... Args>
    ResultCode Call(Args... args) const {
        // The kernel calls that every look-up makes: the thread's last error cleared first, so that a missing
        // export's reason is this look-up's, then the look-up itself.
        SetLastError(0);
        const auto function = platform::ExportAs<typename EntryPoint::Fn>(module, EntryPoint::kName);
        if (function == nullptr) return kEntryPointNotResolved;
        return function(args...);
    }
    ResultCode OpenKiln(SessionHandle* h) const { return Call<kiln::kilnOpenSession>(h); }
    ResultCode OpenMaster(SessionHandle* h) const { return Call<kiln::qrbOpenSessionNoCreate>(h); }
    ResultCode OpenCache(SessionHandle* h) const { return Call<kiln::qrbOpenCacheSession>(h); }
    ResultCode Get(SessionHandle h, const char* domain, const char* key, const char** value) const {
        return Call<kiln::qrbGetDomainData>(h, kDomainDataFlag, domain, key, value);
    }
    ResultCode Subdomains(SessionHandle h, const char* const** list) const {
        return Call<kiln::qrbGetDomainDataSubdomains>(h, kDomainDataFlag, list);
    }
    ResultCode Payload(SessionHandle k, const char* domain, std::int32_t selector, const char* key,
                       const char** value) const {
        return Call<kiln::kilnGetPayloadData>(k, domain, selector, key, value);
    }
    ResultCode CloseKiln(SessionHandle k) const { return Call<kiln::kilnCloseSession>(k); }
    ResultCode CloseStore(SessionHandle h) const { return Call<kiln::qrbCloseSession>(h); }
};

// The four texts of the record handed out, as the library hands them out: each a heap block of its length
// plus one, released when the next record is asked for. Any implementation pays this.
class RecordTexts {
public:
    void Release() {
        for (auto& slot : slots) slot.reset();
    }
    void Copy(int slot, const char* text, std::size_t length) {
        slots[slot].reset(new char[length + 1]);
        std::memcpy(slots[slot].get(), text, length);
        slots[slot][length] = '\0';
    }
    UpdateRecord Record() const { return {slots[0].get(), slots[1].get(), slots[2].get(), slots[3].get()}; }

private:
    std::unique_ptr<char[]> slots[4];
};

template <typename Calls>
bool Read(const Calls& calls, SessionHandle master, const char* hive, const char* key, const char*& value) {
    value = nullptr;
    return calls.Get(master, hive, key, &value) == kSuccess && value != nullptr;
}

// A payload value, or the Master store's value of the same key when KILN has none.
template <typename Calls>
bool ReadPayload(const Calls& calls, SessionHandle kiln, SessionHandle master, const char* hive, std::int32_t selector,
                 const char*& value) {
    value = nullptr;
    const ResultCode code = calls.Payload(kiln, hive, selector, kPathKey, &value);
    if (code == kRecordNotFound) return Read(calls, master, hive, kPathKey, value);
    return code == kSuccess && value != nullptr;
}

// The length of the text before the path's second-to-last backslash, or the whole length.
std::size_t FolderLength(const char* path) {
    const std::size_t length = std::strlen(path);
    std::size_t backslashes = 0;
    for (std::size_t i = length; i > 0; --i) {
        if (path[i - 1] == '\\' && ++backslashes == 2) return i - 1;
    }
    return length;
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A text of the database library kept beyond the call that gave it: copied into a buffer that serves product
// after product. The interface promises a text only until the caller has copied it, so no floor hands one
// back to a later call or reads it after one; the library pays this copy too.
class KeptText {
public:
    const char* Keep(const char* text) {
        buffer.assign(text);
        return buffer.c_str();
    }

private:
    std::string buffer;
};

// The codes of a listing, in the order given by their positions: copies in one block, as the library keeps
// them, since the listing is the database library's and promised only until copied.
class CodeCopies {
public:
    // Positions found in a listing of the same data, which lists each product at the same position.
    CodeCopies(const char* const* list, const std::vector<std::size_t>& order) {
        if (list == nullptr) return;
        std::size_t listed = 0;
        while (list[listed] != nullptr) ++listed;
        std::size_t size = 0;
        std::vector<std::size_t> lengths;
        lengths.reserve(order.size());
        for (const std::size_t position : order) {
            if (position >= listed) throw std::runtime_error("the stand-in listed fewer products than prepared");
            lengths.push_back(std::strlen(list[position]) + 1);
            size += lengths.back();
        }
        block.reset(new char[size]);
        codes.reserve(order.size());
        char* to = block.get();
        for (std::size_t i = 0; i < order.size(); ++i) {
            std::memcpy(to, list[order[i]], lengths[i]);
            codes.push_back(to);
            to += lengths[i];
        }
    }
    const std::vector<const char*>& Codes() const { return codes; }

private:
    std::unique_ptr<char[]> block;
    std::vector<const char*> codes;
};

template <typename Calls>
SessionResult FloorSession(const Calls& calls, const std::vector<std::size_t>& order, bool digest, bool timeWalk) {
    SessionHandle master = 0;
    SessionHandle cache = 0;
    SessionHandle kiln = 0;
    if (calls.OpenMaster(&master) != kSuccess) master = 0;
    if (calls.OpenCache(&cache) != kSuccess) cache = 0;
    if (calls.OpenKiln(&kiln) != kSuccess) kiln = 0;
    const char* const* list = nullptr;
    calls.Subdomains(master, &list);
    const CodeCopies codes(list, order);

    SessionResult result;
    result.digesting = digest;
    result.timingWalk = timeWalk;
    RecordTexts texts;
    KeptText keptDomain;
    KeptText keptId;
    KeptText keptName;
    const Clock::time_point walkStart = timeWalk ? Clock::now() : Clock::time_point();
    for (const char* code : codes.Codes()) {
        const char* updateDomain = nullptr;
        const char* channel = nullptr;
        const char* updates = nullptr;
        const char* updateId = nullptr;
        const char* displayName = nullptr;
        const char* path = nullptr;
        const char* version = nullptr;
        if (!Read(calls, master, code, kCodeKey, updateDomain)) continue;
        updateDomain = keptDomain.Keep(updateDomain);  // the domain of five more reads
        if (!Read(calls, master, updateDomain, "ChannelType", channel)) continue;
        const bool tarsel = std::strcmp(channel, "Tarsel") == 0;
        const bool suppressed =
            Read(calls, master, updateDomain, "Updates", updates) && std::strcmp(updates, "Suppress") == 0;
        if (suppressed || !tarsel) continue;
        // Both are judged and copied after the path's reads.
        updateId = Read(calls, master, updateDomain, "UpdateID", updateId) ? keptId.Keep(updateId) : "";
        displayName = Read(calls, master, updateDomain, "DisplayName", displayName) ? keptName.Keep(displayName) : "";
        bool pathRead = ReadPayload(calls, kiln, master, code, 4, path) && path[0] != '\0';
        if (!pathRead) pathRead = ReadPayload(calls, kiln, master, code, 0, path);
        const std::size_t folderLength = pathRead ? FolderLength(path) : 0;
        if (folderLength == 0 || displayName[0] == '\0' || updateId[0] == '\0') continue;

        texts.Release();
        texts.Copy(0, updateId, std::strlen(updateId));
        texts.Copy(1, displayName, std::strlen(displayName));
        texts.Copy(2, path, folderLength);  // the path is the last text read: still the library's valid one
        if (Read(calls, master, updateDomain, "UpdaterVersion", version)) texts.Copy(3, version, std::strlen(version));
        result.Add(texts.Record());
    }
    texts.Release();
    if (timeWalk) result.walkSeconds = SecondsSince(walkStart);
    if (cache != 0) calls.CloseStore(cache);
    if (master != 0) calls.CloseStore(master);
    if (kiln != 0) calls.CloseKiln(kiln);
    return result;
}

}  // namespace

void SessionResult::Add(const UpdateRecord& record) {
    ++returned;
    texts += record.updaterVersion != nullptr ? 4 : 3;
    if (!digesting) return;
    for (const char* text : {record.updateId, record.displayName, record.productFolder, record.updaterVersion}) {
        // FNV-1a over the texts and where each ends; a null version differs from an empty one.
        if (text == nullptr) {
            digest = (digest ^ 0xFFu) * 0x100000001b3ULL;
            continue;
        }
        for (const char* p = text; *p != '\0'; ++p)
            digest = (digest ^ static_cast<unsigned char>(*p)) * 0x100000001b3ULL;
        digest = (digest ^ 0u) * 0x100000001b3ULL;
    }
}

Bench::Bench(const std::string& libraryPath, const std::string& standinPath)
    : searchDirectory(DirectoryOf(standinPath)) {
    standin = bench::Open(standinPath);
    entryPoints.kilnOpenSession = Symbol<kiln::kilnOpenSession>(standin.get());
    entryPoints.qrbOpenSessionNoCreate = Symbol<kiln::qrbOpenSessionNoCreate>(standin.get());
    entryPoints.qrbOpenCacheSession = Symbol<kiln::qrbOpenCacheSession>(standin.get());
    entryPoints.qrbGetDomainData = Symbol<kiln::qrbGetDomainData>(standin.get());
    entryPoints.qrbGetDomainDataSubdomains = Symbol<kiln::qrbGetDomainDataSubdomains>(standin.get());
    entryPoints.kilnGetPayloadData = Symbol<kiln::kilnGetPayloadData>(standin.get());
    entryPoints.kilnCloseSession = Symbol<kiln::kilnCloseSession>(standin.get());
    entryPoints.qrbCloseSession = Symbol<kiln::qrbCloseSession>(standin.get());
    generate = Symbol<KilnStandinGenerateFn>(standin.get(), "kilnStandinGenerate");
    setJournal = Symbol<KilnStandinSetJournalFn>(standin.get(), "kilnStandinSetJournal");

    library = bench::Open(libraryPath);
    open = Symbol<decltype(&hollin_OpenSession)>(library.get(), "hollin_OpenSession");
    next = Symbol<decltype(&hollin_GetNext)>(library.get(), "hollin_GetNext");
    close = Symbol<decltype(&hollin_CloseSession)>(library.get(), "hollin_CloseSession");
}

void Bench::Prepare(std::int32_t products) {
    if (products == count) return;
    setJournal(0);
    order.clear();
    order.shrink_to_fit();
    qualifying = generate(products, 20241222u + static_cast<std::uint32_t>(products));
    if (qualifying < 0) throw std::runtime_error("the stand-in could not generate the data");
    count = products;

    SessionHandle master = 0;
    const char* const* list = nullptr;
    if (entryPoints.qrbOpenSessionNoCreate(&master) != kSuccess ||
        entryPoints.qrbGetDomainDataSubdomains(master, kDomainDataFlag, &list) != kSuccess || list == nullptr) {
        throw std::runtime_error("the stand-in lists no products");
    }
    std::vector<const char*> listed;
    for (const char* const* entry = list; *entry != nullptr; ++entry) listed.push_back(*entry);
    entryPoints.qrbCloseSession(master);
    for (std::size_t position = 0; position < listed.size(); ++position) order.push_back(position);
    const auto before = [&listed](std::size_t a, std::size_t b) {
        return std::strcmp(listed[a], listed[b]) < 0;  // unsigned bytes
    };
    std::sort(order.begin(), order.end(), before);
    const auto same = [&listed](std::size_t a, std::size_t b) { return std::strcmp(listed[a], listed[b]) == 0; };
    order.erase(std::unique(order.begin(), order.end(), same), order.end());
}

SessionResult Bench::Library(bool digest, bool timeWalk) const {
    SessionResult result;
    result.digesting = digest;
    result.timingWalk = timeWalk;
    open(searchDirectory.c_str(), nullptr);
    UpdateRecord record{};
    const Clock::time_point walkStart = timeWalk ? Clock::now() : Clock::time_point();
    while (next(&record) == 1) result.Add(record);
    if (timeWalk) result.walkSeconds = SecondsSince(walkStart);
    close();
    return result;
}

bool Bench::Open() const { return open(searchDirectory.c_str(), nullptr) == 1; }
bool Bench::Next(UpdateRecord& record) const { return next(&record) == 1; }
void Bench::Close() const { close(); }

SessionResult Bench::FloorCached(bool digest, bool timeWalk) const {
    return FloorSession(CachedCalls{entryPoints}, order, digest, timeWalk);
}

SessionResult Bench::FloorLookedUp(bool digest, bool timeWalk) const {
    return FloorSession(LookedUpCalls{standin.get()}, order, digest, timeWalk);
}

SessionResult Bench::Run(Side side, bool digest, bool timeWalk) const {
    switch (side) {
        case Side::library:
            return Library(digest, timeWalk);
        case Side::floorCached:
            return FloorCached(digest, timeWalk);
        case Side::floorLookedUp:
            break;
    }
    return FloorLookedUp(digest, timeWalk);
}

std::optional<Side> SideNamed(const std::string& name) {
    if (name == "library") return Side::library;
    if (name == "floor1") return Side::floorCached;
    if (name == "floor2") return Side::floorLookedUp;
    return std::nullopt;
}

}  // namespace hollin::bench
