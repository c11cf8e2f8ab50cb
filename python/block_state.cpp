// BlockState: the whole block state as a Python value, its raw bytes and
// its stores as arrays.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "bindings.h"
#include "common.h"

namespace vesperlanthorn::python {
namespace {

// Serialised form: the five stores' doubles in store order, then
// firstCallFlag, in this machine's byte order.
constexpr std::size_t stateDoubleCount =
    3 * (std::size_t{inputElementCount} + outputElementCount + stateElementCount +
         parameterElementCount) +
    SignalStore::doubleCount;
constexpr std::size_t stateByteCount = stateDoubleCount * sizeof(double) + sizeof(std::int32_t);

// Copies every store of the snapshot out to (or in from) the bytes, in
// store order; returns the number of bytes.
template <typename S>
std::size_t everyStore(S& s, char* bytes, bool out) {
    std::size_t at = 0;
    forEachStore(s, [&](auto& store) {
        if (out) std::memcpy(bytes + at, &store, sizeof store);
        else std::memcpy(&store, bytes + at, sizeof store);
        at += sizeof store;
    });
    return at;
}

}  // namespace

py::bytes stateToBytes(const BlockState& state) {
    std::string bytes(stateByteCount, '\0');
    StoreSnapshot copy = state.snapshot;
    const std::size_t n = everyStore(copy, bytes.data(), true);
    if (n != stateByteCount) throw std::logic_error("state size");
    return py::bytes(bytes);
}

BlockState stateFromBytes(const py::bytes& data) {
    std::string bytes = data;
    if (bytes.size() != stateByteCount) {
        throw py::value_error("not a block state: expected " + std::to_string(stateByteCount) +
                              " bytes, got " + std::to_string(bytes.size()));
    }
    BlockState state;
    everyStore(state.snapshot, bytes.data(), false);
    return state;
}

bool sameState(const BlockState& a, const BlockState& b) {
    std::string x(stateByteCount, '\0');
    std::string y(stateByteCount, '\0');
    StoreSnapshot ca = a.snapshot;
    StoreSnapshot cb = b.snapshot;
    everyStore(ca, x.data(), true);
    everyStore(cb, y.data(), true);
    return x == y;
}


}  // namespace vesperlanthorn::python
