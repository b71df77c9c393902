#pragma once
// Generated test data shared by the compression tests and the benchmark, so both measure the same
// bytes for a given seed.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace pck::testdata {

using Bytes = std::vector<uint8_t>;

// Text-like data with repeats at all distances, runs of equal bytes and stretches of noise: exercises
// literals, matches, runs and the stored form.
inline Bytes Mixed(size_t n, uint32_t seed) {
    static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta ",
                                  "theta ", "iota\t", "kappa "};
    std::mt19937 gen(seed);
    Bytes out;
    out.reserve(n + 64);
    while (out.size() < n) {
        switch (gen() % 8) {
            case 0: out.insert(out.end(), 16 + gen() % 300, static_cast<uint8_t>(gen())); break;
            case 1:
                for (auto i = gen() % 40; i > 0; --i) out.push_back(static_cast<uint8_t>(gen()));
                break;
            case 2:
                if (out.size() > 10) {
                    size_t back = 1 + gen() % std::min<size_t>(out.size(), 5000);
                    size_t len = 3 + gen() % 70;
                    size_t from = out.size() - back;
                    for (size_t i = 0; i < len; ++i) out.push_back(out[from + i]);
                }
                break;
            default: {
                std::string w = words[gen() % 10];
                out.insert(out.end(), w.begin(), w.end());
            }
        }
    }
    out.resize(n);
    return out;
}

}  // namespace pck::testdata
