// Where upsets land: the doubles of the block's live stores or of a
// single copy, at the fault point of a step (after the inputs are
// written, before the law runs: where fault scripts write).
#pragma once

#include <cstdint>
#include <vector>

#include "core/elements.h"
#include "simulation/fault_script.h"
#include "single_copy/single_copy.h"
#include "upsets/model.h"

namespace vesperlanthorn::upsets {

// What a landing did, as fault-script rows that reproduce it through
// `vesperlanthorn run --fault-script` (or `fly`): flips as flip rows, a
// scrub's rewrites as value rows; a law's rows name its elements. SignalStore doubles without a name cannot be
// written by a script; nothing reads them, so they are only counted.
struct LandingRecord {
    std::vector<simulation::ScriptWrite> writes;
    std::uint64_t unnamedFlips = 0;
};

// The doubles of one implementation, as the upsets address them.
class UpsetTarget {
public:
    virtual ~UpsetTarget() = default;
    virtual double& at(StoreId store, std::uint32_t index) = 0;
    // The doubles of a store (an upset runs on into the next one, up to the last).
    virtual std::uint32_t doubles(StoreId store) const = 0;
    // firstCallFlag, or nullptr where there is none.
    virtual std::int32_t* flag() { return nullptr; }
    // The element a double belongs to and its copy (0 for copy 1); nullptr
    // for a SignalStore double without a name.
    virtual const ElementInfo* element(StoreId store, std::uint32_t index, int& copy) const = 0;
    // A kit law's double as its script rows name it: `row`'s lawElement,
    // lawValue and copy set; false where element() names the doubles (the
    // block's, the single copy's).
    virtual bool lawElement(StoreId, std::uint32_t, simulation::ScriptWrite&) const { return false; }
    // The other way round: the double that holds a copy of an element (the
    // single copy has only copy 0).
    virtual std::uint32_t indexOf(const ElementInfo& e, int copy) const = 0;
    // Re-votes every triplicated element and writes the vote into all three
    // copies, recording each copy that changes; nothing where there are no
    // copies to vote.
    virtual void scrub(std::uint64_t step, LandingRecord* record) = 0;
};

// The block's live, process-wide stores.
class BlockTarget final : public UpsetTarget {
public:
    double& at(StoreId store, std::uint32_t index) override;
    std::uint32_t doubles(StoreId store) const override;
    std::int32_t* flag() override;
    const ElementInfo* element(StoreId store, std::uint32_t index, int& copy) const override;
    std::uint32_t indexOf(const ElementInfo& e, int copy) const override;
    // The flag has one copy: nothing to vote.
    void scrub(std::uint64_t step, LandingRecord* record) override;
};

// A twin's one copy of each element. Scrubbing has nothing to vote.
class SingleCopyTarget final : public UpsetTarget {
public:
    explicit SingleCopyTarget(single_copy::SingleCopyStores& stores) : stores_(&stores) {}
    double& at(StoreId store, std::uint32_t index) override;
    std::uint32_t doubles(StoreId store) const override;
    const ElementInfo* element(StoreId store, std::uint32_t index, int& copy) const override;
    std::uint32_t indexOf(const ElementInfo& e, int copy) const override;
    void scrub(std::uint64_t, LandingRecord*) override {}

private:
    single_copy::SingleCopyStores* stores_;
};

// The upsets of one run as they land, step by step. A stuck upset's bits
// keep their flipped value from then on: they are forced back to it at every
// later fault point, whatever the laws wrote in between, and, when asked,
// again after the law (restick()). Upsets of firstCallFlag land after the
// stores'.
class UpsetLanding {
public:
    // At most this many stuck upsets are kept per run; later ones act as
    // plain flips (a run that reaches it is far beyond any useful rate).
    static constexpr std::size_t stuckCapacity = 4096;

    UpsetLanding();
    // A new run: no stuck bits, nothing landed.
    void reset();
    // The fault point of `step`: the step's upsets flip their bits, then
    // every stuck bit is forced. With a record, every changed bit is noted.
    void land(const UpsetSchedule& upsets, std::uint64_t step, UpsetTarget& target,
              LandingRecord* record);
    // Whether restick() forces the stuck bits (off after construction;
    // reset() keeps it).
    void forceAfterLaw(bool on) { afterLaw_ = on; }
    // After the law, before the outputs are voted: with forceAfterLaw, every
    // stuck bit forced again over what the law wrote. Not recorded: a fault
    // script writes at the fault point only.
    void restick(UpsetTarget& target);
    // Upsets landed since reset().
    std::uint64_t landed() const { return landed_; }

private:
    struct Stuck {
        StoreId store;
        std::uint32_t index;
        std::uint64_t mask;   // the stuck bits
        std::uint64_t value;  // their values, within the mask
        bool flag;            // of firstCallFlag (its 32 bits), not a double
    };
    // Flips `mask` of one double (or of the flag) and keeps it stuck when asked.
    void flip(std::uint64_t step, UpsetTarget& target, const Upset& u, std::uint32_t index,
              std::uint64_t mask, LandingRecord* record);
    // Forces every stuck bit; with a record, notes what changes.
    void force(std::uint64_t step, UpsetTarget& target, LandingRecord* record);
    std::vector<Stuck> stuck_;
    std::uint64_t landed_ = 0;
    bool afterLaw_ = false;
};

}  // namespace vesperlanthorn::upsets
