// The state of the loaded stand-in: its data sets, its sessions, what is forced and its journal. One per
// loaded copy of the library; it is destroyed when the library is unloaded.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/KilnEntryPoints.h"
#include "kiln_standin/StandinData.h"

namespace kiln_standin {

using hollin::ResultCode;
using hollin::SessionHandle;

constexpr ResultCode kDamaged = 5;
constexpr ResultCode kNotFound = hollin::kRecordNotFound;
constexpr ResultCode kBadHandle = 9;
constexpr ResultCode kBadArgument = 10;

// The database library's entry points, in the order of their list (database/KilnEntryPoints.def).
enum class EntryPoint : int {
#define KILN_ENTRY_POINT(entryPoint, use, resolvedByLoadEntryPoints, parameters) entryPoint,
#include "database/KilnEntryPoints.def"
};
constexpr int kEntryPointCount = static_cast<int>(hollin::kiln::kEntryPointCount);

enum class SessionKind : int { kiln = 1, master = 2, cache = 3 };

// How handles are numbered (KILN_STANDIN_NUMBER_... of the control header).
enum class Numbering : int { distinct = 0, perKind = 1, sharedStores = 2 };

// What a call handed back, for its journal line.
struct Output {
    enum class Kind { none, handle, text, list } kind = Kind::none;
    SessionHandle handle = 0;
    const char* text = nullptr;
    const char* const* list = nullptr;

    static Output Handle(SessionHandle h) { return {Kind::handle, h, nullptr, nullptr}; }
    static Output Text(const char* t) { return {Kind::text, 0, t, nullptr}; }
    static Output List(const char* const* l) { return {Kind::list, 0, nullptr, l}; }
};

struct Forcing {
    bool active = false;
    ResultCode code = 0;
    bool nullOutput = false;
    std::int64_t callsToSkip = 0;  // calls still made normally before the forcing applies
};

class Standin {
public:
    // The state of this copy of the library, created at its first use.
    static Standin& Get();

    // The data the sessions read; read from the default place at the first call when none was loaded.
    const DataSet& Data();
    ResultCode LoadText(const std::string& json, const std::string& source);
    ResultCode LoadFile(const char* path);  // null: the default place
    // Generated data (GenerateDataSet): the count of products that qualify, or -1 when out of memory.
    std::int32_t LoadGenerated(std::uint32_t count, std::uint64_t seed);
    const std::string& LastError() const { return lastError; }
    // The file the current data was read from; empty when it came from a text, was generated, or none is loaded.
    const std::string& DataFile() const {
        static const std::string none;
        return current != nullptr ? dataFile : none;
    }

    SessionHandle OpenSession(SessionKind kind);  // 0 when no handle is left
    bool IsOpen(SessionHandle handle, SessionKind kind) const;
    // The store session a read with this handle reads: Master when the handle is open for both stores.
    bool StoreToRead(SessionHandle handle, SessionKind& kind) const;
    // The store session a close with this handle closes: the later opened when it is open for both.
    bool StoreToClose(SessionHandle handle, SessionKind& kind) const;
    void CloseSession(SessionHandle handle, SessionKind kind);
    std::int32_t OpenSessions(SessionKind kind) const;
    std::int32_t OpenSessions() const;  // of every kind

    // Refused (false) while a session is open; every counter starts anew.
    bool SetNumbering(Numbering mode);

    // The forcing that applies to this call of the entry point, or null; counts the call.
    const Forcing* Forced(EntryPoint entryPoint);
    bool Force(const char* name, ResultCode code, bool nullOutput, std::int32_t fromCall);
    void ClearForcing();

    bool JournalOn() const { return journalOn; }
    void SetJournal(bool on) { journalOn = on; }
    void ClearJournal() { journal.clear(); }
    void Record(std::string line) { journal.push_back(std::move(line)); }
    const std::deque<std::string>& Journal() const { return journal; }

    void Reset();

private:
    Standin() = default;
    void Install(std::unique_ptr<DataSet> data);

    std::vector<std::unique_ptr<DataSet>> dataSets;  // every set ever loaded: its texts stay valid
    const DataSet* current = nullptr;
    std::string lastError;
    std::string dataFile;

    // An open session is its kind and handle: in some numberings one handle is open for several kinds.
    struct SessionKey {
        SessionKind kind;
        SessionHandle handle;
        bool operator==(const SessionKey& other) const { return kind == other.kind && handle == other.handle; }
    };
    struct SessionKeyHash {
        std::size_t operator()(const SessionKey& key) const;
    };
    void StartNumbering(Numbering mode);
    std::uint32_t& CounterOf(SessionKind kind);
    // The open-order number of the session, or 0 when it is not open.
    std::uint64_t OpenedAs(SessionHandle handle, SessionKind kind) const;

    Numbering numbering = Numbering::distinct;
    std::unordered_map<SessionKey, std::uint64_t, SessionKeyHash> sessions;  // to the order of opening
    std::uint64_t opens = 0;
    std::array<std::uint32_t, 3> handlesIssued{};  // per kind; Master's serves both stores when they share
    std::array<std::int32_t, 3> openCount{};

    std::array<Forcing, kEntryPointCount> forcing{};
    bool journalOn = true;
    std::deque<std::string> journal;  // a deque, so that entries handed out never move
};

// Where the data is read from by default, and the load and unload counters (DataSource.cpp).
std::string DefaultDataPath();
std::string ReadDataFile(const std::string& path, std::string& error);  // error empty on success
void CountLoadOrUnload(const char* variable);

}  // namespace kiln_standin
