// The thread primitives that the statically linked C++ runtime of our DLLs calls (libgcc's frame
// registration and thread-local emulation, libstdc++'s static-initialisation guards and exception pool), made
// of Windows calls, and given back when the DLL unloads.
//
// The DLLs link the runtime statically, so that they need nothing beside them. The runtime's own
// implementation of these calls (MinGW-w64's winpthreads), linked that way, takes a TLS index, a record of the
// calling thread with two handles, and heap blocks at its first use, and keeps them when the DLL unloads: a
// host that loads and unloads the DLL runs out of TLS indexes after about a thousand loads. Here:
//  - keys are fiber-local slots (FlsAlloc): their destructors run when a thread ends, as POSIX says;
//  - mutexes and condition variables are heap blocks made at their first use (the runtime initialises them
//    statically), each on a list;
//  - a once flag is a word that the first caller turns from 0 to 2 through 1, others waiting for 2;
// and DllRuntimeEntry, the DLL's entry point, runs the C runtime's own (DllMainCRTStartup, which calls DllMain
// and the static destructors) and then, when the DLL is unloaded, frees every slot (running the destructors of
// the values still held, on any thread), every block on the lists, and the runtime's emergency exception
// pool. At process exit nothing is freed: other threads may have stopped anywhere.
//
// What a caller may rely on, and what it may not:
//  - every mutex is recursive (a critical section); a wait on a condition variable leaves the mutex once, so
//    a thread that waits with the mutex entered twice keeps it, and every other thread, locked out, waits
//    for ever. The runtime waits only in its static-initialisation guards, which hold the mutex once then;
//  - a key's values are per fiber, not per thread: a thread that switches fibers sees each fiber's own;
//  - at unload the destructors of the values that other threads still hold run on the unloading thread,
//    under the system's loader lock, while those threads may still run;
//  - a mutex or condition variable may be first used by two threads at once: the word that names its block
//    is read and written atomically.
//
// Only the calls that the runtime's objects in our DLLs use are here (libgcc's emulated thread-local storage
// and libstdc++'s exception pool in both DLLs, libstdc++'s static-initialisation guards in the stand-in). A
// runtime object needing another pthread call pulls winpthreads back in, whose objects define these calls as
// well: the definitions then clash at link time, which is how a new need shows.
#include <pthread.h>
#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE module, DWORD reason, LPVOID reserved);

namespace __gnu_cxx {
// libstdc++'s release of its emergency exception pool, which it allocates when the DLL loads.
void __freeres() noexcept;  // NOLINT(bugprone-reserved-identifier): libstdc++'s name
}  // namespace __gnu_cxx

namespace {

// Mutexes and condition variables: a block each, on one list while it exists.
struct Block {
    Block* previous = nullptr;
    Block* next = nullptr;
    bool isMutex = true;
    CRITICAL_SECTION section{};
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};

// An SRW lock held exclusively for the owner's lifetime.
class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& held) : lock(held) { AcquireSRWLockExclusive(&lock); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    SRWLOCK& lock;
};

SRWLOCK blocksLock = SRWLOCK_INIT;
Block* blocks = nullptr;

Block* NewBlock(bool isMutex) {
    void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(Block));
    if (memory == nullptr) return nullptr;
    auto* block = new (memory) Block;
    block->isMutex = isMutex;
    if (isMutex) InitializeCriticalSection(&block->section);
    AcquireSRWLockExclusive(&blocksLock);
    block->next = blocks;
    if (blocks != nullptr) blocks->previous = block;
    blocks = block;
    ReleaseSRWLockExclusive(&blocksLock);
    return block;
}

void DeleteBlock(Block* block) {
    AcquireSRWLockExclusive(&blocksLock);
    if (block->previous != nullptr) block->previous->next = block->next;
    if (block->next != nullptr) block->next->previous = block->previous;
    if (blocks == block) blocks = block->next;
    ReleaseSRWLockExclusive(&blocksLock);
    if (block->isMutex) DeleteCriticalSection(&block->section);
    block->~Block();
    HeapFree(GetProcessHeap(), 0, block);
}

// The word of a mutex or condition variable, read once, atomically: another thread may be making its block.
std::intptr_t Word(const std::intptr_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

// The values a mutex or condition variable has before its block exists: the static initialisers, the value
// after a destroy, and zero (storage never initialised, which winpthreads takes as well).
bool IsUnmade(std::intptr_t value) {
    return value == 0 || value == GENERIC_INITIALIZER || value == GENERIC_ERRORCHECK_INITIALIZER ||
           value == GENERIC_RECURSIVE_INITIALIZER;
}

// The block of a mutex or condition variable, made at the first use; null when memory runs out. Two threads
// at a first use may both make one: the first stored wins, the other is deleted.
Block* BlockOf(std::intptr_t* word, bool isMutex) {
    auto* slot = reinterpret_cast<void* volatile*>(word);
    void* current = reinterpret_cast<void*>(Word(word));
    if (!IsUnmade(reinterpret_cast<std::intptr_t>(current))) return static_cast<Block*>(current);
    Block* made = NewBlock(isMutex);
    if (made == nullptr) return nullptr;
    void* before = InterlockedCompareExchangePointer(slot, made, current);
    if (before == current) return made;
    DeleteBlock(made);  // another thread made it first
    return static_cast<Block*>(before);
}

// NOLINTNEXTLINE(readability-non-const-parameter): written, by __atomic_store_n
int Make(std::intptr_t* word, bool isMutex) {
    Block* block = NewBlock(isMutex);
    if (block == nullptr) return ENOMEM;
    __atomic_store_n(word, reinterpret_cast<std::intptr_t>(block), __ATOMIC_RELEASE);
    return 0;
}

// Destroying is never concurrent with a use: the runtime destroys what no other thread can reach.
int Destroy(std::intptr_t* word) {
    const std::intptr_t current = Word(word);
    if (!IsUnmade(current)) DeleteBlock(reinterpret_cast<Block*>(current));
    __atomic_store_n(word, GENERIC_INITIALIZER, __ATOMIC_RELEASE);
    return 0;
}

// Keys: a fiber-local slot each, so a key's values are per fiber. Windows calls a slot's callback (WINAPI) with
// the value when a fiber or thread ends and when the slot is freed; the key's destructor is a plain C
// function, so each key has a callback of its own that calls its destructor.
constexpr std::size_t kKeys = 16;
struct Key {
    DWORD slot = FLS_OUT_OF_INDEXES;
    void (*destructor)(void*) = nullptr;
};
Key keys[kKeys];
SRWLOCK keysLock = SRWLOCK_INIT;

template <std::size_t index>
void WINAPI RunDestructor(void* value) {
    // Read atomically: a thread may end while another makes the key.
    void (*destructor)(void*) = __atomic_load_n(&keys[index].destructor, __ATOMIC_ACQUIRE);
    if (destructor != nullptr && value != nullptr) destructor(value);
}

template <std::size_t... index>
constexpr PFLS_CALLBACK_FUNCTION callbacks[] = {&RunDestructor<index>...};

template <std::size_t... index>
constexpr const PFLS_CALLBACK_FUNCTION* Callbacks(std::index_sequence<index...>) {
    return callbacks<index...>;
}

// At unload, under the loader lock. FlsFree runs the destructor of every value still held, those of other
// threads included, here on the unloading thread: they must not wait for another thread, or take a lock that
// a thread waiting for the loader lock holds.
void ReleaseAll() {
    for (Key& key : keys) {
        if (key.slot == FLS_OUT_OF_INDEXES) continue;
        FlsFree(key.slot);
        key = Key{};
    }
    while (blocks != nullptr) DeleteBlock(blocks);
    __gnu_cxx::__freeres();
}

}  // namespace

extern "C" {

int pthread_once(pthread_once_t* once, void (*function)(void)) {
    auto* state = reinterpret_cast<volatile LONG*>(once);
    if (InterlockedCompareExchange(state, 1, 0) == 0) {
        function();
        InterlockedExchange(state, 2);
        return 0;
    }
    while (InterlockedCompareExchange(state, 2, 2) != 2) SwitchToThread();
    return 0;
}

// EAGAIN when every key of ours is taken or the system has no fiber-local slot left; the keys stay as they
// were, and a later call may succeed.
int pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    const PFLS_CALLBACK_FUNCTION* callbackOf = Callbacks(std::make_index_sequence<kKeys>{});
    const ExclusiveLock held(keysLock);  // released on every way out
    for (std::size_t index = 0; index < kKeys; ++index) {
        if (keys[index].slot != FLS_OUT_OF_INDEXES) continue;
        __atomic_store_n(&keys[index].destructor, destructor, __ATOMIC_RELEASE);
        const DWORD slot = FlsAlloc(callbackOf[index]);
        if (slot == FLS_OUT_OF_INDEXES) {
            __atomic_store_n(&keys[index].destructor, nullptr, __ATOMIC_RELEASE);
            return EAGAIN;
        }
        keys[index].slot = slot;
        *key = static_cast<pthread_key_t>(index);
        return 0;
    }
    return EAGAIN;
}

// Both keep the thread's last-error value: the runtime reads thread-local data in the middle of code that
// sets it for its caller.
void* pthread_getspecific(pthread_key_t key) {
    if (key >= kKeys) return nullptr;
    const DWORD error = GetLastError();
    void* value = FlsGetValue(keys[key].slot);
    SetLastError(error);
    return value;
}

int pthread_setspecific(pthread_key_t key, const void* value) {
    if (key >= kKeys) return EINVAL;
    const DWORD error = GetLastError();
    const BOOL stored = FlsSetValue(keys[key].slot, const_cast<void*>(value));
    SetLastError(error);
    return stored ? 0 : ENOMEM;
}

// Every mutex is recursive (a critical section); the runtime never relies on a relock failing. Its
// attributes are not read.
int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t*) { return Make(mutex, true); }
int pthread_mutex_destroy(pthread_mutex_t* mutex) { return Destroy(mutex); }

int pthread_mutex_lock(pthread_mutex_t* mutex) {
    Block* block = BlockOf(mutex, true);
    if (block == nullptr) return ENOMEM;
    EnterCriticalSection(&block->section);
    return 0;
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {  // NOLINT(readability-non-const-parameter): pthread.h's
    const std::intptr_t word = Word(mutex);
    if (IsUnmade(word)) return EPERM;
    LeaveCriticalSection(&reinterpret_cast<Block*>(word)->section);
    return 0;
}

// Leaves the mutex once while it waits: entered twice, the mutex stays held and the wait never ends.
// NOLINTNEXTLINE(readability-non-const-parameter): pthread.h's
int pthread_cond_wait(pthread_cond_t* cv, pthread_mutex_t* external_mutex) {
    Block* block = BlockOf(cv, false);
    if (block == nullptr) return ENOMEM;
    const std::intptr_t mutex = Word(external_mutex);
    if (IsUnmade(mutex)) return EPERM;
    SleepConditionVariableCS(&block->condition, &reinterpret_cast<Block*>(mutex)->section, INFINITE);
    return 0;
}

// A condition variable without a block has never had a waiter: there is nobody to wake.
int pthread_cond_broadcast(pthread_cond_t* cv) {  // NOLINT(readability-non-const-parameter): pthread.h's
    const std::intptr_t word = Word(cv);
    if (!IsUnmade(word)) WakeAllConditionVariable(&reinterpret_cast<Block*>(word)->condition);
    return 0;
}

// The DLL's entry point (the linker's -e): the C runtime's, then the release at unload.
BOOL WINAPI DllRuntimeEntry(HANDLE module, DWORD reason, LPVOID reserved) {
    const BOOL result = DllMainCRTStartup(module, reason, reserved);
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) ReleaseAll();
    return result;
}

}  // extern "C"
