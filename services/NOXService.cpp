/*
 * Keeps the process-wide list of live services: constructors join it, destructors leave it, and
 * shutdown empties it. The loader goes last, because each service holds a pointer to it.
 */
#include "services/NOXService.h"

#include <algorithm>

namespace hollin {

std::vector<NOXService*>* serviceRegistry = nullptr;

NOXService::NOXService() : loader(ServiceLoader::Instance()) {
    if (serviceRegistry == nullptr) serviceRegistry = new std::vector<NOXService*>();
    serviceRegistry->push_back(this);
}

NOXService::~NOXService() {
    if (serviceRegistry == nullptr) return;
    // During ShutdownServices the service is already out of the list, so this erases nothing.
    serviceRegistry->erase(std::remove(serviceRegistry->begin(), serviceRegistry->end(), this), serviceRegistry->end());
}

void ShutdownServices() noexcept {
    if (serviceRegistry != nullptr) {
        while (!serviceRegistry->empty()) {
            NOXService* service = serviceRegistry->front();
            serviceRegistry->erase(serviceRegistry->begin());  // out of the list before it is destroyed
            delete service;
        }
        delete serviceRegistry;
        serviceRegistry = nullptr;
    }
    ServiceLoader::DestroyInstance();
}

}  // namespace hollin
