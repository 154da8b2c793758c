// Generated data sets (kilnStandinGenerate): many products built straight into the hash maps, for
// benchmarks, where a JSON text of a million products would cost more than what is measured.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "kiln_standin/StandinData.h"

namespace kiln_standin {

namespace {

// splitmix64: small, fast, and the same sequence on every platform for a seed.
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed) {}
    std::uint64_t Next() {
        // The state only ever advances by a fixed step; the mixing below works on a copy.
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1, and bound must not be 0. Each call takes one step of the sequence, so
    // adding, dropping or moving a call changes what later products get from the same seed.
    std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(Next() % bound); }

private:
    std::uint64_t state;
};

constexpr const char* kProducts[] = {"Studio",  "Viewer",  "Designer", "Publisher",
                                     "Capture", "Animate", "Compose",  "Sketch"};
// Each name brings its own leading space, so the formats append it directly and the empty edition
// leaves no trailing blank.
constexpr const char* kEditions[] = {"", " Standard", " Professional", " Lite"};

std::string Format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

std::string Format(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// What the enumeration makes of a product; the shares are in percent of all products.
enum class Kind { qualifies, noUpdateDomain, otherChannel, suppressed, noDisplayName };
// Expects 0 to 99. The limits are running totals, giving shares of 80, 5, 6, 5 and 4: 84 is
// noUpdateDomain, 85 is otherChannel and 96 is noDisplayName.
Kind KindOf(std::uint32_t percent) {
    if (percent < 80) return Kind::qualifies;
    if (percent < 85) return Kind::noUpdateDomain;
    if (percent < 91) return Kind::otherChannel;
    if (percent < 96) return Kind::suppressed;
    return Kind::noDisplayName;
}

}  // namespace

// Works in two passes: all product codes are made and sorted, then each product's values are
// stored in code order. The count in qualifying is exact for this data set, not the 80 percent
// estimate.
std::unique_ptr<DataSet> GenerateDataSet(std::uint32_t count, std::uint64_t seed, std::uint32_t& qualifying) {
    auto data = std::make_unique<DataSet>();
    data->source = Format("%u products generated from seed %llu", count, static_cast<unsigned long long>(seed));
    TextArena& texts = data->texts;
    // Keys and repeated values go into the arena once and are shared by all products.
    const std::string_view codeKey = texts.Add("TarselUpdaterCode");
    const std::string_view channelKey = texts.Add("ChannelType");
    const std::string_view updatesKey = texts.Add("Updates");
    const std::string_view updateIdKey = texts.Add("UpdateID");
    const std::string_view displayNameKey = texts.Add("DisplayName");
    const std::string_view versionKey = texts.Add("UpdaterVersion");
    const std::string_view pathKey = texts.Add("NOXConfigPath");
    const char* const tarsel = texts.Add("Tarsel").data();
    const char* const retail = texts.Add("Retail").data();
    const char* const suppress = texts.Add("Suppress").data();
    const char* const notify = texts.Add("Notify").data();
    const char* const empty = texts.Add("").data();

    // Six is the most one product stores: code, channel, updates, update ID, display name and
    // version. Reserving ahead avoids rehashing while the maps fill.
    data->master.values.reserve(static_cast<std::size_t>(count) * 6);
    data->payloads.reserve(count);
    qualifying = 0;
    Random random(seed);
    // GUID-like codes whose last eight digits are the product's number, so that no two are the same.
    std::vector<std::pair<std::string, std::uint32_t>> codes;
    codes.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t a = random.Next();
        const std::uint64_t b = random.Next();
        codes.emplace_back(
            Format("{%08llX-%04llX-%04llX-%04llX-%04llX%08X}", static_cast<unsigned long long>(a >> 32),
                   static_cast<unsigned long long>((a >> 16) & 0xFFFF), static_cast<unsigned long long>(a & 0xFFFF),
                   static_cast<unsigned long long>(b >> 48), static_cast<unsigned long long>((b >> 32) & 0xFFFF), i),
            i);
    }
    // Stored in ascending code order, as an ordered store keeps its domains, and listed in the order made.
    std::sort(codes.begin(), codes.end());
    // The extra slot stays null and ends the list: three products take four slots. Slots are
    // filled by product number, not by sorted position.
    data->master.subdomains.assign(static_cast<std::size_t>(count) + 1, nullptr);
    for (const auto& [code, i] : codes) {
        const std::string_view domain = texts.Add(code);
        data->master.subdomains[i] = domain.data();

        const Kind kind = KindOf(random.Below(100));
        if (kind == Kind::qualifies) ++qualifying;
        // Such a product is listed among the subdomains but has no values at all.
        if (kind == Kind::noUpdateDomain) continue;

        const char* product = kProducts[random.Below(sizeof kProducts / sizeof kProducts[0])];
        const char* edition = kEditions[random.Below(sizeof kEditions / sizeof kEditions[0])];
        const unsigned year = 2019 + random.Below(7);
        // The product number at the end keeps update domains apart: Studio, 2021 and number 10
        // give TarselStudio2021.0000000A.
        const std::string_view updateDomain = texts.Add(Format("Tarsel%s%u.%08X", product, year, i));
        auto& values = data->master.values;
        values[DomainKey{domain, codeKey}] = updateDomain.data();
        values[DomainKey{updateDomain, channelKey}] = kind == Kind::otherChannel ? retail : tarsel;
        if (kind == Kind::suppressed) {
            values[DomainKey{updateDomain, updatesKey}] = suppress;
        } else if (random.Below(10) == 0) {
            values[DomainKey{updateDomain, updatesKey}] = notify;
        }
        // These two kinds need only what rules them out, so they get no update ID, name, version
        // or path.
        if (kind == Kind::otherChannel || kind == Kind::suppressed) continue;

        values[DomainKey{updateDomain, updateIdKey}] = texts.Add(Format("TSL-%s%u-X64-%08X", product, year, i)).data();
        // The noDisplayName kind stores an empty text rather than leaving the key out, so a lookup
        // finds it.
        values[DomainKey{updateDomain, displayNameKey}] =
            kind == Kind::noDisplayName ? empty : texts.Add(Format("Tarsel %s %u%s", product, year, edition)).data();
        // About one product in ten is left without a version.
        if (random.Below(10) != 0) {
            values[DomainKey{updateDomain, versionKey}] =
                texts
                    .Add(Format("%u.%u.%u.%u", 1 + random.Below(9), random.Below(10), random.Below(30),
                                1000 + random.Below(9000)))
                    .data();
        }
        // One product in twenty keeps its path only under the older selector 0.
        const std::int32_t selector = random.Below(20) == 0 ? 0 : 4;
        // The path is filed under the product code, while the values above, apart from the code's
        // own entry, are filed under the update domain.
        const std::string path = Format("C:\\Program Files\\Tarsel\\%s %u%s\\config\\app.xml", product, year, edition);
        data->payloads[PayloadKey{domain, selector, pathKey}] = texts.Add(path).data();
    }
    return data;
}

}  // namespace kiln_standin
