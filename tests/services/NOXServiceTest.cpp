// The service base and the process-wide registry: who is registered when, the order of destruction by
// ShutdownServices, and that the loader outlives every service and goes with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/NOXService.h"
#include "services/fixtures/FixtureLibraries.h"

namespace hollin {
namespace {

using testkit::As;
using testkit::CountsOf;

// What a service saw of the world while it was destroyed.
struct Destruction {
    std::string name;
    bool registryExisted;
    bool stillRegistered;
    bool loaderExisted;
    int resolved;  // what FixtureIdentity of fixture_alpha.dll gave, when the service asked for it
};

class RecordingService : public NOXService {
public:
    RecordingService(std::vector<Destruction>& into, std::string called, bool resolveWhenDestroyed = false)
        : journal(into), name(std::move(called)), resolveOnDestruction(resolveWhenDestroyed) {}

    ~RecordingService() override {
        Destruction seen{name, serviceRegistry != nullptr, false, ServiceLoader::Current() == loader, -1};
        if (serviceRegistry != nullptr) {
            seen.stillRegistered =
                std::find(serviceRegistry->begin(), serviceRegistry->end(), this) != serviceRegistry->end();
        }
        if (resolveOnDestruction) {
            if (const FARPROC identity = loader->ResolveSymbol("fixture_alpha.dll", "FixtureIdentity")) {
                seen.resolved = As<int (*)()>(identity)();
            }
        }
        journal.push_back(seen);
    }

    void LoadEntryPoints() override {}
    ServiceLoader* Loader() const { return loader; }

private:
    std::vector<Destruction>& journal;
    std::string name;
    bool resolveOnDestruction;
};

// A service whose own part cannot be built.
class FailingService : public NOXService {
public:
    FailingService() { throw std::runtime_error("no"); }
    void LoadEntryPoints() override {}
};

// The registered services in order; none when there is no registry.
std::vector<NOXService*> Registered() {
    return serviceRegistry != nullptr ? *serviceRegistry : std::vector<NOXService*>{};
}

std::vector<std::string> NamesOf(const std::vector<Destruction>& journal) {
    std::vector<std::string> names;
    names.reserve(journal.size());
    for (const Destruction& d : journal) names.push_back(d.name);
    return names;
}

class NOXServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(serviceRegistry, nullptr);
        ASSERT_EQ(ServiceLoader::Current(), nullptr);
    }
    void TearDown() override {
        ShutdownServices();
        EXPECT_FALSE(CountsOf("alpha").Loaded());
    }

    std::vector<Destruction> journal;
};

TEST_F(NOXServiceTest, ConstructionRegistersInOrderAndSharesTheOneLoader) {
    auto* a = new RecordingService(journal, "A");
    auto* b = new RecordingService(journal, "B");
    EXPECT_EQ(Registered(), (std::vector<NOXService*>{a, b}));
    EXPECT_NE(a->Loader(), nullptr);
    EXPECT_EQ(a->Loader(), ServiceLoader::Current());
    EXPECT_EQ(b->Loader(), a->Loader());
}

TEST_F(NOXServiceTest, ShutdownDestroysServicesInConstructionOrderThenTheLoader) {
    ServiceLoader::Instance()->AddSearchDirectory(testkit::kFirstDirectory);
    new RecordingService(journal, "A");
    new RecordingService(journal, "B", true);  // still reaches its library while destroyed
    new RecordingService(journal, "C");

    ShutdownServices();
    EXPECT_EQ(NamesOf(journal), (std::vector<std::string>{"A", "B", "C"}));
    for (const Destruction& d : journal) {
        SCOPED_TRACE(d.name);
        EXPECT_TRUE(d.registryExisted);
        EXPECT_FALSE(d.stillRegistered);  // out of the list before its destructor ran
        EXPECT_TRUE(d.loaderExisted);
    }
    EXPECT_EQ(journal[1].resolved, 1);
    EXPECT_EQ(serviceRegistry, nullptr);
    EXPECT_EQ(ServiceLoader::Current(), nullptr);
    EXPECT_FALSE(CountsOf("alpha").Loaded());  // the loader went, and released what it loaded

    ShutdownServices();  // a second one in a row has nothing left to do
    EXPECT_EQ(journal.size(), 3u);
}

TEST_F(NOXServiceTest, AServiceDeletedDirectlyLeavesTheRegistry) {
    auto* a = new RecordingService(journal, "A");
    auto* b = new RecordingService(journal, "B");
    auto* c = new RecordingService(journal, "C");
    delete b;
    EXPECT_EQ(Registered(), (std::vector<NOXService*>{a, c}));
    delete a;
    delete c;
    ASSERT_NE(serviceRegistry, nullptr);  // the registry and the loader stay, empty or not
    EXPECT_TRUE(serviceRegistry->empty());
    EXPECT_NE(ServiceLoader::Current(), nullptr);
    for (const Destruction& d : journal) {
        SCOPED_TRACE(d.name);
        EXPECT_TRUE(d.stillRegistered);  // registered until the base part of its destructor
        EXPECT_TRUE(d.loaderExisted);
    }

    auto* d = new RecordingService(journal, "D");
    EXPECT_EQ(Registered(), (std::vector<NOXService*>{d}));
    ShutdownServices();
    EXPECT_EQ(NamesOf(journal), (std::vector<std::string>{"B", "A", "C", "D"}));
    EXPECT_EQ(serviceRegistry, nullptr);
    EXPECT_EQ(ServiceLoader::Current(), nullptr);
}

TEST_F(NOXServiceTest, ShutdownWithoutARegistryDestroysOnlyTheLoader) {
    ServiceLoader& loader = *ServiceLoader::Instance();
    loader.AddSearchDirectory(testkit::kFirstDirectory);
    ASSERT_NE(loader.ResolveSymbol("fixture_alpha.dll", "FixtureIdentity"), nullptr);
    ASSERT_EQ(serviceRegistry, nullptr);

    ShutdownServices();
    EXPECT_EQ(serviceRegistry, nullptr);
    EXPECT_EQ(ServiceLoader::Current(), nullptr);
    EXPECT_FALSE(CountsOf("alpha").Loaded());
    ShutdownServices();
    EXPECT_EQ(ServiceLoader::Current(), nullptr);
}

TEST_F(NOXServiceTest, AfterShutdownTheNextServiceGetsANewRegistryAndAnEmptyLoader) {
    new RecordingService(journal, "A");
    ServiceLoader::Current()->AddSearchDirectory(testkit::kFirstDirectory);
    ServiceLoader::Current()->RegisterLibrary("fixture_alpha.dll");
    ShutdownServices();

    auto* b = new RecordingService(journal, "B");
    EXPECT_EQ(Registered(), (std::vector<NOXService*>{b}));
    ASSERT_EQ(b->Loader(), ServiceLoader::Current());
    EXPECT_TRUE(b->Loader()->SearchDirectories().empty());
    EXPECT_TRUE(b->Loader()->KnownLibraries().empty());
    EXPECT_TRUE(b->Loader()->LoadedLibraries().empty());
}

TEST_F(NOXServiceTest, AServiceWhoseConstructionFailsIsNotLeftRegistered) {
    auto* a = new RecordingService(journal, "A");
    EXPECT_THROW(new FailingService(), std::runtime_error);
    EXPECT_EQ(Registered(), (std::vector<NOXService*>{a}));
}

}  // namespace
}  // namespace hollin
