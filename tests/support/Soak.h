// How long a loop test runs. Every run of the tests makes a handful of cycles, each checked with exact counts;
// a soak (tests/reliability/wine-loop.sh sets HOLLIN_SOAK_CYCLES) makes as many as it asks for, which shows a
// growth of memory too slow for the tolerance of a measure over a handful.
#pragma once

#include <cstdlib>
#include <string>

namespace hollin::testkit {

// `everyday`, or the soak's count when HOLLIN_SOAK_CYCLES names one larger.
inline int Cycles(int everyday) {
    const char* soak = std::getenv("HOLLIN_SOAK_CYCLES");
    if (soak == nullptr) return everyday;
    const int cycles = std::atoi(soak);
    return cycles > everyday ? cycles : everyday;
}

}  // namespace hollin::testkit
