// The loader's messages, as a test provoked them: each line checked for the log line's time-stamp prefix
// and handed back without it, whole ("ServiceLoader: ...\n").
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "logsinks/ExpandingSink.h"

namespace hollin::testing {

class LoaderLog {
public:
    explicit LoaderLog(std::int32_t threshold = 100, std::int32_t form = 0) : logger(sink, threshold, form) {}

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

private:
    CapturingSink sink;
    ScopedLogger logger;
};

}  // namespace hollin::testing
