/*
 * Renders a text for one terminal line in two passes. EscapedBytes first marks each byte that must
 * appear in hex, stepping over valid UTF-8 with SequenceLength. Shown then builds the output with
 * all the marks at hand, because how a backslash is written depends on whether the byte after it
 * is escaped. Escaped and Quoted differ only in the flag they hand to Shown.
 */
#include "host/Text.h"

#include <cstddef>
#include <vector>

namespace hollin::host {

namespace {

// How many bytes of valid UTF-8 start at `i`, or 0 when the byte there does not start a valid sequence.
std::size_t SequenceLength(const std::string& text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte, which rules out overlong forms and surrogates
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 9F BF would encode U+07FF, which fits in two bytes, and ED A0 80 the surrogate
        // U+D800; the narrowed bounds refuse both.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Likewise F0 8F BF BF would be an overlong U+FFFF, and F4 90 80 80 would be U+110000,
        // past the last code point.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Has to precede the reads below: a sequence cut off by the end of the text is invalid.
    if (i + length > text.size()) return 0;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0U) != 0x80U) return 0;
    }
    return length;
}

// Which bytes are shown as \xHH.
std::vector<bool> EscapedBytes(const std::string& text) {
    std::vector<bool> escaped(text.size(), false);
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            escaped[i] = byte < 0x20 || byte == 0x7F;
            ++i;
            continue;
        }
        const std::size_t length = SequenceLength(text, i);
        // Only the one byte is given up and the scan resumes right after it, so E2 followed by "A"
        // shows as \xe2A and the letter survives.
        if (length == 0) {
            escaped[i] = true;
            ++i;
            continue;
        }
        // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
        if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) escaped[i] = escaped[i + 1] = true;
        i += length;
    }
    return escaped;
}

std::string Shown(const std::string& text, bool quoted) {
    static const char kHex[] = "0123456789abcdef";
    const std::vector<bool> escaped = EscapedBytes(text);
    std::string out;
    out.reserve(text.size() + 2);
    if (quoted) out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (escaped[i]) {
            // Always two digits, so the escape has a fixed length: byte 0x1B gives \x1b.
            out += "\\x";
            out += kHex[byte >> 4U];
            out += kHex[byte & 0x0FU];
        } else if (c == '"' && quoted) {
            out += "\\\"";
        } else if (c == '\\') {
            const bool last = i + 1 == text.size();
            const char next = last ? '\0' : text[i + 1];
            const auto nextByte = static_cast<unsigned char>(next);
            // `C:\new\x64\` shows as `C:\new\\x64\\`: the backslash before "n" stands alone, the
            // one before "x" would read as an escape, and the last one would otherwise join the
            // closing quote in the quoted form. `last` is tested first because `escaped[i + 1]`
            // does not exist there.
            const bool plain = !last && !escaped[i + 1] && nextByte >= 0x20 && nextByte < 0x7F && next != '\\' &&
                               next != 'x' && next != '"';
            out += plain ? "\\" : "\\\\";
        } else {
            out += c;
        }
    }
    if (quoted) out += '"';
    return out;
}

}  // namespace

std::string Escaped(const std::string& text) { return Shown(text, false); }

std::string Quoted(const std::string& text) { return Shown(text, true); }

}  // namespace hollin::host
