// The database service against the stand-in database library, through the real loader. What happened is
// read from the stand-in's journal: which entry points were called, in which order, with which handles.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "database/NOXQRBService.h"
#include "support/LogCapture.h"
#include "testkit/Journal.h"
#include "testkit/KilnStandin.h"
#include "testkit/SystemTexts.h"

namespace hollin {
namespace {

using Lines = std::vector<std::string>;
using testkit::Calls;
using testkit::KilnStandin;
using testkit::LogCapture;

// Each store answers differently, so a read's result shows where it came from. {P1} has its
// NOXConfigPath only as a KILN payload and {P2} only in master, which makes {P2} the case for the
// payload fallback. TarselUpdaterCode of {P1} is Update1 in master and FromCache in the cache.
// Empty exists without text, unlike the key Missing, which no store has.
constexpr const char* kDatabase = R"({
  "kiln": { "payloads": {
    "{P1}": { "4": { "NOXConfigPath": "C:\\Apps\\One\\cfg\\app.xml" } }
  } },
  "master": {
    "subdomains": ["{P1}", "{P2}"],
    "domains": {
      "{P1}": { "TarselUpdaterCode": "Update1", "Empty": "" },
      "{P2}": { "NOXConfigPath": "C:\\Apps\\Two\\cfg\\app.xml" }
    }
  },
  "cache": { "subdomains": ["{C1}"], "domains": { "{P1}": { "TarselUpdaterCode": "FromCache" } } }
})";

// With neither payloads nor a master store, the cache holds the only value a read can find.
constexpr const char* kNoMaster = R"({
  "master": { "exists": false },
  "cache": { "domains": { "{P1}": { "TarselUpdaterCode": "FromCache" } } }
})";

class QRBService : public ::testing::Test {
protected:
    // The stand-in is loaded by the test, so the service's loader finds it in the process and the journal
    // outlives the service.
    void Start(const char* data = kDatabase, const std::string& variant = "") {
        standin.emplace(KilnStandin::Load(variant));
        standin->Reset();
        ASSERT_EQ(standin->LoadData(data), kSuccess) << standin->LastError();
        service = NOXQRBService::Instance();
    }
    void SetUp() override { Start(); }
    void TearDown() override { ShutdownServices(); }

    // The journal since the last call of Take.
    Lines Take() { return standin->TakeJournal(); }
    // The journal writes handles in decimal, so expected lines are put together from the handles
    // the service reports.
    static std::string Handle(SessionHandle handle) { return std::to_string(handle); }

    std::optional<KilnStandin> standin;
    NOXQRBService* service = nullptr;
};

TEST_F(QRBService, ConstructionRegistersTheLibraryAndLoadsNothing) {
    EXPECT_EQ(NOXQRBService::Instance(), service);
    ASSERT_EQ(serviceRegistry->size(), 1u);
    EXPECT_EQ(serviceRegistry->front(), service);
    const auto& known = ServiceLoader::Current()->KnownLibraries();
    ASSERT_EQ(known.count("tarsel_kiln.dll"), 1u);
    // The name is known but its module stays null until an entry point is needed;
    // LoadEntryPointsResolvesWithoutCalling sees the same entry filled.
    EXPECT_EQ(known.at("tarsel_kiln.dll"), nullptr);
    EXPECT_TRUE(Take().empty());
}

TEST_F(QRBService, AcquireOpensMasterCacheKilnAndReadsReuseTheKeptSessions) {
    service->Acquire(true);
    EXPECT_EQ(Calls(Take()), (Lines{"qrbOpenSessionNoCreate", "qrbOpenCacheSession", "kilnOpenSession"}));
    EXPECT_TRUE(service->KeepOpen());
    ASSERT_NE(service->MasterSession(), 0u);
    ASSERT_NE(service->CacheSession(), 0u);
    ASSERT_NE(service->KilnSession(), 0u);

    std::string value;
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(service->ReadDomainValue(value, "TarselUpdaterCode", "{P1}", DomainStore::masterThenCache));
        EXPECT_TRUE(service->ReadPayloadValue(value, "{P1}", "NOXConfigPath", 4));
        EXPECT_TRUE(service->ReadDomainValue(value, "TarselUpdaterCode", "{P1}", DomainStore::cache));
    }
    const Lines journal = Take();
    // Five rounds of three reads give exactly 15 lines, one per read, which leaves no room for an
    // extra open or close.
    ASSERT_EQ(journal.size(), 15u);
    EXPECT_EQ(journal[0], "qrbGetDomainData(" + Handle(service->MasterSession()) +
                              R"(, 1, "{P1}", "TarselUpdaterCode") = 0 -> "Update1")");
    EXPECT_EQ(journal[1], "kilnGetPayloadData(" + Handle(service->KilnSession()) +
                              R"(, "{P1}", 4, "NOXConfigPath") = 0 -> "C:\Apps\One\cfg\app.xml")");
    EXPECT_EQ(journal[2], "qrbGetDomainData(" + Handle(service->CacheSession()) +
                              R"(, 1, "{P1}", "TarselUpdaterCode") = 0 -> "FromCache")");
    for (const std::string& call : Calls(journal)) {
        EXPECT_TRUE(call == "qrbGetDomainData" || call == "kilnGetPayloadData") << call;
    }
}

TEST_F(QRBService, AKeptSessionIsReusedAndAFailedOpenIsAskedAgain) {
    // This adds a user without opening anything: the journal at the end holds only the two opens
    // asked for below. Having a user is what makes the service keep the session that the second
    // open obtains.
    service->Acquire(false);
    // A refused open returns 0 and nothing is kept, so the next call goes to the library again.
    // After a success, the third call returns the kept handle without a journal line, hence two
    // opens for three calls.
    standin->Force("kilnOpenSession", 12);
    EXPECT_EQ(service->OpenKilnSession(), 0u);
    EXPECT_EQ(service->KilnSession(), 0u);
    standin->ClearForcing();
    const SessionHandle kiln = service->OpenKilnSession();
    EXPECT_NE(kiln, 0u);
    EXPECT_EQ(service->OpenKilnSession(), kiln);
    EXPECT_EQ(service->KilnSession(), kiln);
    EXPECT_EQ(Calls(Take()), (Lines{"kilnOpenSession", "kilnOpenSession"}));
}

TEST_F(QRBService, TheLastReleaseClosesCacheMasterKilnInThatOrder) {
    service->Acquire(true);
    service->Acquire(false);
    // The handles are saved now because the last Release sets the service's own copies to 0.
    const SessionHandle master = service->MasterSession();
    const SessionHandle cache = service->CacheSession();
    const SessionHandle kiln = service->KilnSession();
    Take();
    // Two users are registered, so this takes the count from 2 to 1 and must close nothing; only
    // the next Release, from 1 to 0, closes the sessions.
    service->Release();
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(service->KeepOpen());
    service->Release();
    EXPECT_EQ(Take(),
              (Lines{"qrbCloseSession(" + Handle(cache) + ") = 0", "qrbCloseSession(" + Handle(master) + ") = 0",
                     "kilnCloseSession(" + Handle(kiln) + ") = 0"}));
    EXPECT_FALSE(service->KeepOpen());
    EXPECT_EQ(service->MasterSession(), 0u);
    EXPECT_EQ(service->CacheSession(), 0u);
    EXPECT_EQ(service->KilnSession(), 0u);
    EXPECT_EQ(standin->OpenSessions(KILN_STANDIN_KILN) + standin->OpenSessions(KILN_STANDIN_MASTER) +
                  standin->OpenSessions(KILN_STANDIN_CACHE),
              0);
}

TEST_F(QRBService, DestroyingTheServiceWithUsersClosesItsSessions) {
    service->Acquire(true);
    Take();
    // No Release came before, so the closes seen here can only come from the service's
    // destruction.
    ShutdownServices();
    EXPECT_EQ(Calls(Take()), (Lines{"qrbCloseSession", "qrbCloseSession", "kilnCloseSession"}));
    // Current reports the object without creating one, so it can show that the service is gone;
    // Instance would make a new one.
    EXPECT_EQ(NOXQRBService::Current(), nullptr);
    EXPECT_EQ(ServiceLoader::Current(), nullptr);
}

TEST_F(QRBService, WithoutMasterStoreTheCacheServesEveryRead) {
    ShutdownServices();
    Start(kNoMaster);
    LogCapture log;
    service->Acquire(true);
    // The missing store is reported once, when the sessions are opened, and remembered in
    // MasterMissing, so that later reads go straight to the cache.
    EXPECT_EQ(log.Messages("QRBService"), Lines{"QRBService: Master QRB doesn't exist.\n"});
    EXPECT_TRUE(service->MasterMissing());
    EXPECT_EQ(service->MasterSession(), 0u);
    EXPECT_NE(service->CacheSession(), 0u);
    EXPECT_NE(service->KilnSession(), 0u);
    Take();

    std::string value = "unchanged";
    EXPECT_TRUE(service->ReadDomainValue(value, "TarselUpdaterCode", "{P1}", DomainStore::masterThenCache));
    EXPECT_EQ(value, "FromCache");
    // A failed read does not clear the output: the text from the read before it is still there.
    EXPECT_FALSE(service->ReadDomainValue(value, "Missing", "{P1}", DomainStore::masterThenCache));
    EXPECT_EQ(value, "FromCache");
    EXPECT_EQ(Calls(Take()), (Lines{"qrbGetDomainData", "qrbGetDomainData"}));  // Master is not asked again
    EXPECT_EQ(log.Messages("QRBService").back(), "QRBService: No value for key [Missing] in hive [{P1}] in cache.\n");
}

TEST_F(QRBService, DomainReadsGiveTheValueOrLeaveTheOutputUntouched) {
    service->Acquire(true);
    LogCapture log;
    std::string value = "unchanged";
    EXPECT_FALSE(service->ReadDomainValue(value, "Missing", "{P1}", DomainStore::masterThenCache));
    EXPECT_EQ(value, "unchanged");
    // With master present, the one message about a missing key names master; in the test without a
    // master store the same read reports the cache.
    EXPECT_EQ(log.Messages(), Lines{"QRBService: No value for key [Missing] in hive [{P1}] in master.\n"});
    // A key whose text is empty counts as found: the read succeeds and overwrites the output, so
    // callers must tell the two cases apart by the result and not by an empty string.
    EXPECT_TRUE(service->ReadDomainValue(value, "Empty", "{P1}", DomainStore::masterThenCache));
    EXPECT_EQ(value, "");

    log.Clear();
    value = "unchanged";
    standin->Force("qrbGetDomainData", 12);
    EXPECT_FALSE(service->ReadDomainValue(value, "Empty", "{P1}", DomainStore::masterThenCache));
    // This takes the place of the status 12 forced above for the same entry point, as the second
    // message shows: it reports a missing text, not an internal error.
    standin->ForceNullOutput("qrbGetDomainData", kSuccess);  // a success without a text is a failed read
    EXPECT_FALSE(service->ReadDomainValue(value, "Empty", "{P1}", DomainStore::masterThenCache));
    EXPECT_EQ(value, "unchanged");
    EXPECT_EQ(log.Messages(),
              (Lines{"QRBService: Failed to read value for key [Empty] in hive [{P1}]: KILN internal error\n",
                     "QRBService: Failed to read value for key [Empty] in hive [{P1}]: no value text returned\n"}));
}

// A sink takes the value's text while the read still holds its session, once, and only when the read succeeds.
TEST_F(QRBService, ASinkTakesTheTextBeforeTheReadGivesItsSessionBack) {
    // Keeps each text together with the calls made up to the moment it was handed over, which is
    // how the test learns whether the session was still open at that time.
    class Recorder final : public ValueSink {
    public:
        explicit Recorder(const KilnStandin& database) : standin(database) {}
        void Take(const char* text) override {
            texts.emplace_back(text);
            // Journal only looks, where TakeJournal would empty it; the test's own Take must still
            // find the complete list afterwards.
            callsBefore = Calls(standin.Journal());
        }
        Lines texts;
        Lines callsBefore;

    private:
        const KilnStandin& standin;
    };
    Recorder sink(*standin);
    // Without a user the read opens a session of its own, and closes it after the sink has had the text.
    EXPECT_TRUE(service->ReadDomainValue(sink, "TarselUpdaterCode", "{P1}", DomainStore::masterThenCache));
    EXPECT_EQ(sink.texts, Lines{"Update1"});
    // The close is absent here and present in the next check, so the sink ran between the read and
    // the close.
    EXPECT_EQ(sink.callsBefore, (Lines{"qrbOpenSessionNoCreate", "qrbGetDomainData"}));
    EXPECT_EQ(Calls(Take()), (Lines{"qrbOpenSessionNoCreate", "qrbGetDomainData", "qrbCloseSession"}));

    EXPECT_FALSE(service->ReadDomainValue(sink, "Missing", "{P1}", DomainStore::masterThenCache));
    standin->Force("qrbGetDomainData", 12);
    EXPECT_FALSE(service->ReadDomainValue(sink, "TarselUpdaterCode", "{P1}", DomainStore::masterThenCache));
    // Neither the missing key nor the refused read reached the sink: it still holds the one text
    // of the first read.
    EXPECT_EQ(sink.texts, Lines{"Update1"});
}

TEST_F(QRBService, PayloadReadsFallBackToTheMasterStoreOnlyWhenKilnHasNoValue) {
    service->Acquire(true);
    Take();
    LogCapture log;
    std::string value = "unchanged";

    // The payload read of {P2} finds nothing in KILN, then asks master for the same key in the
    // same hive. A miss that the fallback makes good is not logged.
    EXPECT_TRUE(service->ReadPayloadValue(value, "{P2}", "NOXConfigPath", 4));  // KILN has none, Master has
    EXPECT_EQ(value, "C:\\Apps\\Two\\cfg\\app.xml");
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_EQ(Calls(Take()), (Lines{"kilnGetPayloadData", "qrbGetDomainData"}));

    value = "unchanged";
    EXPECT_FALSE(service->ReadPayloadValue(value, "{P1}", "Nowhere", 0));
    EXPECT_EQ(value, "unchanged");
    // When both stores miss there are two lines: the first has the form of a plain domain read's
    // message, the second is the payload read's own.
    EXPECT_EQ(log.Messages(), (Lines{"QRBService: No value for key [Nowhere] in hive [{P1}] in master.\n",
                                     "QRBService: No value for payload key [Nowhere] in master.\n"}));
    Take();

    log.Clear();
    // {P2} is chosen because master does hold its value: a fallback would succeed, so a false
    // result and an untouched output prove that a refused payload read is not treated as a missing
    // value.
    standin->Force("kilnGetPayloadData", 12);
    EXPECT_FALSE(service->ReadPayloadValue(value, "{P2}", "NOXConfigPath", 4));
    standin->ForceNullOutput("kilnGetPayloadData", kSuccess);
    EXPECT_FALSE(service->ReadPayloadValue(value, "{P2}", "NOXConfigPath", 4));
    EXPECT_EQ(value, "unchanged");
    EXPECT_EQ(Calls(Take()), (Lines{"kilnGetPayloadData", "kilnGetPayloadData"}));  // no fallback
    EXPECT_EQ(log.Messages(),
              (Lines{"QRBService: Failed to read payload value for key [NOXConfigPath]: KILN internal error\n",
                     "QRBService: Failed to read payload value for key [NOXConfigPath]: no value text returned\n"}));
}

// Without a user every read opens a session of its own and gives it back, the KILN one included.
TEST_F(QRBService, ReadsWithoutAUserCloseTheSessionsTheyOpened) {
    std::string value;
    // Nobody has called Acquire, so nothing is kept. The expected order shows the first read
    // closing its session before the second read opens one.
    EXPECT_TRUE(service->ReadDomainValue(value, "TarselUpdaterCode", "{P1}", DomainStore::masterThenCache));
    EXPECT_TRUE(service->ReadPayloadValue(value, "{P1}", "NOXConfigPath", 4));
    EXPECT_EQ(value, "C:\\Apps\\One\\cfg\\app.xml");
    EXPECT_EQ(Calls(Take()), (Lines{"qrbOpenSessionNoCreate", "qrbGetDomainData", "qrbCloseSession", "kilnOpenSession",
                                    "kilnGetPayloadData", "kilnCloseSession"}));
    EXPECT_EQ(standin->OpenSessions(KILN_STANDIN_KILN), 0);
    EXPECT_EQ(standin->OpenSessions(KILN_STANDIN_MASTER), 0);
}

TEST_F(QRBService, ClosingAStoreSession) {
    LogCapture log;
    SessionHandle none = 0;
    // Handle 0 stands for no session. It gives kInvalidSession and a message, without a call to
    // the library.
    EXPECT_EQ(service->CloseStoreSession(none), kInvalidSession);
    EXPECT_EQ(log.Messages(), Lines{"QRBService: Attempt to close already closed session!\n"});

    service->Acquire(true);
    Take();
    // CloseStoreSession takes the handle by reference and may set it to 0, so the test passes a
    // copy and compares it with the service's value afterwards.
    SessionHandle kept = service->CacheSession();
    EXPECT_EQ(service->CloseStoreSession(kept), kSuccess);  // a kept session stays open
    EXPECT_EQ(kept, service->CacheSession());
    EXPECT_TRUE(Take().empty());

    service->Release();
    Take();
    log.Clear();
    // After the Release there are no users, so this session is not kept: the handle belongs to the
    // caller, who has to close it.
    SessionHandle unkept = service->OpenCacheSession();
    standin->Force("qrbCloseSession", 12);
    EXPECT_EQ(service->CloseStoreSession(unkept), 12);  // refused, and given up all the same
    // The handle is set to 0 even though the library answered 12, so a caller cannot try the same
    // close again.
    EXPECT_EQ(unkept, 0u);
    // The two spaces are part of the expected text. A session that is not kept has no store name
    // to put between them; a kept one gives its name, as in the next test.
    EXPECT_EQ(log.Messages(), Lines{"QRBService: Failed to close  session: KILN internal error\n"});
}

TEST_F(QRBService, RefusedClosesOfKeptSessionsNameTheirStore) {
    service->Acquire(true);
    standin->Force("qrbCloseSession", 12);
    // A status different from the one for the stores shows that each message carries the answer to
    // its own close: 12 reads as an internal error, 3 as a memory error.
    standin->Force("kilnCloseSession", 3);
    LogCapture log;
    service->Release();
    EXPECT_EQ(log.Messages(), (Lines{"QRBService: Failed to close Cache  session: KILN internal error\n",
                                     "QRBService: Failed to close Master  session: KILN internal error\n",
                                     "QRBService: Failed to close KILN session: KILN memory error\n"}));
    // A refusal does not keep the sessions alive in the service: all three handles are given up.
    EXPECT_EQ(service->MasterSession(), 0u);
    EXPECT_EQ(service->CacheSession(), 0u);
    EXPECT_EQ(service->KilnSession(), 0u);
}

// Each message at the level that decides whether a logger shows it.
TEST_F(QRBService, MessagesCarryTheirLevels) {
    // One kind of message, the level it must have, and a call that brings it about exactly once.
    struct Case {
        const char* what;
        std::int32_t level;
        void (*provoke)(NOXQRBService&, KilnStandin&);
    };
    const Case cases[] = {
        {"open failure", 2,
         [](NOXQRBService& s, KilnStandin& k) {
             k.Force("kilnOpenSession", 12);
             s.OpenKilnSession();
         }},
        {"payload failure", 2,
         [](NOXQRBService& s, KilnStandin& k) {
             std::string v;
             k.Force("kilnGetPayloadData", 12);
             s.ReadPayloadValue(v, "{P1}", "NOXConfigPath", 4);
         }},
        {"refused close", 3,
         [](NOXQRBService& s, KilnStandin& k) {
             SessionHandle h = s.OpenCacheSession();
             k.Force("qrbCloseSession", 12);
             s.CloseStoreSession(h);
         }},
        {"missing value", 5,
         [](NOXQRBService& s, KilnStandin&) {
             std::string v;
             s.ReadDomainValue(v, "Missing", "{P1}", DomainStore::masterThenCache);
         }},
        {"close of 0", 5,
         [](NOXQRBService& s, KilnStandin&) {
             SessionHandle h = 0;
             s.CloseStoreSession(h);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A message is shown when its level is not above the threshold. The open failure has level
        // 2, so a logger at 1 must get nothing and a logger at 2 one line; only both checks
        // together fix the level exactly.
        for (const std::int32_t threshold : {c.level - 1, c.level}) {
            LogCapture log(threshold);
            // The service has no users in this test, so nothing is kept between runs and the same
            // failure can be provoked twice.
            c.provoke(*service, *standin);
            // Without this a forced status would carry over into the next case. After the refused
            // close, for example, the missing-value read would have its own close refused too, and
            // that level 3 message would show at threshold 4, where none is expected.
            standin->ClearForcing();
            // Only the service's own messages count; any that the loader writes while it finds the
            // library are left out.
            const auto messages = log.Messages("QRBService");
            EXPECT_EQ(messages.size(), threshold == c.level ? 1u : 0u) << "threshold " << threshold;
        }
    }
}

// Closing the kept sessions goes by kind, not by value: with handles that collide across kinds, each is
// closed once through its own entry point, and a refusal names the store whose session it was.
TEST_F(QRBService, TheKeptSessionsAreClosedByKindWhateverTheNumbering) {
    for (const std::int32_t numbering :
         {KILN_STANDIN_NUMBER_DISTINCT, KILN_STANDIN_NUMBER_PER_KIND, KILN_STANDIN_NUMBER_SHARED_STORES}) {
        SCOPED_TRACE("numbering " + std::to_string(numbering));
        ShutdownServices();
        standin.reset();  // unloaded: the sessions that the refused closes left open go with it
        Start();
        // The numbering has to be chosen before Acquire, which hands out the handles it applies
        // to.
        standin->SetNumbering(numbering);
        service->Acquire(true);
        const SessionHandle master = service->MasterSession();
        const SessionHandle cache = service->CacheSession();
        const SessionHandle kiln = service->KilnSession();
        // A handle of 0 would mean that an open had failed, and there would be no session to
        // close.
        ASSERT_TRUE(master != 0 && cache != 0 && kiln != 0);
        Take();
        // Both closes are refused on purpose, because only a refused close writes a message that
        // names its store.
        standin->Force("qrbCloseSession", 12);
        standin->Force("kilnCloseSession", 12);
        LogCapture log;
        service->Release();
        EXPECT_EQ(Take(),
                  (Lines{"qrbCloseSession(" + Handle(cache) + ") = 12", "qrbCloseSession(" + Handle(master) + ") = 12",
                         "kilnCloseSession(" + Handle(kiln) + ") = 12"}));
        // Where the numbering gives cache and master the same handle, their two journal lines are
        // alike and cannot show which was closed first. The store names in these messages can.
        EXPECT_EQ(log.Messages("QRBService"),
                  (Lines{"QRBService: Failed to close Cache  session: KILN internal error\n",
                         "QRBService: Failed to close Master  session: KILN internal error\n",
                         "QRBService: Failed to close KILN session: KILN internal error\n"}));
        EXPECT_EQ(service->MasterSession(), 0u);
        EXPECT_EQ(service->CacheSession(), 0u);
        EXPECT_EQ(service->KilnSession(), 0u);
    }
}

TEST_F(QRBService, AnUnresolvableCloseLeavesTheHandle) {
    ShutdownServices();
    // This variant of the library has no qrbCloseSession, so sessions can be opened but the
    // stores' close cannot be resolved.
    Start(kDatabase, "without-qrbCloseSession");
    SessionHandle cache = service->OpenCacheSession();
    ASSERT_NE(cache, 0u);
    const SessionHandle before = cache;
    // The close never reached the library, so the session is still open and the caller keeps its
    // handle. This differs from a close that the library refuses, after which the handle is 0.
    EXPECT_EQ(service->CloseStoreSession(cache), kDiskError);
    EXPECT_EQ(cache, before);
    EXPECT_EQ(standin->OpenSessions(KILN_STANDIN_CACHE), 1);
}

TEST_F(QRBService, AnUnresolvableListingGivesFourAndNoList) {
    ShutdownServices();
    Start(kDatabase, "without-qrbGetDomainDataSubdomains");
    service->Acquire(true);
    const char* const* list = nullptr;
    // Master opens normally in this variant; only the listing entry point is absent. The call then
    // gives kDiskError, the same error that the opens report when there is no library at all.
    EXPECT_EQ(service->ListSubdomains(service->MasterSession(), list), kDiskError);
    EXPECT_EQ(list, nullptr);
}

TEST_F(QRBService, ListingGivesTheLibrarysOwnList) {
    service->Acquire(true);
    const char* const* list = nullptr;
    ASSERT_EQ(service->ListSubdomains(service->MasterSession(), list), kSuccess);
    ASSERT_NE(list, nullptr);
    Lines names;
    // The list is an array of text pointers that ends with a null pointer; no count comes with it.
    for (const char* const* entry = list; *entry != nullptr; ++entry) names.emplace_back(*entry);
    EXPECT_EQ(names, (Lines{"{P1}", "{P2}"}));
    // The listing is the last call in the journal, so nothing was called afterwards to release the
    // list or close the kept session.
    EXPECT_EQ(Calls(Take()).back(), "qrbGetDomainDataSubdomains");  // and no session given back
}

TEST_F(QRBService, LoadEntryPointsResolvesWithoutCalling) {
    LogCapture log;
    service->LoadEntryPoints();
    EXPECT_TRUE(Take().empty());
    // Silence means that every entry point was found: the variant below shows that one missing
    // symbol is enough for a message.
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_NE(ServiceLoader::Current()->KnownLibraries().at("tarsel_kiln.dll"), nullptr);

    ShutdownServices();
    Start(kDatabase, "without-kilnGetPayloadData");
    LogCapture missing;
    service->LoadEntryPoints();
    // The reason at the end of the message is the system's own wording, so a helper builds it from
    // the variant's path instead of the test spelling it out.
    const std::string text =
        testkit::NoSymbolText(KilnStandin::LibraryPath("without-kilnGetPayloadData"), "kilnGetPayloadData");
    // Exactly one line is expected: one absent entry point neither stops the others from being
    // resolved nor makes them report anything.
    EXPECT_EQ(missing.Messages(),
              Lines{"ServiceLoader: Can't locate symbol \"kilnGetPayloadData\" in library \"tarsel_kiln.dll\": " +
                    text + "\n"});
}

// No database library anywhere: every entry point counts as 4, and the opens say so in order.
TEST(QRBServiceWithoutLibrary, OpensLogKilnDiskErrorInOrder) {
    ASSERT_FALSE(KilnStandin::IsInProcess());
    LogCapture log;
    NOXQRBService* service = NOXQRBService::Instance();
    service->Acquire(true);
    // The three texts are compared byte for byte, and the cache line is the one without a full
    // stop.
    EXPECT_EQ(log.Messages("QRBService"), (Lines{"QRBService: Failed to open Master QRB: KILN disk error.\n",
                                                 "QRBService: Failed to open Cache QRB: KILN disk error\n",
                                                 "QRBService: Failed to open KILN database: KILN disk error.\n"}));
    // Three opens with two loader messages each make 6, so a failed load is not remembered: each
    // open tries the library again.
    EXPECT_EQ(log.Messages("ServiceLoader").size(), 6u);  // "Failed to load library", "Unable to locate" each
    EXPECT_EQ(service->MasterSession(), 0u);
    EXPECT_EQ(service->CacheSession(), 0u);
    EXPECT_EQ(service->KilnSession(), 0u);
    // There is no fixture to do this here, and without it the service would live on into the next
    // test.
    ShutdownServices();
}

}  // namespace
}  // namespace hollin
