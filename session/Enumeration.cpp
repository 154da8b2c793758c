#include "session/Enumeration.h"

#include <cstring>

#include "database/NOXQRBService.h"
#include "session/SessionState.h"

namespace hollin {

namespace {

// A heap block of exactly the text's length plus one, the text followed by a NUL.
std::unique_ptr<char[]> CopyText(const char* text, std::size_t length) {
    std::unique_ptr<char[]> block(new char[length + 1]);
    std::memcpy(block.get(), text, length);
    block[length] = '\0';
    return block;
}

std::unique_ptr<char[]> CopyText(const std::string& text) { return CopyText(text.data(), text.size()); }

// Notes whether the value read is a given text, exactly: the same length and the same bytes, letter case
// included. Values used only for that are never copied.
class Equals final : public ValueSink {
public:
    explicit Equals(const char* text) : expected(text) {}
    void Take(const char* text) override { equal = std::strcmp(text, expected) == 0; }
    bool equal = false;

private:
    const char* expected;
};

// Copies the value read straight into a record slot.
class IntoSlot final : public ValueSink {
public:
    explicit IntoSlot(std::unique_ptr<char[]>& target) : slot(target) {}
    void Take(const char* text) override { slot = CopyText(text, std::strlen(text)); }

private:
    std::unique_ptr<char[]>& slot;
};

}  // namespace

std::size_t ProductFolderLength(std::string_view configPath) {
    const std::size_t last = configPath.rfind('\\');
    if (last == std::string_view::npos || last == 0) return configPath.size();
    const std::size_t secondToLast = configPath.rfind('\\', last - 1);
    if (secondToLast == std::string_view::npos) return configPath.size();
    return secondToLast;
}

std::string ProductFolder(const std::string& configPath) {
    return configPath.substr(0, ProductFolderLength(configPath));
}

void ReleaseRecordTextSlots(RecordTexts& texts) noexcept {
    for (auto& text : texts.slot) text.reset();
}

Verdict Examine(NOXQRBService& service, const char* codeKey, const char* productCode, ProductValues& values) {
    // A false result of a read decides: no update domain or no channel passes the product over, no "Updates"
    // does not suppress it.
    if (!service.ReadDomainValue(values.updateDomain, codeKey, productCode, DomainStore::masterThenCache)) {
        return Verdict::noUpdateDomain;
    }
    const char* const updateDomain = values.updateDomain.c_str();
    Equals tarsel("Tarsel");
    if (!service.ReadDomainValue(tarsel, kChannelTypeKey, updateDomain, DomainStore::masterThenCache)) {
        return Verdict::noChannelType;
    }
    Equals suppress("Suppress");
    const bool suppressed =
        service.ReadDomainValue(suppress, kUpdatesKey, updateDomain, DomainStore::masterThenCache) && suppress.equal;
    if (!tarsel.equal) return Verdict::otherChannel;
    if (suppressed) return Verdict::suppressed;

    values.updateId.clear();
    values.displayName.clear();
    const bool updateIdRead =
        service.ReadDomainValue(values.updateId, kUpdateIdKey, updateDomain, DomainStore::masterThenCache);
    const bool displayNameRead =
        service.ReadDomainValue(values.displayName, kDisplayNameKey, updateDomain, DomainStore::masterThenCache);
    bool pathRead = service.ReadPayloadValue(values.configPath, productCode, kConfigPathKey, kPreferredPathSelector) &&
                    !values.configPath.empty();
    if (!pathRead) {
        pathRead = service.ReadPayloadValue(values.configPath, productCode, kConfigPathKey, kFallbackPathSelector);
    }
    // Every text is read before any is judged; the first empty one in the record's field order is named.
    if (values.updateId.empty()) return updateIdRead ? Verdict::emptyUpdateId : Verdict::noUpdateId;
    if (values.displayName.empty()) return displayNameRead ? Verdict::emptyDisplayName : Verdict::noDisplayName;
    if (!pathRead) return Verdict::noConfigPath;
    if (values.configPath.empty()) return Verdict::emptyConfigPath;
    values.productFolderLength = ProductFolderLength(values.configPath);
    if (values.productFolderLength == 0) return Verdict::emptyProductFolder;
    return Verdict::listed;
}

namespace {

// Fills the record of a listed product with copies of its texts and of its updater version (null when it
// has none).
void TakeRecord(NOXQRBService& service, const ProductValues& values, RecordTexts& texts, UpdateRecord& record) {
    auto& slot = texts.slot;
    slot[kUpdateIdSlot] = CopyText(values.updateId);
    slot[kDisplayNameSlot] = CopyText(values.displayName);
    // The folder is the beginning of the path: it is copied straight from there.
    slot[kProductFolderSlot] = CopyText(values.configPath.data(), values.productFolderLength);
    IntoSlot updaterVersion(slot[kUpdaterVersionSlot]);  // stays null when there is no value
    service.ReadDomainValue(updaterVersion, kUpdaterVersionKey, values.updateDomain.c_str(),
                            DomainStore::masterThenCache);
    record.updateId = slot[kUpdateIdSlot].get();
    record.displayName = slot[kDisplayNameSlot].get();
    record.productFolder = slot[kProductFolderSlot].get();
    record.updaterVersion = slot[kUpdaterVersionSlot].get();
}

}  // namespace

std::uint8_t NextRecord(Session& session, UpdateRecord* record) {
    // No record to fill: nothing is consumed or released, and a later call goes on where the session stands.
    if (record == nullptr || !session.sessionOpen || session.recordTexts == nullptr) return 0;
    RecordTexts& texts = *session.recordTexts;
    ReleaseRecordTextSlots(texts);  // the previous record's texts are invalid from here on, whatever we return
    if (session.productCursor == nullptr) return 0;

    NOXQRBService& service = *session.databaseService;
    ProductCursor& cursor = *session.productCursor;
    const auto end = session.productCodes->end();
    // Each value is read before it is used, and a read that fails leaves it as it was but unused.
    ProductValues& values = texts.working;
    while (cursor != end) {
        // The codes stay as they are for the whole session: the code is used where it stands.
        const char* const productCode = cursor->data();  // followed by a NUL
        ++cursor;  // each product is examined once per session, whether it qualifies or not
        if (Examine(service, session.codeKey.c_str(), productCode, values) == Verdict::listed) {
            TakeRecord(service, values, texts, *record);
            return 1;
        }
    }
    return 0;  // the cursor stays at the end: every later call of this session ends here too
}

}  // namespace hollin
