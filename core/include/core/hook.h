// A tool's hook into the block: a function with its context, null unless a
// tool sets one, and a guard that sets it for the guard's lifetime and puts
// the previous one back, so that an exception cannot leave the block
// calling into a dead object.
#pragma once

namespace vesperlanthorn {

template <typename Function>
struct Hook {
    Function function = nullptr;
    void* context = nullptr;
};

template <typename Function>
class ScopedHook {
public:
    ScopedHook(Hook<Function>& slot, Function function, void* context)
        : slot_(slot), previous_(slot) {
        slot_ = Hook<Function>{function, context};
    }
    ~ScopedHook() { slot_ = previous_; }
    ScopedHook(const ScopedHook&) = delete;
    ScopedHook& operator=(const ScopedHook&) = delete;

private:
    Hook<Function>& slot_;
    Hook<Function> previous_;
};

}  // namespace vesperlanthorn
