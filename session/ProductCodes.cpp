#include "database/NOXQRBService.h"
#include "services/ServiceLoader.h"
#include "session/SessionState.h"

namespace hollin {

void HandOnSearchDirectory(const char* searchDirectory) {
    // Before the database service exists, so that the first load of the database library searches it.
    ServiceLoader::Instance()->AddSearchDirectory(searchDirectory);
}

bool CollectProductCodes() {
    databaseService = NOXQRBService::Instance();
    if (databaseService == nullptr) return false;
    databaseService->Acquire(true);

    const char* const* list = nullptr;
    const ResultCode code = databaseService->ListSubdomains(databaseService->OpenMasterSession(), list);
    if (code == kSuccess && list != nullptr) {
        // The list is the database library's: walked and copied, never changed or released.
        for (const char* const* entry = list; *entry != nullptr; ++entry) productCodes->emplace(*entry);
    }
    return true;  // no codes is not a failure: the session opens with no products
}

void ReleaseDatabaseSide() {
    if (databaseService == nullptr) return;
    databaseService->Release();
    ShutdownServices();  // destroys the service, then the loader, which unloads the database library
    databaseService = nullptr;
}

}  // namespace hollin
