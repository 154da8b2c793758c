#include "host/Listing.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "host/Text.h"

namespace hollin::host {

namespace {

// How many columns a text takes on a terminal: its code points when it is valid UTF-8 (an escaped text
// always is), else its bytes. Wide characters count as one.
std::size_t DisplayWidth(const std::string& text) {
    std::size_t codePoints = 0;
    for (std::size_t i = 0; i < text.size(); ++codePoints) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80                    ? 1
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        if (length == 0 || i + length > text.size()) return text.size();
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return text.size();
        }
        i += length;
    }
    return codePoints;
}

constexpr const char* kNoVersion = "(none)";

}  // namespace

std::optional<std::vector<ListedRecord>> ListProducts(const HollinFunctions& functions, const char* searchDirectory,
                                                      const char* codeKey, const std::function<void()>& beforeClose,
                                                      std::string& error) {
    if (functions.openSession(searchDirectory, codeKey) == 0) {
        error = "hollin_OpenSession failed";
        return std::nullopt;
    }
    std::vector<ListedRecord> products;
    UpdateRecord record{};
    while (functions.getNext(&record) != 0) products.push_back(CopyRecord(record));
    beforeClose();
    // hollin_GetNext says 0 both at the end and after an internal failure; only the close tells them apart.
    if (functions.closeSession() == 0) {
        error = "hollin_CloseSession failed: the library failed inside, the list may be incomplete";
        return std::nullopt;
    }
    return products;
}

std::string TableText(const std::vector<ListedRecord>& products) {
    std::string out;
    if (!products.empty()) {
        using Row = std::array<std::string, 4>;
        std::vector<Row> rows{{"Update ID", "Display name", "Product folder", "Updater version"}};
        for (const ListedRecord& product : products) {
            rows.push_back({Escaped(product.updateId), Escaped(product.displayName), Escaped(product.productFolder),
                            product.updaterVersion ? Escaped(*product.updaterVersion) : kNoVersion});
        }
        std::array<std::size_t, 4> widths{};
        for (const Row& row : rows) {
            for (std::size_t column = 0; column < widths.size(); ++column) {
                widths[column] = std::max(widths[column], DisplayWidth(row[column]));
            }
        }
        rows.insert(rows.begin() + 1, Row{});
        for (std::size_t column = 0; column < widths.size(); ++column) rows[1][column].assign(widths[column], '-');
        for (const Row& row : rows) {
            std::string line;
            for (std::size_t column = 0; column < widths.size(); ++column) {
                line += row[column];
                if (column + 1 < widths.size()) line.append(widths[column] - DisplayWidth(row[column]) + 2, ' ');
            }
            // An empty last cell would leave the line ending in the padding before it.
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out += line + "\n";
        }
    }
    return out + std::to_string(products.size()) + (products.size() == 1 ? " product\n" : " products\n");
}

std::string JsonText(const std::vector<ListedRecord>& products) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ListedRecord& product : products) {
        nlohmann::ordered_json entry;
        entry["updateId"] = product.updateId;
        entry["displayName"] = product.displayName;
        entry["productFolder"] = product.productFolder;
        entry["updaterVersion"] = product.updaterVersion ? nlohmann::ordered_json(*product.updaterVersion) : nullptr;
        list.push_back(std::move(entry));
    }
    // The texts are 8-bit and need not be UTF-8: each byte sequence that is not valid UTF-8 becomes U+FFFD,
    // so that the output is always valid JSON. Everything else is written unescaped, as UTF-8.
    return list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace hollin::host
