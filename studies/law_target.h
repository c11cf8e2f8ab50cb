// A kit law's elements as the upsets address them: each element's doubles
// in each copy are its "store" by role (input, output, state, parameter;
// a law has no SignalStore), one double of a store at
// offset of its element + value x copies + copy, so the copies of a value
// sit side by side as in the block's stores.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/law.h"
#include "studies/upset.h"
#include "upsets/landing.h"

namespace vesperlanthorn::studies {

class LawTarget final : public upsets::UpsetTarget {
public:
    // The views stay the law's; the law outlives the target.
    explicit LawTarget(kit::Law& law);

    upsets::UpsetSpace space() const { return space_; }
    double& at(StoreId store, std::uint32_t index) override;
    std::uint32_t doubles(StoreId store) const override {
        return space_.doubles[static_cast<std::size_t>(store)];
    }
    // A law's elements are not the block's: element() names none; a
    // record's rows name the law's (lawElement).
    const ElementInfo* element(StoreId store, std::uint32_t index, int& copy) const override;
    bool lawElement(StoreId store, std::uint32_t index, simulation::ScriptWrite& row) const override;
    std::uint32_t indexOf(const ElementInfo& e, int copy) const override;
    // The law's name of the element that holds a double (for strata).
    std::string_view elementName(StoreId store, std::uint32_t index) const;
    // The law's own scrub (kit::Law::scrub); with a record, every double it
    // changes as a value row (bits as they are: the vote moves them).
    void scrub(std::uint64_t step, upsets::LandingRecord* record) override;

    // Every double the law holds, store by store as addressed.
    void save(std::vector<double>& into) const;
    void restore(const std::vector<double>& from);
    // Per store, the doubles that differ from `twin` (two NaNs count as
    // equal), as a save() left them.
    StoreCorruption corruption(const std::vector<double>& twin) const;

private:
    struct Placed {
        const kit::ElementView* view;
        std::uint32_t offset;   // its first double in the store
        std::int32_t element;   // its place in the law's elements
    };
    const Placed& holder(StoreId store, std::uint32_t index) const;
    kit::Law* law_;
    std::vector<double> beforeScrub_;  // every double, kept for a recorded scrub
    std::vector<Placed> placed_[storeCount];
    upsets::UpsetSpace space_;
};

// The store a law's element of `role` sits in.
StoreId storeOfRole(kit::Role role);

}  // namespace vesperlanthorn::studies
