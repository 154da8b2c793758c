// The capture: what one session's database library answered, as a data file of the stand-in
// (kiln_standin/README.md), so that the stand-in answers the same questions the same way. The text is
// written as it is built (kiln_standin/DataWriter.h), in one pass over the recorder's sorted answers: its
// size and its time grow with the answers, linearly.
#include <optional>

#include "host/Output.h"
#include "host/SessionRecording.h"
#include "kiln_standin/DataWriter.h"

namespace hollin::host {

namespace {

using kiln_standin::DataWriter;

// A read's answer as the stand-in serves it. A read that found nothing is written as nothing: the stand-in
// answers "not found" for what it lacks.
void WriteAnswer(DataWriter& out, const std::string& key, const RecordedAnswer& answer) {
    if (answer.code == kRecordNotFound) return;
    if (answer.code != kSuccess) {
        out.Failure(key, answer.code);
    } else if (answer.value) {
        out.Text(key, *answer.value);
    } else {
        out.NoText(key);
    }
}

bool Written(const RecordedAnswer& answer) { return answer.code != kRecordNotFound; }

// How a store's open answered: nothing written for a store that opened or was never opened.
void WriteOpen(DataWriter& out, const SessionRecorder& recorder, SessionKind kind) {
    const auto open = recorder.opens.find(kind);
    if (open == recorder.opens.end() || open->second == kSuccess) return;
    if (open->second == kRecordNotFound) {
        out.Exists(false);
    } else {
        out.Code("openCode", open->second);
    }
}

bool Opened(const SessionRecorder& recorder, SessionKind kind) {
    const auto open = recorder.opens.find(kind);
    return open != recorder.opens.end() && open->second == kSuccess;
}

void WriteStore(DataWriter& out, const SessionRecorder& recorder, SessionKind kind, const char* section) {
    out.BeginSection(section);
    WriteOpen(out, recorder, kind);
    if (kind == SessionKind::master && Opened(recorder, kind) && recorder.listingCode) {
        if (*recorder.listingCode != kSuccess) {
            out.Code("listCode", *recorder.listingCode);
        } else {
            out.Subdomains(recorder.listedNames ? &*recorder.listedNames : nullptr);
        }
    }
    // The answers are sorted by store, then domain, then key: each domain's keys follow one another.
    bool any = false;
    const std::string* domain = nullptr;
    for (const auto& [where, answer] : recorder.domainValues) {
        const auto& [store, domainName, key] = where;
        if (store != kind || !Written(answer)) continue;
        if (!any) {
            out.BeginObject("domains");
            any = true;
        }
        if (domain == nullptr || *domain != domainName) {
            if (domain != nullptr) out.EndObject();
            out.BeginObject(domainName);
            domain = &domainName;
        }
        WriteAnswer(out, key, answer);
    }
    if (domain != nullptr) out.EndObject();
    if (any) out.EndObject();
    out.EndSection();
}

void WritePayloads(DataWriter& out, const SessionRecorder& recorder) {
    // Sorted by domain, then selector, then key.
    bool any = false;
    const std::string* domain = nullptr;
    std::optional<std::int32_t> selector;
    for (const auto& [where, answer] : recorder.payloadValues) {
        const auto& [domainName, selectorNumber, key] = where;
        if (!Written(answer)) continue;
        if (!any) {
            out.BeginObject("payloads");
            any = true;
        }
        if (domain == nullptr || *domain != domainName) {
            if (domain != nullptr) {
                out.EndObject();
                out.EndObject();
            }
            out.BeginObject(domainName);
            domain = &domainName;
            selector.reset();
        }
        if (selector != selectorNumber) {
            if (selector) out.EndObject();
            out.BeginObject(std::to_string(selectorNumber));
            selector = selectorNumber;
        }
        WriteAnswer(out, key, answer);
    }
    if (domain != nullptr) {
        out.EndObject();
        out.EndObject();
    }
    if (any) out.EndObject();
}

}  // namespace

std::string CaptureText(const SessionRecorder& recorder) {
    DataWriter out(kiln_standin::TextEncoding::bytes,
                   "Captured by hollin-enum --capture: what the database library answered to one session");
    out.BeginSection("kiln");
    WriteOpen(out, recorder, SessionKind::kiln);
    WritePayloads(out, recorder);
    out.EndSection();
    WriteStore(out, recorder, SessionKind::master, "master");
    WriteStore(out, recorder, SessionKind::cache, "cache");
    return out.Finish();
}

bool WriteCapture(const SessionRecorder& recorder, const std::string& path, std::string& error) {
    std::string reason;
    if (!ReplaceFileWhole(path, CaptureText(recorder), reason)) {
        error = "cannot write the capture \"" + path + "\": " + reason;
        return false;
    }
    return true;
}

}  // namespace hollin::host
