// The keys of the DLLs' own thread runtime (platform/windows/DllRuntime.cpp), through a DLL made of that runtime
// alone (RuntimeProbe.cpp; Windows only): a key is refused, with EAGAIN, when the system has no fiber-local slot
// left or the runtime's table of keys is full, and the refusal leaves the runtime as it was: the next call
// returns (the keys lock was released) and succeeds once slots are free again. A value still held when the DLL
// unloads is given to its key's destructor.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/Module.h"
#include "platform/kernel.h"
#include "platform/windows/UniqueHandle.h"

namespace hollin::reliability {
namespace {

using KeyCreate = int (*)(unsigned*, void (*)(void*));
using SetSpecific = int (*)(unsigned, const void*);
using GetSpecific = void* (*)(unsigned);

int destroyed = 0;
void CountDestroyed(void* value) {
    if (value != nullptr) ++destroyed;
}

struct Probe {
    platform::UniqueModule module = platform::LoadModule(HOLLIN_RUNTIME_PROBE_PATH);
    KeyCreate create = platform::ExportAs<KeyCreate>(module.get(), "probe_key_create");
    SetSpecific set = platform::ExportAs<SetSpecific>(module.get(), "probe_setspecific");
    GetSpecific get = platform::ExportAs<GetSpecific>(module.get(), "probe_getspecific");
};

// A call of the probe's key creation on a thread of its own: a call that never returns (a lock left held by
// an earlier one) is a failure, not a hang. The thread of such a call is left to the process's exit.
struct Creation {
    KeyCreate create;
    unsigned key = 0;
    int result = -1;
};

DWORD WINAPI Create(void* argument) {
    auto& creation = *static_cast<Creation*>(argument);
    creation.result = creation.create(&creation.key, &CountDestroyed);
    return 0;
}

// The result of the call, or nothing when it has not returned within a minute.
std::optional<int> CreateOnAnotherThread(KeyCreate create, unsigned& key) {
    auto* creation = new Creation{create};  // the thread's, should it never return
    const platform::UniqueHandle thread(CreateThread(nullptr, 0, &Create, creation, 0, nullptr));
    if (!thread) return std::nullopt;
    const DWORD waited = WaitForSingleObject(thread.get(), 60000);
    if (waited != WAIT_OBJECT_0) return std::nullopt;
    key = creation->key;
    const int result = creation->result;
    delete creation;
    return result;
}

// Every fiber-local slot the system still has, taken; given back on destruction.
class AllSlots {
public:
    AllSlots() {
        for (DWORD slot = FlsAlloc(nullptr); slot != FLS_OUT_OF_INDEXES; slot = FlsAlloc(nullptr)) {
            slots.push_back(slot);
            if (slots.size() > 100000) break;  // no system has as many: something else is wrong
        }
    }
    ~AllSlots() { Free(); }
    AllSlots(const AllSlots&) = delete;
    AllSlots& operator=(const AllSlots&) = delete;
    void Free() {
        for (const DWORD slot : slots) FlsFree(slot);
        slots.clear();
    }
    std::size_t Count() const { return slots.size(); }

private:
    std::vector<DWORD> slots;
};

TEST(DllRuntimeKeys, NoSlotLeftIsRefusedAndTheNextKeyIsMadeOnceSlotsAreFree) {
    Probe probe;
    ASSERT_TRUE(probe.module) << platform::LastErrorText();
    ASSERT_NE(probe.create, nullptr);
    unsigned first = 0;
    ASSERT_EQ(probe.create(&first, &CountDestroyed), 0);

    AllSlots slots;
    ASSERT_GT(slots.Count(), 0u);
    ASSERT_LT(slots.Count(), 100000u);
    unsigned key = 0;
    EXPECT_EQ(CreateOnAnotherThread(probe.create, key), std::optional<int>(EAGAIN)) << "with no slot left";
    slots.Free();
    const std::optional<int> again = CreateOnAnotherThread(probe.create, key);
    ASSERT_TRUE(again.has_value()) << "the key creation after a refusal never returned: the keys lock stayed held";
    EXPECT_EQ(*again, 0);
    EXPECT_NE(key, first);
    // Both keys work.
    int one = 1;
    int two = 2;
    EXPECT_EQ(probe.set(first, &one), 0);
    EXPECT_EQ(probe.set(key, &two), 0);
    EXPECT_EQ(probe.get(first), &one);
    EXPECT_EQ(probe.get(key), &two);

    destroyed = 0;
    probe.module.reset();
    EXPECT_EQ(destroyed, 2) << "the values held at the unload went to their keys' destructor";
}

TEST(DllRuntimeKeys, AFullTableOfKeysIsRefusedAndTheRefusalReleasesTheLock) {
    Probe probe;
    ASSERT_TRUE(probe.module) << platform::LastErrorText();
    std::vector<unsigned> made;
    unsigned key = 0;
    for (;;) {
        const std::optional<int> result = CreateOnAnotherThread(probe.create, key);
        ASSERT_TRUE(result.has_value()) << "a key creation never returned after " << made.size() << " keys";
        if (*result != 0) {
            EXPECT_EQ(*result, EAGAIN);
            break;
        }
        made.push_back(key);
        ASSERT_LE(made.size(), 64u) << "the runtime's table of keys has no end";
    }
    EXPECT_GT(made.size(), 2u);  // the C++ runtime needs two, and the shipped DLL's one of them
    // Refused once more, and returning: the refusal released the lock.
    EXPECT_EQ(CreateOnAnotherThread(probe.create, key), std::optional<int>(EAGAIN));
    destroyed = 0;
    probe.module.reset();
    EXPECT_EQ(destroyed, 0) << "no value was held";
}

}  // namespace
}  // namespace hollin::reliability
