/*
 * Builds an indented JSON document by appending to one string, without a tree in memory. The
 * public calls come down to Name, Raw, Open and Close; the first three go through Element, which
 * places commas and line breaks. The stack counts has one entry for each open object or array, and
 * the flag named carries over from a name to its value, so a Name must be followed by one value
 * before the next Name.
 */
#include "kiln_standin/DataWriter.h"

#include <nlohmann/json.hpp>

namespace kiln_standin {

DataWriter::DataWriter(TextEncoding textEncoding, const std::string& comment) : encoding(textEncoding) {
    Open();
    if (!comment.empty()) {
        Name("comment");
        // The comment is not a text of the data: never of the bytes encoding.
        Raw(nlohmann::json(comment).dump(-1, ' ', true));
    }
    Name("encoding");
    Raw(encoding == TextEncoding::bytes ? "\"bytes\"" : "\"utf-8\"");
}

void DataWriter::BeginSection(const char* name) {
    Name(name);
    Open();
}

void DataWriter::EndSection() { Close(); }

void DataWriter::Exists(bool exists) {
    Name("exists");
    Raw(exists ? "true" : "false");
}

void DataWriter::Code(const char* field, std::int32_t code) {
    Name(field);
    Raw(std::to_string(code));
}

void DataWriter::Subdomains(const std::vector<std::string>* names) {
    Name("subdomains");
    if (names == nullptr) {
        Raw("null");
        return;
    }
    // Open and Close write braces, so the array is handled by hand; Element uses up the pending
    // name, which keeps the bracket on its line.
    Element();
    text += '[';
    counts.push_back(0);
    for (const std::string& name : *names) Raw(String(name));
    const bool empty = counts.back() == 0;
    counts.pop_back();
    if (!empty) NewLine();
    text += ']';
}

void DataWriter::BeginObject(const std::string& name) {
    Name(name);
    Open();
}

void DataWriter::EndObject() { Close(); }

void DataWriter::Text(const std::string& key, const std::string& value) {
    Name(key);
    Raw(String(value));
}

void DataWriter::NoText(const std::string& key) {
    Name(key);
    Raw("null");
}

void DataWriter::Failure(const std::string& key, std::int32_t code) {
    Name(key);
    Raw("{\"code\": " + std::to_string(code) + "}");
}

// Closes what is still open, the root object included, and moves the text out, so the writer is
// spent afterwards.
std::string DataWriter::Finish() {
    while (!counts.empty()) Close();
    text += '\n';
    return std::move(text);
}

void DataWriter::Name(const std::string& name) {
    Element();
    text += String(name);
    text += ": ";
    named = true;
}

void DataWriter::Raw(const std::string& json) {
    Element();
    text += json;
}

void DataWriter::Open() {
    Element();
    text += '{';
    counts.push_back(0);
}

void DataWriter::Close() {
    const bool empty = counts.back() == 0;
    counts.pop_back();
    if (!empty) NewLine();
    text += '}';
}

// Before a member or an element: the comma and the line break, unless a member's name has just been written.
void DataWriter::Element() {
    if (named) {
        named = false;
        return;
    }
    if (counts.empty()) return;
    if (counts.back()++ > 0) text += ',';
    NewLine();
}

void DataWriter::NewLine() {
    text += '\n';
    // Two spaces for each open level; Close pops its level first, which lines the brace up with
    // its parent's members.
    text.append(counts.size() * 2, ' ');
}

std::string DataWriter::String(const std::string& value) const {
    if (encoding == TextEncoding::utf8) return nlohmann::json(value).dump();
    std::string characters;
    characters.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            characters += c;
        } else {
            // Byte 0xE9 becomes 0xC3 0xA9, the UTF-8 form of U+00E9, which dump then escapes.
            characters += static_cast<char>(0xC0U | (byte >> 6U));
            characters += static_cast<char>(0x80U | (byte & 0x3FU));
        }
    }
    return nlohmann::json(characters).dump(-1, ' ', true);
}

}  // namespace kiln_standin
