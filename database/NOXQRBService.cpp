#include "database/NOXQRBService.h"

#include <optional>

#include "diagnostics/Logger.h"
#include "diagnostics/ResultCodes.h"

namespace hollin {

NOXQRBService* NOXQRBService::instance = nullptr;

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
    for (const char* name :
         {"kilnOpenSession", "qrbOpenSession", "qrbOpenCacheSession", "qrbSessionCommit", "kilnGetCollections",
          "kilnGetPayloads", "kilnGetPayloadCollectionsAcrossUpgrades", "kilnGetCollection", "kilnGetPayload",
          "kilnGetPayloadData", "qrbGetDomainData", "qrbSetDomainData"}) {
        loader->ResolveSymbol(kKilnLibrary, name);
    }
}

template <typename Fn, typename... Args>
std::optional<ResultCode> NOXQRBService::CallIfResolved(const char* name, Args... args) {
    const FARPROC address = loader->ResolveSymbol(kKilnLibrary, name);
    if (address == nullptr) return std::nullopt;
    // Through the generic function pointer type, which converts to any other without a warning.
    const auto entryPoint = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(address));
    return entryPoint(args...);
}

template <typename Fn, typename... Args>
ResultCode NOXQRBService::Call(const char* name, Args... args) {
    return CallIfResolved<Fn>(name, args...).value_or(kDiskError);
}

ResultCode NOXQRBService::CallKilnOpenSession(SessionHandle* handle) {
    return Call<KilnOpenSessionFn>("kilnOpenSession", handle);
}
ResultCode NOXQRBService::CallQrbOpenSessionNoCreate(SessionHandle* handle) {
    return Call<QrbOpenSessionNoCreateFn>("qrbOpenSessionNoCreate", handle);
}
ResultCode NOXQRBService::CallQrbOpenCacheSession(SessionHandle* handle) {
    return Call<QrbOpenCacheSessionFn>("qrbOpenCacheSession", handle);
}
ResultCode NOXQRBService::CallQrbGetDomainData(SessionHandle handle, const char* domain, const char* key,
                                               const char** value) {
    return Call<QrbGetDomainDataFn>("qrbGetDomainData", handle, kDomainDataFlag, domain, key, value);
}
ResultCode NOXQRBService::CallQrbGetDomainDataSubdomains(SessionHandle handle, const char* const** list) {
    return Call<QrbGetDomainDataSubdomainsFn>("qrbGetDomainDataSubdomains", handle, kDomainDataFlag, list);
}
ResultCode NOXQRBService::CallKilnGetPayloadData(SessionHandle kiln, const char* domain, std::int32_t selector,
                                                 const char* key, const char** value) {
    return Call<KilnGetPayloadDataFn>("kilnGetPayloadData", kiln, domain, selector, key, value);
}
std::optional<ResultCode> NOXQRBService::CallKilnCloseSession(SessionHandle kiln) {
    return CallIfResolved<KilnCloseSessionFn>("kilnCloseSession", kiln);
}
std::optional<ResultCode> NOXQRBService::CallQrbCloseSession(SessionHandle handle) {
    return CallIfResolved<QrbCloseSessionFn>("qrbCloseSession", handle);
}

SessionHandle NOXQRBService::OpenKilnSession() {
    if (keepOpen && kilnSession != 0) return kilnSession;
    SessionHandle handle = 0;
    const ResultCode code = CallKilnOpenSession(&handle);
    if (code != kSuccess) {
        LogMessage(kCategory, 2, "%s", "Failed to open KILN database: %s.", ResultCodeText(code));
        handle = 0;
    }
    if (keepOpen) kilnSession = handle;  // 0 after a failure, so that the next request asks again
    return handle;
}

SessionHandle NOXQRBService::OpenCacheSession() {
    if (keepOpen && cacheSession != 0) return cacheSession;
    SessionHandle handle = 0;
    const ResultCode code = CallQrbOpenCacheSession(&handle);
    if (code != kSuccess) {
        LogMessage(kCategory, 2, "%s", "Failed to open Cache QRB: %s", ResultCodeText(code));
        handle = 0;
    }
    if (keepOpen) cacheSession = handle;
    return handle;
}

SessionHandle NOXQRBService::OpenMasterSession() {
    if (masterSession != 0) return masterSession;
    SessionHandle handle = 0;
    const ResultCode code = CallQrbOpenSessionNoCreate(&handle);  // the Master store is never created here
    if (code == kRecordNotFound) {
        LogMessage(kCategory, 2, nullptr, "Master QRB doesn't exist.");
        masterMissing = 1;
    } else if (code != kSuccess) {
        LogMessage(kCategory, 2, "%s", "Failed to open Master QRB: %s.", ResultCodeText(code));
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

ResultCode NOXQRBService::CloseStoreSession(SessionHandle& handle) {
    if (handle == 0) {
        LogMessage(kCategory, 5, nullptr, "Attempt to close already closed session!");
        return kInvalidSession;
    }
    if (keepOpen && (handle == cacheSession || handle == masterSession || handle == kilnSession)) return kSuccess;

    std::optional<ResultCode> code;
    if (!keepOpen && handle == kilnSession) {
        code = CallKilnCloseSession(handle);
        if (code && *code != kSuccess) {
            LogMessage(kCategory, 3, "%s", "Failed to close KILN session: %s", ResultCodeText(*code));
        }
    } else {
        const char* storeWord = handle == cacheSession ? "Cache " : handle == masterSession ? "Master " : "";
        code = CallQrbCloseSession(handle);
        if (code && *code != kSuccess) {
            LogMessage(kCategory, 3, "%s %s", "Failed to close %s session: %s", storeWord, ResultCodeText(*code));
        }
    }
    if (!code) return kDiskError;  // no close was made: the handle stays as it was
    handle = 0;                    // given up, whether the library closed it or refused
    return *code;
}

void NOXQRBService::SetKeepOpen(bool keep) {
    if (static_cast<std::uint8_t>(keep) == keepOpen) return;
    keepOpen = keep ? 1 : 0;
    if (keep) return;
    for (SessionHandle* field : {&cacheSession, &masterSession, &kilnSession}) {
        if (*field != 0) CloseStoreSession(*field);
    }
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

bool NOXQRBService::ReadDomainValue(std::string& out, const char* key, const char* domain, bool useCache) {
    CopyInto sink(out);
    return ReadDomainValue(sink, key, domain, useCache);
}

bool NOXQRBService::ReadDomainValue(ValueSink& sink, const char* key, const char* domain, bool useCache) {
    bool result = true;
    bool usedCache = useCache;
    SessionHandle handle = OpenHiveSession(usedCache);
    const char* value = nullptr;
    const ResultCode code = CallQrbGetDomainData(handle, domain, key, &value);
    if (code == kSuccess && value != nullptr) {
        sink.Take(value);
    } else if (code == kSuccess) {
        // Success without a text is the database library's fault: a failed read, never a null dereference.
        LogMessage(kCategory, 5, nullptr, "Failed to read value for key [%s] in hive [%s]: %s", key, domain,
                   "no value text returned");
        result = false;
    } else if (code == kRecordNotFound) {
        LogMessage(kCategory, 5, nullptr, "No value for key [%s] in hive [%s] in %s.", key, domain,
                   usedCache ? "cache" : "master");
        result = false;
    } else {
        LogMessage(kCategory, 5, nullptr, "Failed to read value for key [%s] in hive [%s]: %s", key, domain,
                   ResultCodeText(code));
        result = false;
    }
    CloseStoreSession(handle);
    return result;
}

bool NOXQRBService::ReadPayloadValue(std::string& out, const char* domain, const char* key, std::int32_t selector) {
    bool result = true;
    SessionHandle handle = OpenKilnSession();
    const char* value = nullptr;
    const ResultCode code = CallKilnGetPayloadData(handle, domain, selector, key, &value);
    if (code == kRecordNotFound) {
        // Straight into out: a domain read changes its output only when it returns true.
        if (!ReadDomainValue(out, key, domain, false)) {
            LogMessage(kCategory, 5, nullptr, "No value for payload key [%s] in master.", key);
            result = false;
        }
    } else if (code == kSuccess && value != nullptr) {
        out.assign(value);
    } else {
        LogMessage(kCategory, 2, nullptr, "Failed to read payload value for key [%s]: %s", key,
                   code == kSuccess ? "no value text returned" : ResultCodeText(code));
        result = false;
    }
    if (keepOpen) {
        CloseStoreSession(handle);
    } else {
        CloseUnkeptKilnSession(handle);
    }
    return result;
}

void NOXQRBService::CloseUnkeptKilnSession(SessionHandle& handle) {
    // Without users the KILN handle is not the kept one, which CloseStoreSession would take for a store
    // session; it is closed as what it is.
    if (handle == 0) {
        CloseStoreSession(handle);
        return;
    }
    const std::optional<ResultCode> code = CallKilnCloseSession(handle);
    if (!code) return;
    if (*code != kSuccess) {
        LogMessage(kCategory, 3, "%s", "Failed to close KILN session: %s", ResultCodeText(*code));
    }
    handle = 0;
}

ResultCode NOXQRBService::ListSubdomains(SessionHandle handle, const char* const*& list) {
    return CallQrbGetDomainDataSubdomains(handle, &list);
}

}  // namespace hollin
