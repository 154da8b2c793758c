// The one object through which the system talks to tarsel_kiln.dll. It owns the session handles of the KILN
// database, the Master store and the Cache store, and keeps them open while it has users, so that a whole
// enumeration runs on one set of sessions. Every entry point is resolved anew at each call, in the handle of
// the database library that the loader last gave, for as long as the loader holds that handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "database/KilnEntryPoints.h"
#include "services/NOXService.h"

namespace hollin {

// Receives the text of a value that a read found, while the text is still the database library's (before the
// read gives its session back): a sink copies or examines what it needs before it returns.
class ValueSink {
public:
    virtual void Take(const char* text) = 0;

protected:
    ~ValueSink() = default;
};

// The kind of a session: each kind is closed through its own entry point. Handle values alone do not tell
// kinds apart: the database library promises only that 0 is no session, and may number each kind from 1.
enum class SessionKind { kiln, master, cache };

// The store that a domain read asks (its useCache).
enum class DomainStore {
    masterThenCache,  // the Master store, or the Cache store in its place when Master is missing or does not open
    cache,            // the Cache store
};

// Told what the database library answered to each open, listing and read, as it answered: for tools that
// explain or record a session. The shipped library installs none; with none, nothing is told and nothing
// changes. Texts are the library's and valid only during the call.
class DatabaseObserver {
public:
    // An open made through the entry point (a kept session handed out again is no open).
    virtual void Opened(SessionKind store, ResultCode code) = 0;
    // A listing of the store's subdomains; `list` is what the library gave on success (null or its array).
    virtual void Listed(ResultCode code, const char* const* list) = 0;
    // A domain read of the Master or the Cache store; `value` is the text on success, else null.
    virtual void DomainRead(SessionKind store, const char* domain, const char* key, ResultCode code,
                            const char* value) = 0;
    // A payload read of the KILN database, before any fall-back to the Master store (which is a domain read).
    virtual void PayloadRead(const char* domain, std::int32_t selector, const char* key, ResultCode code,
                             const char* value) = 0;

protected:
    ~DatabaseObserver() = default;
};

class NOXQRBService : public NOXService {
public:
    // The process-wide service, constructed on first use.
    static NOXQRBService* Instance();
    // The service if one exists, without creating it.
    static NOXQRBService* Current() noexcept { return instance; }

    void LoadEntryPoints() override;
    ~NOXQRBService() override;

    // The first user switches keepOpen on; openNow opens Master, Cache and KILN at once.
    void Acquire(bool openNow);
    // The last user's Release closes the kept sessions (Cache, Master, KILN).
    void Release();
    void SetKeepOpen(bool keep);

    SessionHandle OpenKilnSession();
    SessionHandle OpenMasterSession();
    SessionHandle OpenCacheSession();
    // Master, or Cache (with useCache then true) when asked for, when Master is missing or does not open.
    SessionHandle OpenHiveSession(bool& useCache);
    // Gives a handle back; a kept session stays open. Sets the variable to 0 once a close was made. A handle
    // that is not a kept one is taken for a store's (a KILN handle only while it is the kept one after
    // keepOpen went off): the reads give their sessions back by kind instead (GiveBack).
    ResultCode CloseStoreSession(SessionHandle& handle);

    // The value of `key` in `domain` of the store chosen; true when `out` received it.
    bool ReadDomainValue(std::string& out, const char* key, const char* domain, DomainStore useCache);
    // The same read, handing the value's text to `sink` instead of copying it: true when the sink received it.
    bool ReadDomainValue(ValueSink& sink, const char* key, const char* domain, DomainStore useCache);
    // A payload value of the KILN database, falling back to the Master store when KILN has none.
    bool ReadPayloadValue(std::string& out, const char* domain, const char* key, std::int32_t selector = 0);
    // The subdomain names of a store: on 0, `list` holds null or the library's null-terminated array.
    ResultCode ListSubdomains(SessionHandle handle, const char* const*& list);

    // Installs the process-wide observer (null: none) and gives back the one it replaces.
    static DatabaseObserver* SetObserver(DatabaseObserver* next) noexcept;

    bool KeepOpen() const noexcept { return keepOpen != 0; }
    bool MasterMissing() const noexcept { return masterMissing != 0; }
    SessionHandle KilnSession() const noexcept { return kilnSession; }
    SessionHandle MasterSession() const noexcept { return masterSession; }
    SessionHandle CacheSession() const noexcept { return cacheSession; }
    std::int32_t UseCount() const noexcept { return useCount; }

private:
    NOXQRBService();

    // Calls the entry point (a kiln:: type of KilnEntryPoints.h) with `args`, which convert to its own
    // parameters, or gives 4 without a call when it cannot be resolved.
    template <typename EntryPoint, typename... Args>
    ResultCode Call(Args... args);
    // The same, telling an entry point that could not be resolved (nothing was called) by an empty result.
    template <typename EntryPoint, typename... Args>
    std::optional<ResultCode> CallIfResolved(Args... args);

    class SessionLoan;

    // The open of the KILN database or the Cache store through its entry point: the kept handle while
    // keepOpen is set, else a new session, logged with `failure` when it does not open.
    template <typename EntryPoint>
    SessionHandle OpenKept(SessionKind kind, const char* failure);

    // The kept handle of a kind.
    SessionHandle& Kept(SessionKind kind) noexcept;
    // Gives back a session of a known kind that a read took: a kept one stays open, any other is closed.
    ResultCode GiveBack(SessionHandle& handle, SessionKind kind);
    // Closes a session through its kind's entry point, logging a refusal; sets the variable to 0 unless the
    // entry point cannot be resolved (4).
    ResultCode Close(SessionHandle& handle, SessionKind kind);

    std::uint8_t keepOpen = 0;
    std::uint8_t masterMissing = 0;
    SessionHandle kilnSession = 0;
    SessionHandle masterSession = 0;
    SessionHandle cacheSession = 0;
    std::int32_t useCount = 0;
    // The database library as the loader last found it: each call resolves its entry point without the
    // library being looked up by name again.
    ServiceLoader::LibraryHint kilnLibrary;

    static NOXQRBService* instance;
    static DatabaseObserver* observer;
};

// An observer installed for its lifetime, in front of the one it replaces, which it tells of everything: a
// subclass records what it wants and calls these to pass each answer on. Nested ones must end in reverse order.
class ChainedObserver : public DatabaseObserver {
public:
    ChainedObserver(const ChainedObserver&) = delete;
    ChainedObserver& operator=(const ChainedObserver&) = delete;

    void Opened(SessionKind store, ResultCode code) override {
        if (previous != nullptr) previous->Opened(store, code);
    }
    void Listed(ResultCode code, const char* const* list) override {
        if (previous != nullptr) previous->Listed(code, list);
    }
    void DomainRead(SessionKind store, const char* domain, const char* key, ResultCode code,
                    const char* value) override {
        if (previous != nullptr) previous->DomainRead(store, domain, key, code, value);
    }
    void PayloadRead(const char* domain, std::int32_t selector, const char* key, ResultCode code,
                     const char* value) override {
        if (previous != nullptr) previous->PayloadRead(domain, selector, key, code, value);
    }

protected:
    ChainedObserver() : previous(NOXQRBService::SetObserver(this)) {}
    ~ChainedObserver() { NOXQRBService::SetObserver(previous); }

private:
    DatabaseObserver* previous;
};

}  // namespace hollin
