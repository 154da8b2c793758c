// The capture: what one session's database library answered, as a data file of the stand-in
// (kiln_standin/README.md), so that the stand-in answers the same questions the same way.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/SessionRecording.h"

namespace hollin::host {

namespace {

using Json = nlohmann::ordered_json;

// A text of the "bytes" encoding: each byte as the character of that number (U+0000 to U+00FF), so that any
// byte sequence survives JSON, which holds only UTF-8.
std::string AsCharacters(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0U | (byte >> 6U));
            out += static_cast<char>(0x80U | (byte & 0x3FU));
        }
    }
    return out;
}

// How a store's open answered: nothing written for a store that opened or was never opened.
void WriteOpen(Json& store, const SessionRecorder& recorder, SessionKind kind) {
    const auto open = recorder.opens.find(kind);
    if (open == recorder.opens.end() || open->second == kSuccess) return;
    if (open->second == kRecordNotFound) {
        store["exists"] = false;
    } else {
        store["openCode"] = open->second;
    }
}

bool Opened(const SessionRecorder& recorder, SessionKind kind) {
    const auto open = recorder.opens.find(kind);
    return open != recorder.opens.end() && open->second == kSuccess;
}

Json Store(const SessionRecorder& recorder, SessionKind kind) {
    Json store = Json::object();
    WriteOpen(store, recorder, kind);
    if (kind == SessionKind::master && Opened(recorder, kind) && recorder.listingCode) {
        if (*recorder.listingCode != kSuccess) {
            store["listCode"] = *recorder.listingCode;
        } else if (!recorder.listedNames) {
            store["subdomains"] = nullptr;
        } else {
            Json names = Json::array();
            for (const std::string& name : *recorder.listedNames) names.push_back(AsCharacters(name));
            store["subdomains"] = std::move(names);
        }
    }
    Json domains = Json::object();
    for (const auto& [where, value] : recorder.domainValues) {
        const auto& [store_kind, domain, key] = where;
        if (store_kind == kind) domains[AsCharacters(domain)][AsCharacters(key)] = AsCharacters(value);
    }
    if (!domains.empty()) store["domains"] = std::move(domains);
    return store;
}

}  // namespace

bool WriteCapture(const SessionRecorder& recorder, const std::string& path, std::string& error) {
    Json document;
    document["comment"] = "Captured by hollin-enum --capture: what the database library answered to one session";
    document["encoding"] = "bytes";
    Json kiln = Json::object();
    WriteOpen(kiln, recorder, SessionKind::kiln);
    Json payloads = Json::object();
    for (const auto& [where, value] : recorder.payloadValues) {
        const auto& [domain, selector, key] = where;
        payloads[AsCharacters(domain)][std::to_string(selector)][AsCharacters(key)] = AsCharacters(value);
    }
    if (!payloads.empty()) kiln["payloads"] = std::move(payloads);
    document["kiln"] = std::move(kiln);
    document["master"] = Store(recorder, SessionKind::master);
    document["cache"] = Store(recorder, SessionKind::cache);

    // ASCII only: every character above U+007F is written as an escape.
    const std::string text = document.dump(2, ' ', true) + "\n";
    // The path is UTF-8, as every text of the program; the system is given it as such.
    std::ofstream file(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    if (!file) {
        error = "cannot write the capture \"" + path + "\"";
        return false;
    }
    file << text;
    file.close();
    if (!file) {
        error = "cannot write the capture \"" + path + "\"";
        return false;
    }
    return true;
}

}  // namespace hollin::host
