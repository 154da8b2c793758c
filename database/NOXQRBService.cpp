#include "database/NOXQRBService.h"

#include <exception>
#include <optional>

#include "diagnostics/Logger.h"
#include "diagnostics/ResultCodes.h"

namespace hollin {

NOXQRBService* NOXQRBService::instance = nullptr;
DatabaseObserver* NOXQRBService::observer = nullptr;

DatabaseObserver* NOXQRBService::SetObserver(DatabaseObserver* next) noexcept {
    DatabaseObserver* const previous = observer;
    observer = next;
    return previous;
}

namespace {
constexpr const char* kCategory = "QRBService";
}

NOXQRBService* NOXQRBService::Instance() {
    if (instance == nullptr) instance = new NOXQRBService();
    return instance;
}

NOXQRBService::NOXQRBService() {
    loader->RegisterLibrary(kKilnLibrary);  // nothing is loaded until the first entry point is resolved
}

NOXQRBService::~NOXQRBService() {
    SetKeepOpen(false);
    if (instance == this) instance = nullptr;
}

void NOXQRBService::LoadEntryPoints() {
    loader->RegisterLibrary(kKilnLibrary);
    loader->LoadNamedLibrary(kKilnLibrary);
    for (const kiln::EntryPoint& entryPoint : kiln::kEntryPoints) {
        if (entryPoint.resolvedByLoadEntryPoints) loader->ResolveSymbol(kKilnLibrary, entryPoint.name);
    }
}

template <typename EntryPoint, typename... Args>
std::optional<ResultCode> NOXQRBService::CallIfResolved(Args... args) {
    const FARPROC address = loader->ResolveSymbol(kKilnLibrary, EntryPoint::kName, kilnLibrary);
    if (address == nullptr) return std::nullopt;
    // Through the generic function pointer type, which converts to any other without a warning.
    const auto entryPoint = reinterpret_cast<typename EntryPoint::Fn>(reinterpret_cast<void (*)()>(address));
    return entryPoint(args...);
}

template <typename EntryPoint, typename... Args>
ResultCode NOXQRBService::Call(Args... args) {
    return CallIfResolved<EntryPoint>(args...).value_or(kEntryPointNotResolved);
}

template <typename EntryPoint>
SessionHandle NOXQRBService::OpenKept(SessionKind kind, const char* failure) {
    SessionHandle& kept = Kept(kind);
    if (keepOpen && kept != 0) return kept;
    SessionHandle handle = 0;
    const ResultCode code = Call<EntryPoint>(&handle);
    if (observer != nullptr) observer->Opened(kind, code);
    if (code != kSuccess) {
        LogMessage(kCategory, kLogLevelFailure, "%s", failure, ResultCodeText(code));
        handle = 0;
    }
    if (keepOpen) kept = handle;  // 0 after a failure, so that the next request asks again
    return handle;
}

SessionHandle NOXQRBService::OpenKilnSession() {
    return OpenKept<kiln::kilnOpenSession>(SessionKind::kiln, "Failed to open KILN database: %s.");
}

SessionHandle NOXQRBService::OpenCacheSession() {
    return OpenKept<kiln::qrbOpenCacheSession>(SessionKind::cache, "Failed to open Cache QRB: %s");  // no full stop
}

SessionHandle NOXQRBService::OpenMasterSession() {
    if (masterSession != 0) return masterSession;
    SessionHandle handle = 0;
    const ResultCode code = Call<kiln::qrbOpenSessionNoCreate>(&handle);  // the Master store is never created here
    if (observer != nullptr) observer->Opened(SessionKind::master, code);
    if (code == kRecordNotFound) {
        LogMessage(kCategory, kLogLevelFailure, nullptr, "Master QRB doesn't exist.");
        masterMissing = 1;
    } else if (code != kSuccess) {
        LogMessage(kCategory, kLogLevelFailure, "%s", "Failed to open Master QRB: %s.", ResultCodeText(code));
    }
    if (code != kSuccess) handle = 0;
    if (keepOpen) masterSession = handle;
    return handle;
}

SessionHandle NOXQRBService::OpenHiveSession(bool& useCache) {
    if (!useCache && !masterMissing) {
        const SessionHandle master = OpenMasterSession();
        if (master != 0) return master;
    }
    useCache = true;
    return OpenCacheSession();
}

SessionHandle& NOXQRBService::Kept(SessionKind kind) noexcept {
    switch (kind) {
        case SessionKind::kiln:
            return kilnSession;
        case SessionKind::master:
            return masterSession;
        case SessionKind::cache:
            break;
    }
    return cacheSession;
}

ResultCode NOXQRBService::Close(SessionHandle& handle, SessionKind kind) {
    std::optional<ResultCode> code;
    if (kind == SessionKind::kiln) {
        code = CallIfResolved<kiln::kilnCloseSession>(handle);
        if (code && *code != kSuccess) {
            LogMessage(kCategory, kLogLevelCloseFailure, "%s", "Failed to close KILN session: %s",
                       ResultCodeText(*code));
        }
    } else {
        // A store's kept session is named; any other store session is not.
        const char* storeWord = handle != Kept(kind) ? "" : kind == SessionKind::cache ? "Cache " : "Master ";
        code = CallIfResolved<kiln::qrbCloseSession>(handle);
        if (code && *code != kSuccess) {
            LogMessage(kCategory, kLogLevelCloseFailure, "%s %s", "Failed to close %s session: %s", storeWord,
                       ResultCodeText(*code));
        }
    }
    if (!code) return kEntryPointNotResolved;  // no close was made: the handle stays as it was
    handle = 0;                                // given up, whether the library closed it or refused
    return *code;
}

ResultCode NOXQRBService::GiveBack(SessionHandle& handle, SessionKind kind) {
    if (handle == 0) {
        LogMessage(kCategory, kLogLevelMissing, nullptr, "Attempt to close already closed session!");
        return kInvalidSession;
    }
    if (keepOpen && handle == Kept(kind)) return kSuccess;
    return Close(handle, kind);
}

ResultCode NOXQRBService::CloseStoreSession(SessionHandle& handle) {
    if (handle == 0) return GiveBack(handle, SessionKind::master);  // logs, and gives 9
    if (keepOpen && (handle == cacheSession || handle == masterSession || handle == kilnSession)) return kSuccess;
    if (!keepOpen && handle == kilnSession) return Close(handle, SessionKind::kiln);
    return Close(handle, handle == cacheSession ? SessionKind::cache : SessionKind::master);
}

void NOXQRBService::SetKeepOpen(bool keep) {
    if (static_cast<std::uint8_t>(keep) == keepOpen) return;
    if (keep) {
        keepOpen = 1;
        return;
    }
    // Each kept session through its own kind's entry point, whatever the values. keepOpen goes off once
    // they are closed, so that a destruction after an interrupted close still closes the rest.
    for (const SessionKind kind : {SessionKind::cache, SessionKind::master, SessionKind::kiln}) {
        SessionHandle& kept = Kept(kind);
        if (kept != 0) Close(kept, kind);
    }
    keepOpen = 0;
}

void NOXQRBService::Acquire(bool openNow) {
    if (useCount == 0 && keepOpen != 1) keepOpen = 1;  // directly: nothing is closed or opened here
    if (openNow) {
        OpenMasterSession();
        OpenCacheSession();
        OpenKilnSession();
    }
    ++useCount;
}

void NOXQRBService::Release() {
    --useCount;
    if (useCount == 0) SetKeepOpen(false);
}

namespace {

// The sink of the reads into a string: the whole content replaced by a copy of the text.
class CopyInto final : public ValueSink {
public:
    explicit CopyInto(std::string& target) : out(target) {}
    void Take(const char* text) override { out.assign(text); }

private:
    std::string& out;
};

}  // namespace

bool NOXQRBService::ReadDomainValue(std::string& out, const char* key, const char* domain, DomainStore useCache) {
    CopyInto sink(out);
    return ReadDomainValue(sink, key, domain, useCache);
}

// A session that a read took, given back on every path out of the read, an exception's included: without
// a kept handle, a session not given back is one the database library holds open for good.
class NOXQRBService::SessionLoan {
public:
    SessionLoan(NOXQRBService& owner, SessionHandle taken, SessionKind takenKind) noexcept
        : service(owner), handle(taken), kind(takenKind) {}
    SessionLoan(const SessionLoan&) = delete;
    SessionLoan& operator=(const SessionLoan&) = delete;
    // Giving back needs no memory: a handle other than 0 comes from a library that the loader has recorded,
    // so looking its close entry point up allocates nothing, and a handle of 0 is only logged. Should a
    // logger's sink throw all the same, that is dropped here rather than end the host in std::terminate.
    ~SessionLoan() {
        try {
            service.GiveBack(handle, kind);
        } catch (const std::exception&) {
            // Nothing of the read depends on it.
        }
    }

private:
    NOXQRBService& service;
    SessionHandle handle;
    SessionKind kind;
};

bool NOXQRBService::ReadDomainValue(ValueSink& sink, const char* key, const char* domain, DomainStore useCache) {
    bool usedCache = useCache == DomainStore::cache;
    const SessionHandle handle = OpenHiveSession(usedCache);
    const SessionLoan session(*this, handle, usedCache ? SessionKind::cache : SessionKind::master);
    const char* value = nullptr;
    const ResultCode code = Call<kiln::qrbGetDomainData>(handle, kDomainDataFlag, domain, key, &value);
    if (observer != nullptr) {
        observer->DomainRead(usedCache ? SessionKind::cache : SessionKind::master, domain, key, code,
                             code == kSuccess ? value : nullptr);
    }
    if (code == kSuccess && value != nullptr) {
        sink.Take(value);
        return true;
    }
    if (code == kSuccess) {
        // Success without a text is the database library's fault: a failed read, never a null dereference.
        LogMessage(kCategory, kLogLevelMissing, nullptr, "Failed to read value for key [%s] in hive [%s]: %s", key,
                   domain, "no value text returned");
    } else if (code == kRecordNotFound) {
        LogMessage(kCategory, kLogLevelMissing, nullptr, "No value for key [%s] in hive [%s] in %s.", key, domain,
                   usedCache ? "cache" : "master");
    } else {
        LogMessage(kCategory, kLogLevelMissing, nullptr, "Failed to read value for key [%s] in hive [%s]: %s", key,
                   domain, ResultCodeText(code));
    }
    return false;
}

bool NOXQRBService::ReadPayloadValue(std::string& out, const char* domain, const char* key, std::int32_t selector) {
    const SessionHandle handle = OpenKilnSession();
    const SessionLoan session(*this, handle, SessionKind::kiln);
    const char* value = nullptr;
    const ResultCode code = Call<kiln::kilnGetPayloadData>(handle, domain, selector, key, &value);
    if (observer != nullptr) observer->PayloadRead(domain, selector, key, code, code == kSuccess ? value : nullptr);
    if (code == kRecordNotFound) {
        // Straight into out: a domain read changes its output only when it returns true.
        if (ReadDomainValue(out, key, domain, DomainStore::masterThenCache)) return true;
        LogMessage(kCategory, kLogLevelMissing, nullptr, "No value for payload key [%s] in master.", key);
        return false;
    }
    if (code == kSuccess && value != nullptr) {
        out.assign(value);
        return true;
    }
    LogMessage(kCategory, kLogLevelFailure, nullptr, "Failed to read payload value for key [%s]: %s", key,
               code == kSuccess ? "no value text returned" : ResultCodeText(code));
    return false;
}

ResultCode NOXQRBService::ListSubdomains(SessionHandle handle, const char* const*& list) {
    const ResultCode code = Call<kiln::qrbGetDomainDataSubdomains>(handle, kDomainDataFlag, &list);
    if (observer != nullptr) observer->Listed(code, code == kSuccess ? list : nullptr);
    return code;
}

}  // namespace hollin
