// The library's messages as a test provoked them: a logger is installed for the object's lifetime, and each
// line comes back checked for the time-stamp prefix and without it, expanded with its values, whole
// ("QRBService: Failed to open KILN database: KILN disk error.\n").
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "logsinks/ExpandingSink.h"

namespace hollin::testkit {

class LogCapture {
public:
    explicit LogCapture(std::int32_t threshold = 100, std::int32_t form = 0) : logger(sink, threshold, form) {}

    std::vector<std::string> Messages() const {
        static const std::regex prefix(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \[-?\d+\]  )");
        std::vector<std::string> messages;
        for (const std::string& line : sink.lines) {
            std::smatch match;
            EXPECT_TRUE(std::regex_search(line, match, prefix)) << line;
            messages.push_back(match.empty() ? line : match.suffix().str());
        }
        return messages;
    }

    // Only the messages of one category, e.g. "QRBService".
    std::vector<std::string> Messages(const std::string& category) const {
        std::vector<std::string> selected;
        for (const std::string& message : Messages()) {
            if (message.rfind(category + ": ", 0) == 0) selected.push_back(message);
        }
        return selected;
    }

    void Clear() {
        sink.lines.clear();
        sink.rawLines.clear();
    }

private:
    CapturingSink sink;
    ScopedLogger logger;
};

}  // namespace hollin::testkit
