// Fixtures of the upset study's tests: a fresh block for each test, upsets
// given one by one, a named element's bit as an upset, and a run under them
// against the fault-free run.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/elements.h"
#include "studies/upset.h"
#include "test_support/fresh_stores.h"
#include "upsets/landing.h"

namespace vesperlanthorn::studies {

using upsets::Upset;

// Every test starts from a freshly loaded block.
class UpsetStudy : public ::testing::Test {
protected:
    void SetUp() override { testing::freshStores(); }
};

// Upsets given one by one: (step, upset); those of firstCallFlag apart.
class FixedUpsets final : public upsets::UpsetSchedule {
public:
    void add(std::uint64_t step, Upset u) { (u.flag ? flags_ : list_).push_back({step, u}); }
    std::uint32_t count(std::uint64_t step) const override { return countOf(list_, step); }
    Upset upset(std::uint64_t step, std::uint32_t j) const override { return nth(list_, step, j); }
    std::uint32_t flagCount(std::uint64_t step) const override { return countOf(flags_, step); }
    Upset flagUpset(std::uint64_t step, std::uint32_t j) const override { return nth(flags_, step, j); }

private:
    using List = std::vector<std::pair<std::uint64_t, Upset>>;
    static std::uint32_t countOf(const List& list, std::uint64_t step) {
        std::uint32_t n = 0;
        for (const auto& [s, u] : list) n += s == step ? 1 : 0;
        return n;
    }
    static Upset nth(const List& list, std::uint64_t step, std::uint32_t j) {
        for (const auto& [s, u] : list) {
            if (s == step && j-- == 0) return u;
        }
        return {};
    }
    List list_;
    List flags_;
};

// One bit of the block's firstCallFlag.
inline Upset flagFlip(int bit, bool stuck = false) {
    return Upset{StoreId::input, 0, static_cast<std::uint8_t>(bit), 1, stuck, true};
}

// One bit of one copy of a named element, as the block or the twin number
// their doubles.
inline Upset flipOf(const char* name, int copy, int bit, bool single) {
    const ElementInfo& e = *findElement(name);
    single_copy::SingleCopyStores stores;
    const std::uint32_t index = single ? upsets::SingleCopyTarget(stores).indexOf(e, 0)
                                       : upsets::BlockTarget().indexOf(e, copy);
    return Upset{e.store, index, static_cast<std::uint8_t>(bit), 1, false};
}

inline UpsetRunOutcome runFlips(UpsetSimulation& sim, const FixedUpsets& flips, std::uint32_t scrub = 0,
                                bool stuckAfterLaw = false, upsets::LandingRecord* record = nullptr) {
    upsets::UpsetLanding landing;
    landing.forceAfterLaw(stuckAfterLaw);
    const UpsetRunOutcome twin = twinOutcome(sim);
    return runUnderUpsets(sim, flips, scrub, twin, landing, record);
}

}  // namespace vesperlanthorn::studies
