#include "session/DatabaseSide.h"

#include "database/NOXQRBService.h"
#include "services/NOXService.h"
#include "services/ServiceLoader.h"
#include "session/ProductCodes.h"

namespace hollin {

void HandOnSearchDirectory(const char* searchDirectory) {
    ServiceLoader::Instance()->AddSearchDirectory(searchDirectory);
}

bool CollectProductCodes(NOXQRBService*& databaseService, ProductCodes& codes) {
    databaseService = NOXQRBService::Instance();
    if (databaseService == nullptr) return false;
    databaseService->Acquire(true);

    const char* const* list = nullptr;
    const ResultCode code = databaseService->ListSubdomains(databaseService->OpenMasterSession(), list);
    if (code == kSuccess && list != nullptr) {
        // The list is the database library's: walked and copied, never changed or released.
        codes.Insert(list);
    }
    return true;  // no codes is not a failure: the session opens with no products
}

void ReleaseDatabaseSide(NOXQRBService*& databaseService) {
    if (databaseService == nullptr) return;
    databaseService->Release();
    ShutdownServices();  // destroys the service, then the loader, which unloads the database library
    databaseService = nullptr;
}

}  // namespace hollin
