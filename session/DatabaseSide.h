// The steps of opening and closing a session that reach the database: the search directory handed to the
// loader, the product codes collected through the database service, and the service given back.
#pragma once

namespace hollin {

// Before the database service exists, so that the first load of the database library searches it.
void HandOnSearchDirectory(const char* searchDirectory);
// Fills productCodes from the Master store's subdomains; fails only when no database service can be had.
// No codes (no library, no store, a failed listing) is not a failure.
bool CollectProductCodes();
// Gives the service back and shuts every service and the loader down, which unloads the database library.
// Fails only by std::bad_alloc, which the exported frame turns into the failed state.
void ReleaseDatabaseSide();

}  // namespace hollin
