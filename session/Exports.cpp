// The exported frame: every exported function tests the failed state first, runs its body under one
// handler of the standard exception family, and turns a caught exception into the failed state, which is
// final until the library is unloaded. No exception ever leaves these functions.
#include <exception>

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

std::uint8_t NextRecord(UpdateRecord* record);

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

template <typename Body>
unsigned char Guarded(Body body) noexcept {
    if (sessionFailed) return 0;
    try {
        return body();
    } catch (const std::exception&) {
        // Nothing is rolled back: the state stays as the exception left it.
        sessionFailed = 1;
        return 0;
    }
}

std::uint8_t OpenSession(const char* searchDirectory, const char* codeKeyName) {
    std::uint8_t result = 1;
    // Closing the open session fails only when an exception met it, which has set the failed state.
    if (sessionOpen && hollin_CloseSession() == 0) result = 0;
    if (searchDirectory != nullptr) HandOnSearchDirectory(searchDirectory);
    if (result == 1) recordTexts = new RecordTexts();
    productCodes = new ProductCodes();
    productCursor = new ProductCursor();
    if (result == 1 && CollectProductCodes()) {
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
    return hollin::Guarded([&] { return hollin::OpenSession(searchDirectory, codeKeyName); });
}

unsigned char hollin_GetNext(UpdateRecord* record) {
    return hollin::Guarded([&] { return hollin::NextRecord(record); });
}

unsigned char hollin_CloseSession(void) {
    return hollin::Guarded([] { return hollin::CloseSession(); });
}

}  // extern "C"
