#include "formats/signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vesperlanthorn::formats {
namespace {

constexpr int slotCount = 256;
// Each slot holds a name the handler may read at any moment: it is set only
// once the text is complete and cleared before the text is freed.
std::atomic<char*> slots[slotCount];

extern "C" void removeAndResignal(int sig) {
    for (std::atomic<char*>& slot : slots) {
        if (char* name = slot.load()) ::unlink(name);
    }
    // SA_RESETHAND restored the default action and SA_NODEFER left the
    // signal unblocked: raising it again ends the process by the signal.
    ::raise(sig);
}

// On every registration, so that a signal reset to the default since the
// last one is covered too; six sigaction calls per output file.
void installHandlers() {
    for (int sig : cleanupSignals) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO) != 0) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = removeAndResignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(sig, &action, nullptr);
    }
}

}  // namespace

int registerCleanup(const std::string& path) {
    installHandlers();
    char* copy = ::strdup(path.c_str());
    if (copy == nullptr) return -1;
    for (int i = 0; i < slotCount; ++i) {
        char* expected = nullptr;
        if (slots[i].compare_exchange_strong(expected, copy)) return i;
    }
    std::free(copy);
    return -1;
}

void unregisterCleanup(int slot) {
    if (slot < 0 || slot >= slotCount) return;
    std::free(slots[slot].exchange(nullptr));
}

void forgetCleanupInChild() {
    for (std::atomic<char*>& slot : slots) slot.store(nullptr);
}

}  // namespace vesperlanthorn::formats
