// The steps of opening and closing a session that reach the database: the search directory handed to the
// loader, the product codes collected through the database service, and the service given back.
#pragma once

namespace hollin {

class NOXQRBService;
class ProductCodes;

// Before the database service exists, so that the first load of the database library searches it.
void HandOnSearchDirectory(const char* searchDirectory);
// Obtains the database service into `databaseService` and makes the session its user, then fills `codes`
// from the Master store's subdomains; fails only when no database service can be had. No codes (no library,
// no store, a failed listing) is not a failure.
bool CollectProductCodes(NOXQRBService*& databaseService, ProductCodes& codes);
// Gives the service back, when `databaseService` holds one, and shuts every service and the loader down,
// which unloads the database library; `databaseService` is null afterwards.
// Throws nothing while no logger is installed (always, in the shipped library), and takes no memory of the C
// runtime then; with a logger, only a sink that throws can make it fail (a line that cannot get its memory is
// dropped), and the exported frame turns that into the failed state.
void ReleaseDatabaseSide(NOXQRBService*& databaseService);

}  // namespace hollin
