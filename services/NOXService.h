// The base of the system's services. Every live service stands in the process-wide registry, so that one
// call, ShutdownServices, destroys all of them (in construction order) and then the loader.
#pragma once

#include <vector>

#include "services/ServiceLoader.h"

namespace hollin {

class NOXService {
public:
    NOXService();
    // Loads the library the service needs and resolves its entry points; nothing in the system calls it.
    virtual void LoadEntryPoints() = 0;
    virtual ~NOXService();

    NOXService(const NOXService&) = delete;
    NOXService& operator=(const NOXService&) = delete;

protected:
    ServiceLoader* loader;  // not owned
};

// Live services in construction order; null while there are none since the last ShutdownServices.
extern std::vector<NOXService*>* serviceRegistry;

// Destroys every registered service, then the registry and the loader. Never fails.
void ShutdownServices() noexcept;

}  // namespace hollin
