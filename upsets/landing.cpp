/*
 * Turns the upsets drawn for a step into bit changes in a controller's stores. A landing asks a
 * schedule for the step's upsets, makes a bit mask for each double or flag they reach, and XORs it
 * in through a target, which hides whether the stores hold three copies of an element or one. Bits
 * that stick are remembered and forced again at the end of every landing, and after the law too
 * when that is asked for. With a record, changes to bits that can be named become script rows in
 * the order they were made, so that they can be replayed.
 */
#include "upsets/landing.h"

#include <algorithm>
#include <bit>

#include "core/stores.h"
#include "simulation/bit_flip.h"

namespace vesperlanthorn::upsets {
namespace {

// Comparing patterns instead of values tells -0 from 0 and lets a NaN equal itself.
std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }

// The named element that holds SignalStore double `index`, or nullptr.
const ElementInfo* signalElementAt(std::uint32_t index, int& copy) {
    // A signal element's index is that of its first copy, counted in doubles: index 10 covers
    // doubles 10 to 12, and double 12 is copy 2. `copy` is left as it was when no element matches.
    for (std::size_t e = 0; e < signalElementCount; ++e) {
        const ElementInfo& info = elementInfo(static_cast<SignalElement>(e));
        if (index >= info.index && index < info.index + copyCount) {
            copy = static_cast<int>(index - info.index);
            return &info;
        }
    }
    return nullptr;
}

const ElementInfo& tripleElementAt(StoreId store, std::uint32_t element) {
    switch (store) {
        case StoreId::input: return elementInfo(static_cast<InputElement>(element));
        case StoreId::output: return elementInfo(static_cast<OutputElement>(element));
        case StoreId::state: return elementInfo(static_cast<StateElement>(element));
        case StoreId::parameter: break;
        case StoreId::signal: return elementInfo(static_cast<SignalElement>(element));
    }
    // Parameters break out of the switch to here, so that every path returns.
    return elementInfo(static_cast<ParameterElement>(element));
}

// Notes every bit of `changed` as a flip row of the double's element.
void recordFlips(LandingRecord* record, const UpsetTarget& target, std::uint64_t step,
                 StoreId store, std::uint32_t index, std::uint64_t changed) {
    // A forced bit that still held its value comes here as 0 and leaves no row.
    if (record == nullptr || changed == 0) return;
    int copy = 0;
    const ElementInfo* e = target.element(store, index, copy);
    simulation::ScriptWrite row{step, e, copy, 0.0, 0, simulation::WriteKind::flip, 0};
    // A double without a named element may still be described by the target, which is handed the
    // row for that. Failing this, the whole change counts once, however many bits it has.
    if (e == nullptr && !target.lawElement(store, index, row)) {
        ++record->unnamedFlips;
        return;
    }
    // One row per set bit, lowest first: a mask of bits 62 and 63 gives two rows.
    for (int bit = 0; bit < 64; ++bit) {
        if (((changed >> bit) & 1u) == 0) continue;
        row.bit = bit;
        record->writes.push_back(row);
    }
}

// Notes every bit of `changed` as a flip row of firstCallFlag.
void recordFlagFlips(LandingRecord& record, std::uint64_t step, std::uint64_t changed) {
    for (int bit = 0; bit < simulation::firstCallFlagBits; ++bit) {
        if (((changed >> bit) & 1u) == 0) continue;
        simulation::ScriptWrite w{step, nullptr, 0, 0.0, 0, simulation::WriteKind::flip, bit};
        w.firstCallFlag = true;
        record.writes.push_back(w);
    }
}

}  // namespace

double& BlockTarget::at(StoreId store, std::uint32_t index) { return storeDouble(store, index); }

std::uint32_t BlockTarget::doubles(StoreId store) const {
    return static_cast<std::uint32_t>(storeDoubleCount(store));
}

std::int32_t* BlockTarget::flag() { return &firstCallFlag; }

const ElementInfo* BlockTarget::element(StoreId store, std::uint32_t index, int& copy) const {
    // The signal store is searched, since not all its doubles have a name. The others are laid out
    // as element x copyCount + copy: state double 5 is element 1, copy 2.
    if (store == StoreId::signal) return signalElementAt(index, copy);
    copy = static_cast<int>(index % copyCount);
    return &tripleElementAt(store, index / copyCount);
}

// The inverse of element(): a signal index already counts doubles, the others count elements.
std::uint32_t BlockTarget::indexOf(const ElementInfo& e, int copy) const {
    const auto c = static_cast<std::uint32_t>(copy);
    if (e.store == StoreId::signal) return static_cast<std::uint32_t>(e.index) + c;
    return static_cast<std::uint32_t>(copyCount * e.index) + c;
}

void BlockTarget::scrub(std::uint64_t step, LandingRecord* record) {
    for (const ElementInfo& e : elementTable()) {
        double* copies[copyCount] = {&elementCopy(e, 0), &elementCopy(e, 1), &elementCopy(e, 2)};
        // The vote is taken before any copy is overwritten, so all three get the same value.
        const double voted = vote(*copies[0], *copies[1], *copies[2]);
        for (int c = 0; c < copyCount; ++c) {
            // Copies that already hold the voted bits are neither written nor recorded.
            if (bitsOf(*copies[c]) == bitsOf(voted)) continue;
            *copies[c] = voted;
            if (record != nullptr) {
                record->writes.push_back(
                    simulation::ScriptWrite{step, &e, c, voted, 0, simulation::WriteKind::value, 0});
            }
        }
    }
}

double& SingleCopyTarget::at(StoreId store, std::uint32_t index) {
    return stores_->store(store)[index];
}

std::uint32_t SingleCopyTarget::doubles(StoreId store) const {
    return static_cast<std::uint32_t>(stores_->store(store).size());
}

const ElementInfo* SingleCopyTarget::element(StoreId store, std::uint32_t index, int& copy) const {
    copy = 0;
    return &tripleElementAt(store, index);
}

std::uint32_t SingleCopyTarget::indexOf(const ElementInfo& e, int) const {
    // The element's offset from the start of its store; with one copy each, the copy number plays
    // no part.
    return static_cast<std::uint32_t>(&stores_->element(e) - stores_->store(e.store).data());
}

// Reserved once: flip() stops adding at stuckCapacity, so the list never has to grow during a run.
UpsetLanding::UpsetLanding() { stuck_.reserve(stuckCapacity); }

// Forgets the stuck bits and the count, but leaves afterLaw_ as it was set.
void UpsetLanding::reset() {
    stuck_.clear();
    landed_ = 0;
}

void UpsetLanding::flip(std::uint64_t step, UpsetTarget& target, const Upset& u, std::uint32_t index,
                        std::uint64_t mask, LandingRecord* record) {
    std::uint64_t flipped = 0;
    if (u.flag) {
        std::int32_t* flag = target.flag();
        // A target without the flag takes no flip, no row and no stuck bit.
        if (flag == nullptr) return;
        // Widened through uint32, so that a negative flag does not fill the upper 32 bits with its
        // sign.
        flipped = static_cast<std::uint32_t>(*flag) ^ mask;
        *flag = static_cast<std::int32_t>(static_cast<std::uint32_t>(flipped));
        if (record != nullptr) recordFlagFlips(*record, step, mask);
    } else {
        double& x = target.at(u.store, index);
        flipped = bitsOf(x) ^ mask;
        x = std::bit_cast<double>(flipped);
        recordFlips(record, target, step, u.store, index, mask);
    }
    if (u.stuck && stuck_.size() < stuckCapacity) {
        // The value kept is the one after the flip: a flag of 1 hit at bit 0 becomes 0 and is held
        // at 0.
        stuck_.push_back(Stuck{u.store, index, mask, flipped & mask, u.flag});
    }
}

void UpsetLanding::force(std::uint64_t step, UpsetTarget& target, LandingRecord* record) {
    // Entries run in the order they landed, so where two hold the same bit the later one wins.
    for (const Stuck& s : stuck_) {
        if (s.flag) {
            std::int32_t* flag = target.flag();
            if (flag == nullptr) continue;
            const std::uint32_t before = static_cast<std::uint32_t>(*flag);
            const auto after = static_cast<std::uint32_t>((before & ~s.mask) | s.value);
            *flag = static_cast<std::int32_t>(after);
            if (record != nullptr) recordFlagFlips(*record, step, before ^ after);
            continue;
        }
        double& x = target.at(s.store, s.index);
        const std::uint64_t before = bitsOf(x);
        // Only the masked bits are replaced; the rest of what the law wrote stays.
        const std::uint64_t after = (before & ~s.mask) | s.value;
        x = std::bit_cast<double>(after);
        recordFlips(record, target, step, s.store, s.index, before ^ after);
    }
}

void UpsetLanding::land(const UpsetSchedule& upsets, std::uint64_t step, UpsetTarget& target,
                        LandingRecord* record) {
    const std::uint32_t n = upsets.count(step);
    for (std::uint32_t j = 0; j < n; ++j) {
        const Upset u = upsets.upset(step, j);
        // The bits within the double, then those that run on into the next
        // double of the store (none past its last).
        const int within = std::min(64 - int{u.firstBit}, int{u.bitCount});
        // With firstBit 62 and bitCount 3, two bits (62 and 63) flip here and one, bit 0, in the
        // next double. A stuck upset that runs on leaves an entry for each double.
        flip(step, target, u, u.index, simulation::bitMask(u.firstBit, within), record);
        const int onward = int{u.bitCount} - within;
        if (onward > 0 && u.index + 1 < target.doubles(u.store)) {
            flip(step, target, u, u.index + 1, simulation::bitMask(0, onward), record);
        }
    }
    const std::uint32_t flags = upsets.flagCount(step);
    for (std::uint32_t j = 0; j < flags; ++j) {
        const Upset u = upsets.flagUpset(step, j);
        const int bits = std::min(simulation::firstCallFlagBits - int{u.firstBit}, int{u.bitCount});
        // Bits past the flag's end are dropped: firstBit 30 with 4 bits flips only 30 and 31.
        if (bits > 0) flip(step, target, u, 0, simulation::bitMask(u.firstBit, bits), record);
    }
    // Counts upsets as drawn: one that spans two doubles counts once, and one that found no flag
    // still counts.
    landed_ += n + flags;
    // Last, so that a new flip cannot move a bit that is already stuck, and also on steps without
    // upsets, since the law may have written over the stuck bits.
    force(step, target, record);
}

void UpsetLanding::restick(UpsetTarget& target) {
    // Without a record the step number is not used, so 0 will do.
    if (afterLaw_) force(0, target, nullptr);
}

}  // namespace vesperlanthorn::upsets
