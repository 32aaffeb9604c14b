// The tests' generator of damaged inputs: splitmix64 from a fixed seed, so that a
// failing run can be made again exactly; a fuzz run makes one per input from the run's
// seed and the input's number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testsupport {

class Random {
public:
    explicit Random(std::uint64_t state) : m_state(state) {}

    // The generator of input number index of a run.
    static Random ForInput(std::uint64_t seed, std::uint64_t index)
    {
        Random random(seed ^ ((index + 1) * 0xD1B54A32D192ED03ull));
        random.Next();
        return random;
    }

    std::uint64_t Next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // 0 .. bound-1 (0 for a bound of 0).
    size_t Below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(Next() % bound); }
    bool OneIn(size_t n) { return Below(n) == 0; }

    // 1 .. max, every binary order of magnitude about as likely as the next, so that
    // short and very long runs both come up.
    size_t Length(size_t max)
    {
        if (max <= 1)
            return 1;
        unsigned orders = 0;
        while ((static_cast<size_t>(1) << orders) < max)
            ++orders;
        size_t top = static_cast<size_t>(1) << Below(orders + 1);
        if (top > max)
            top = max;
        return 1 + Below(top);
    }

    template <class T, size_t N> const T& Pick(const T (&items)[N]) { return items[Below(N)]; }

private:
    std::uint64_t m_state;
};

}  // namespace testsupport
