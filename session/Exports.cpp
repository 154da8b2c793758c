// The exported frame: every exported function takes the process-wide call lock, tests the failed state,
// runs its body under one handler of the standard exception family, and turns a caught exception into the
// failed state, which is final until the library is unloaded. No exception ever leaves these functions.
#include <exception>

#include "session/CallLock.h"
#include "session/DatabaseSide.h"
#include "session/Enumeration.h"
#include "session/SessionState.h"
#include "tarsel_hollin.h"

namespace hollin {

namespace {

// The session holds its parts by plain owning pointers, not smart ones, on purpose: unloading the library
// must destroy nothing but the code key. A host may unload it with a session open, and destroying the
// session then would close database sessions and unload tarsel_kiln.dll from inside the system's unloading,
// which a library must not do.
Session processSession;

}  // namespace

Session& TheSession() noexcept { return processSession; }

void ReleaseSessionObjects(Session& session) noexcept {
    if (session.recordTexts != nullptr) {
        ReleaseRecordTextSlots(*session.recordTexts);
        delete session.recordTexts;
        session.recordTexts = nullptr;
    }
    delete session.productCursor;
    session.productCursor = nullptr;
    delete session.productCodes;
    session.productCodes = nullptr;
}

namespace {

// The contract is one call at a time. A host that calls from several threads at once is still served one
// call after the other, so that every call sees a whole session and none corrupts it; which call comes
// first is the host's affair.
CallLock exportedCallLock;

class OneCallAtATime {
public:
    OneCallAtATime() noexcept { exportedCallLock.Take(); }
    ~OneCallAtATime() { exportedCallLock.Give(); }
    OneCallAtATime(const OneCallAtATime&) = delete;
    OneCallAtATime& operator=(const OneCallAtATime&) = delete;
};

// The failed state and the handler, for a body already under the lock: the one place that decides the
// failed state.
template <typename Body>
unsigned char Framed(Session& session, Body body) noexcept {
    if (session.sessionFailed) return 0;
    try {
        return body(session);
    } catch (const std::exception&) {
        // Nothing is rolled back: the state stays as the exception left it.
        session.sessionFailed = 1;
        return 0;
    }
}

template <typename Body>
unsigned char Exported(Body body) noexcept {
    const OneCallAtATime lock;
    return Framed(processSession, body);
}

std::uint8_t CloseSession(Session& session);

std::uint8_t OpenSession(Session& session, const char* searchDirectory, const char* codeKeyName) {
    // Closing the open session fails only when an exception met it, which has set the failed state. That
    // keeps what the close left, as every failure does: building a new session over it would lose the old
    // codes and release the database side a second time.
    if (session.sessionOpen && Framed(session, CloseSession) == 0) return 0;
    if (searchDirectory != nullptr) HandOnSearchDirectory(searchDirectory);
    session.recordTexts = new RecordTexts();
    session.productCodes = new ProductCodes();
    session.productCursor = new ProductCursor();
    if (CollectProductCodes(session.databaseService, *session.productCodes)) {
        *session.productCursor = session.productCodes->begin();
        session.codeKey = codeKeyName != nullptr ? codeKeyName : kDefaultCodeKey;
        session.sessionOpen = 1;
        return 1;
    }
    ReleaseDatabaseSide(session.databaseService);
    ReleaseSessionObjects(session);
    session.sessionOpen = 0;
    return 0;
}

std::uint8_t CloseSession(Session& session) {
    if (!session.sessionOpen) return 1;
    ReleaseDatabaseSide(session.databaseService);
    ReleaseSessionObjects(session);  // the texts of the last record handed out are invalid from here on
    session.codeKey.clear();
    session.sessionOpen = 0;
    return 1;
}

}  // namespace
}  // namespace hollin

extern "C" {

unsigned char hollin_OpenSession(const char* searchDirectory, const char* codeKeyName) {
    return hollin::Exported(
        [&](hollin::Session& session) { return hollin::OpenSession(session, searchDirectory, codeKeyName); });
}

unsigned char hollin_GetNext(UpdateRecord* record) {
    return hollin::Exported([&](hollin::Session& session) { return hollin::NextRecord(session, record); });
}

unsigned char hollin_CloseSession(void) { return hollin::Exported(hollin::CloseSession); }

}  // extern "C"
