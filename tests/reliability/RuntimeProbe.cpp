// A DLL made of the thread primitives of platform/windows/DllRuntime.cpp and its entry point alone, which
// hands the key calls out by name: the shipped DLL calls them only from its C++ runtime, which aborts when a
// key cannot be made, so their own error paths are tested here, on the same runtime under the same loader.
#include <pthread.h>

extern "C" {

__declspec(dllexport) int probe_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    return pthread_key_create(key, destructor);
}

__declspec(dllexport) int probe_setspecific(pthread_key_t key, const void* value) {
    return pthread_setspecific(key, value);
}

__declspec(dllexport) void* probe_getspecific(pthread_key_t key) { return pthread_getspecific(key); }

}  // extern "C"
