#include <cstring>

#include "database/NOXQRBService.h"
#include "session/SessionState.h"
#include "tarsel_hollin.h"

namespace hollin {

namespace {

constexpr std::int32_t kPreferredPathSelector = 4;
constexpr std::int32_t kFallbackPathSelector = 0;

std::unique_ptr<char[]> CopyText(const std::string& text) {
    std::unique_ptr<char[]> block(new char[text.size() + 1]);
    std::memcpy(block.get(), text.c_str(), text.size() + 1);
    return block;
}

}  // namespace

std::string ProductFolder(const std::string& configPath) {
    const std::size_t last = configPath.rfind('\\');
    if (last == std::string::npos || last == 0) return configPath;
    const std::size_t secondToLast = configPath.rfind('\\', last - 1);
    if (secondToLast == std::string::npos) return configPath;
    return configPath.substr(0, secondToLast);
}

void ReleaseRecordTextSlots() noexcept {
    for (auto& text : recordTexts->slot) text.reset();
}

// The body of hollin_GetNext, inside the exported frame.
std::uint8_t NextRecord(UpdateRecord* record) {
    if (!sessionOpen || recordTexts == nullptr) return 0;
    ReleaseRecordTextSlots();  // the previous record's texts are invalid from here on, whatever we return
    if (productCursor == nullptr) return 0;

    NOXQRBService& service = *databaseService;
    std::string productCode, updateDomain, channel, updates, updateId, displayName, productFolder, configPath;
    while (*productCursor != productCodes->end()) {
        productCode = **productCursor;
        ++*productCursor;  // each product is examined once per session, whether it qualifies or not

        if (!service.ReadDomainValue(updateDomain, codeKey.c_str(), productCode.c_str(), false)) continue;
        if (!service.ReadDomainValue(channel, "ChannelType", updateDomain.c_str(), false)) continue;
        const bool suppressed =
            service.ReadDomainValue(updates, "Updates", updateDomain.c_str(), false) && updates == "Suppress";
        if (suppressed || channel != "Tarsel") continue;

        updateId.clear();
        displayName.clear();
        productFolder.clear();
        service.ReadDomainValue(updateId, "UpdateID", updateDomain.c_str(), false);
        service.ReadDomainValue(displayName, "DisplayName", updateDomain.c_str(), false);

        bool pathRead = service.ReadPayloadValue(configPath, productCode.c_str(), "NOXConfigPath",
                                                 kPreferredPathSelector) &&
                        !configPath.empty();
        if (!pathRead) {
            pathRead = service.ReadPayloadValue(configPath, productCode.c_str(), "NOXConfigPath",
                                                kFallbackPathSelector);
        }
        if (pathRead) productFolder = ProductFolder(configPath);
        if (productFolder.empty() || displayName.empty() || updateId.empty()) continue;

        recordTexts->slot[0] = CopyText(updateId);
        recordTexts->slot[1] = CopyText(displayName);
        recordTexts->slot[2] = CopyText(productFolder);
        std::string updaterVersion;
        if (service.ReadDomainValue(updaterVersion, "UpdaterVersion", updateDomain.c_str(), false)) {
            recordTexts->slot[3] = CopyText(updaterVersion);
        }
        record->updateId = recordTexts->slot[0].get();
        record->displayName = recordTexts->slot[1].get();
        record->productFolder = recordTexts->slot[2].get();
        record->updaterVersion = recordTexts->slot[3].get();
        return 1;
    }
    return 0;  // the cursor stays at the end: every later call of this session ends here too
}

}  // namespace hollin
