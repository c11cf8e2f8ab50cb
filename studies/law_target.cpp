/*
 * Lays a kit law's doubles out in stores by role, so that an upset can address any of them by
 * store and index. The constructor fixes the layout in placed_ and space_, and every later lookup
 * goes from an index through holder() to an element, a value and a copy. Reads and writes reach
 * the law's own memory through its views. The saving, restoring, scrubbing and comparing methods
 * all walk store, element, value, copy in that order, so their loops must change together.
 */
#include "law_target.h"

#include <bit>

#include "simulation/differs.h"

namespace vesperlanthorn::studies {

using simulation::outputsDiffer;
using simulation::ScriptWrite;
using simulation::WriteKind;

StoreId storeOfRole(kit::Role role) {
    switch (role) {
        case kit::Role::input: return StoreId::input;
        case kit::Role::output: return StoreId::output;
        case kit::Role::state: return StoreId::state;
        case kit::Role::parameter: break;
    }
    // Parameters come here by the break; without a default label a compiler can warn when a role
    // is added but not handled.
    return StoreId::parameter;
}

// Each element starts where the store's count stood before it was added: 3 values in 3 copies and
// then 1 value in 3 copies give offsets 0 and 9 and a store of 12. Placed keeps pointers into the
// span the law returns, so that span must stay in place as long as the target.
LawTarget::LawTarget(kit::Law& law) : law_(&law) {
    const std::span<const kit::ElementView> elements = law.elements();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const kit::ElementView& v = elements[i];
        const auto s = static_cast<std::size_t>(storeOfRole(v.role));
        placed_[s].push_back(Placed{&v, space_.doubles[s], static_cast<std::int32_t>(i)});
        space_.doubles[s] += static_cast<std::uint32_t>(v.doubles * v.copies);
    }
    beforeScrub_.reserve(space_.totalDoubles());
}

// The index must be below the store's count of doubles; nothing here checks it.
const LawTarget::Placed& LawTarget::holder(StoreId store, std::uint32_t index) const {
    const std::vector<Placed>& in = placed_[static_cast<std::size_t>(store)];
    // Few elements: the last one starting at or before the index holds it.
    std::size_t e = 0;
    while (e + 1 < in.size() && in[e + 1].offset <= index) ++e;
    return in[e];
}

double& LawTarget::at(StoreId store, std::uint32_t index) {
    const Placed& p = holder(store, index);
    const kit::ElementView& v = *p.view;
    const std::uint32_t d = index - p.offset;
    // Copies of a value are neighbours, so the remainder picks the copy and the quotient the
    // value: at offset 9 with 3 copies, index 13 gives d = 4, copy 1 of value 1.
    return v.copy[d % v.copies][d / v.copies];
}

std::string_view LawTarget::elementName(StoreId store, std::uint32_t index) const {
    return holder(store, index).view->name;
}

const ElementInfo* LawTarget::element(StoreId, std::uint32_t, int& copy) const {
    copy = 0;
    return nullptr;
}

// Splits the index as at() does, so the row names the very double that at() would return.
bool LawTarget::lawElement(StoreId store, std::uint32_t index, ScriptWrite& row) const {
    const Placed& p = holder(store, index);
    const std::uint32_t d = index - p.offset;
    row.element = nullptr;
    row.lawElement = p.element;
    row.lawValue = d / static_cast<std::uint32_t>(p.view->copies);
    row.copy = static_cast<int>(d % p.view->copies);
    return true;
}

std::uint32_t LawTarget::indexOf(const ElementInfo&, int) const { return 0; }

void LawTarget::scrub(std::uint64_t step, upsets::LandingRecord* record) {
    if (record == nullptr) {
        law_->scrub();
        return;
    }
    // The law's scrub does not report what it changed, so the state before it is kept and compared
    // afterwards.
    save(beforeScrub_);
    law_->scrub();
    std::size_t i = 0;
    for (const std::vector<Placed>& store : placed_) {
        for (const Placed& p : store) {
            for (std::size_t k = 0; k < p.view->doubles; ++k) {
                for (std::size_t c = 0; c < p.view->copies; ++c, ++i) {
                    const double now = p.view->copy[c][k];
                    // Compared as bits: a change from -0.0 to 0.0 is recorded and an untouched NaN
                    // is not, where == would get both wrong. The index i advances in the loop
                    // header, so this continue keeps it in step.
                    if (std::bit_cast<std::uint64_t>(now) == std::bit_cast<std::uint64_t>(beforeScrub_[i])) continue;
                    ScriptWrite w{step, nullptr, static_cast<int>(c), now, 0, WriteKind::value, 0};
                    w.lawElement = p.element;
                    w.lawValue = static_cast<std::uint32_t>(k);
                    record->writes.push_back(w);
                }
            }
        }
    }
}

void LawTarget::save(std::vector<double>& into) const {
    into.clear();
    for (const std::vector<Placed>& store : placed_) {
        for (const Placed& p : store) {
            for (std::size_t k = 0; k < p.view->doubles; ++k) {
                for (std::size_t c = 0; c < p.view->copies; ++c) into.push_back(p.view->copy[c][k]);
            }
        }
    }
}

// Takes only what save() wrote for the same layout; the size is not checked.
void LawTarget::restore(const std::vector<double>& from) {
    std::size_t i = 0;
    for (const std::vector<Placed>& store : placed_) {
        for (const Placed& p : store) {
            for (std::size_t k = 0; k < p.view->doubles; ++k) {
                for (std::size_t c = 0; c < p.view->copies; ++c) p.view->copy[c][k] = from[i++];
            }
        }
    }
}

StoreCorruption LawTarget::corruption(const std::vector<double>& twin) const {
    StoreCorruption out;
    std::size_t i = 0;
    for (std::size_t s = 0; s < storeCount; ++s) {
        for (const Placed& p : placed_[s]) {
            for (std::size_t k = 0; k < p.view->doubles; ++k) {
                for (std::size_t c = 0; c < p.view->copies; ++c, ++i) {
                    const double now = p.view->copy[c][k];
                    // Identical bits settle most doubles at once; outputsDiffer() decides the
                    // rest. Each copy counts for itself, so a value wrong in two copies adds 2.
                    const bool same = std::bit_cast<std::uint64_t>(now) == std::bit_cast<std::uint64_t>(twin[i]) ||
                                      !outputsDiffer(twin[i], now);
                    out.copies[s] += same ? 0 : 1;
                }
            }
        }
    }
    return out;
}

}  // namespace vesperlanthorn::studies
