// Writes a data file of the stand-in (README.md in this folder) as it goes: the one writer of the format, for
// hollin-enum's capture and for the tests' product databases. The text is appended to as the calls come, so
// its cost grows with what is written, linearly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiln_standin {

enum class TextEncoding {
    utf8,   // the texts are UTF-8 and written as they are (one that is not throws nlohmann's type_error)
    bytes,  // "encoding": "bytes": each byte as the character of its number, written in ASCII with escapes
};

class DataWriter {
public:
    // Opens the document with its comment (none when empty) and its encoding.
    DataWriter(TextEncoding encoding, const std::string& comment);

    // A top-level section, "kiln", "master" or "cache", each once and in that order; inside it, the fields
    // first, then the objects.
    void BeginSection(const char* name);
    void EndSection();
    void Exists(bool exists);
    void Code(const char* field, std::int32_t code);  // "openCode", "listCode"
    // "subdomains": the names in order, or null (the listing succeeds with a null list) for none.
    void Subdomains(const std::vector<std::string>* names);

    // An object member named by a text of the data (a domain, a product code, a selector's number) or by a
    // field ("domains", "payloads"), closed by EndObject.
    void BeginObject(const std::string& name);
    void EndObject();

    // A value of a domain or a selector: a text, a success without a text (null), or a failure's code.
    void Text(const std::string& key, const std::string& value);
    void NoText(const std::string& key);
    void Failure(const std::string& key, std::int32_t code);

    // The document, closed, with a line break at its end.
    std::string Finish();

private:
    void Name(const std::string& name);
    void Raw(const std::string& json);
    void Open();
    void Close();
    void Element();
    void NewLine();
    std::string String(const std::string& value) const;

    TextEncoding encoding;
    std::string text;
    std::vector<std::size_t> counts;  // the members or elements written so far in each open object or array
    bool named = false;               // a member's name has just been written; its value follows
};

}  // namespace kiln_standin
