// The capture: what one session's database library answered, as a data file of the stand-in
// (kiln_standin/README.md), so that the stand-in answers the same questions the same way. The text is
// written as it is built, in one pass over the recorder's sorted answers: its size and its time grow with
// the answers, linearly.
#include <nlohmann/json.hpp>
#include <vector>

#include "host/Output.h"
#include "host/SessionRecording.h"

namespace hollin::host {

namespace {

// A text of the "bytes" encoding: each byte as the character of that number (U+0000 to U+00FF), so that any
// byte sequence survives JSON, which holds only UTF-8; then as a JSON string in ASCII, every character above
// U+007F written as an escape.
std::string BytesString(const std::string& bytes) {
    std::string characters;
    characters.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            characters += c;
        } else {
            characters += static_cast<char>(0xC0U | (byte >> 6U));
            characters += static_cast<char>(0x80U | (byte & 0x3FU));
        }
    }
    return nlohmann::json(characters).dump(-1, ' ', true);
}

// Indented JSON, written straight into one text: objects and arrays are opened and closed in order, each
// member or element on a line of its own.
class JsonWriter {
public:
    void Open(char bracket) {
        Element();
        text += bracket;
        counts.push_back(0);
    }
    void Close(char bracket) {
        const bool empty = counts.back() == 0;
        counts.pop_back();
        if (!empty) NewLine();
        text += bracket;
    }
    // The name of the member whose value comes next (already a JSON string).
    void Name(const std::string& name) {
        Element();
        text += name;
        text += ": ";
        named = true;
    }
    void Name(const char* name) { Name(nlohmann::json(name).dump()); }
    // A value in JSON (a string, a number, null).
    void Value(const std::string& json) {
        Element();
        text += json;
    }
    std::string Take() { return std::move(text) + "\n"; }

private:
    // Before an element: the comma and the line break, unless a member's name has just been written.
    void Element() {
        if (named) {
            named = false;
            return;
        }
        if (counts.empty()) return;
        if (counts.back()++ > 0) text += ',';
        NewLine();
    }
    void NewLine() {
        text += '\n';
        text.append(counts.size() * 2, ' ');
    }

    std::string text;
    std::vector<std::size_t> counts;  // the elements of each open object or array so far
    bool named = false;
};

// A read's answer as the stand-in serves it: its text, null for a success without one, or the code it gave.
std::string AnswerJson(const RecordedAnswer& answer) {
    if (answer.code != kSuccess) return "{\"code\": " + std::to_string(answer.code) + "}";
    return answer.value ? BytesString(*answer.value) : std::string("null");
}

// A read that found nothing is written as nothing: the stand-in answers "not found" for what it lacks.
bool Written(const RecordedAnswer& answer) { return answer.code != kRecordNotFound; }

// How a store's open answered: nothing written for a store that opened or was never opened.
void WriteOpen(JsonWriter& out, const SessionRecorder& recorder, SessionKind kind) {
    const auto open = recorder.opens.find(kind);
    if (open == recorder.opens.end() || open->second == kSuccess) return;
    if (open->second == kRecordNotFound) {
        out.Name("exists");
        out.Value("false");
    } else {
        out.Name("openCode");
        out.Value(std::to_string(open->second));
    }
}

bool Opened(const SessionRecorder& recorder, SessionKind kind) {
    const auto open = recorder.opens.find(kind);
    return open != recorder.opens.end() && open->second == kSuccess;
}

void WriteStore(JsonWriter& out, const SessionRecorder& recorder, SessionKind kind) {
    out.Open('{');
    WriteOpen(out, recorder, kind);
    if (kind == SessionKind::master && Opened(recorder, kind) && recorder.listingCode) {
        if (*recorder.listingCode != kSuccess) {
            out.Name("listCode");
            out.Value(std::to_string(*recorder.listingCode));
        } else if (!recorder.listedNames) {
            out.Name("subdomains");
            out.Value("null");
        } else {
            out.Name("subdomains");
            out.Open('[');
            for (const std::string& name : *recorder.listedNames) out.Value(BytesString(name));
            out.Close(']');
        }
    }
    // The answers are sorted by store, then domain, then key: each domain's keys follow one another.
    bool any = false;
    const std::string* domain = nullptr;
    for (const auto& [where, answer] : recorder.domainValues) {
        const auto& [store, domainName, key] = where;
        if (store != kind || !Written(answer)) continue;
        if (!any) {
            out.Name("domains");
            out.Open('{');
            any = true;
        }
        if (domain == nullptr || *domain != domainName) {
            if (domain != nullptr) out.Close('}');
            out.Name(BytesString(domainName));
            out.Open('{');
            domain = &domainName;
        }
        out.Name(BytesString(key));
        out.Value(AnswerJson(answer));
    }
    if (domain != nullptr) out.Close('}');
    if (any) out.Close('}');
    out.Close('}');
}

void WritePayloads(JsonWriter& out, const SessionRecorder& recorder) {
    // Sorted by domain, then selector, then key.
    bool any = false;
    const std::string* domain = nullptr;
    std::optional<std::int32_t> selector;
    for (const auto& [where, answer] : recorder.payloadValues) {
        const auto& [domainName, selectorNumber, key] = where;
        if (!Written(answer)) continue;
        if (!any) {
            out.Name("payloads");
            out.Open('{');
            any = true;
        }
        if (domain == nullptr || *domain != domainName) {
            if (domain != nullptr) {
                out.Close('}');
                out.Close('}');
            }
            out.Name(BytesString(domainName));
            out.Open('{');
            domain = &domainName;
            selector.reset();
        }
        if (selector != selectorNumber) {
            if (selector) out.Close('}');
            out.Name("\"" + std::to_string(selectorNumber) + "\"");
            out.Open('{');
            selector = selectorNumber;
        }
        out.Name(BytesString(key));
        out.Value(AnswerJson(answer));
    }
    if (domain != nullptr) {
        out.Close('}');
        out.Close('}');
    }
    if (any) out.Close('}');
}

}  // namespace

std::string CaptureText(const SessionRecorder& recorder) {
    JsonWriter out;
    out.Open('{');
    out.Name("comment");
    out.Value(BytesString("Captured by hollin-enum --capture: what the database library answered to one session"));
    out.Name("encoding");
    out.Value("\"bytes\"");
    out.Name("kiln");
    out.Open('{');
    WriteOpen(out, recorder, SessionKind::kiln);
    WritePayloads(out, recorder);
    out.Close('}');
    out.Name("master");
    WriteStore(out, recorder, SessionKind::master);
    out.Name("cache");
    WriteStore(out, recorder, SessionKind::cache);
    out.Close('}');
    return out.Take();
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
