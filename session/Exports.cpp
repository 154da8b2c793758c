// The exported frame: every exported function takes the process-wide call lock, tests the failed state,
// runs its body under one handler of the standard exception family, and turns a caught exception into the
// failed state, which is final until the library is unloaded. No exception ever leaves these functions.
#include <exception>

#include "platform/kernel.h"
#include "session/DatabaseSide.h"
#include "session/Enumeration.h"
#include "session/SessionState.h"
#include "tarsel_hollin.h"

namespace hollin {

std::uint8_t sessionOpen = 0;
std::uint8_t sessionFailed = 0;
RecordTexts* recordTexts = nullptr;
NOXQRBService* databaseService = nullptr;
ProductCodes* productCodes = nullptr;
ProductCursor* productCursor = nullptr;
std::string codeKey;

void ReleaseSessionObjects() noexcept {
    if (recordTexts != nullptr) {
        ReleaseRecordTextSlots();
        delete recordTexts;
        recordTexts = nullptr;
    }
    delete productCursor;
    productCursor = nullptr;
    delete productCodes;
    productCodes = nullptr;
}

namespace {

// The contract is one call at a time. A host that calls from several threads at once is still served one
// call after the other, so that every call sees a whole session and none corrupts it; which call comes
// first is the host's affair. Statically initialised: nothing runs at load, and taking it never fails.
SRWLOCK exportedCallLock = SRWLOCK_INIT;

class OneCallAtATime {
public:
    OneCallAtATime() noexcept { AcquireSRWLockExclusive(&exportedCallLock); }
    ~OneCallAtATime() { ReleaseSRWLockExclusive(&exportedCallLock); }
    OneCallAtATime(const OneCallAtATime&) = delete;
    OneCallAtATime& operator=(const OneCallAtATime&) = delete;
};

// The failed state and the handler, for a body already under the lock.
template <typename Body>
unsigned char Framed(Body body) noexcept {
    if (sessionFailed) return 0;
    try {
        return body();
    } catch (const std::exception&) {
        // Nothing is rolled back: the state stays as the exception left it.
        sessionFailed = 1;
        return 0;
    }
}

template <typename Body>
unsigned char Exported(Body body) noexcept {
    const OneCallAtATime lock;
    return Framed(body);
}

std::uint8_t CloseSession();

std::uint8_t OpenSession(const char* searchDirectory, const char* codeKeyName) {
    // Closing the open session fails only when an exception met it, which has set the failed state. That
    // keeps what the close left, as every failure does: building a new session over it would lose the old
    // codes and release the database side a second time.
    if (sessionOpen && Framed(CloseSession) == 0) return 0;
    if (searchDirectory != nullptr) HandOnSearchDirectory(searchDirectory);
    recordTexts = new RecordTexts();
    productCodes = new ProductCodes();
    productCursor = new ProductCursor();
    if (CollectProductCodes()) {
        *productCursor = productCodes->begin();
        codeKey = codeKeyName != nullptr ? codeKeyName : kDefaultCodeKey;
        sessionOpen = 1;
        return 1;
    }
    ReleaseDatabaseSide();
    ReleaseSessionObjects();
    sessionOpen = 0;
    return 0;
}

std::uint8_t CloseSession() {
    if (!sessionOpen) return 1;
    ReleaseDatabaseSide();
    ReleaseSessionObjects();  // the texts of the last record handed out are invalid from here on
    codeKey.clear();
    sessionOpen = 0;
    return 1;
}

}  // namespace
}  // namespace hollin

extern "C" {

unsigned char hollin_OpenSession(const char* searchDirectory, const char* codeKeyName) {
    return hollin::Exported([&] { return hollin::OpenSession(searchDirectory, codeKeyName); });
}

unsigned char hollin_GetNext(UpdateRecord* record) {
    return hollin::Exported([&] { return hollin::NextRecord(record); });
}

unsigned char hollin_CloseSession(void) {
    return hollin::Exported([] { return hollin::CloseSession(); });
}

}  // extern "C"
