#include "command/npy_writer_thread.h"

namespace vesperlanthorn::command {

using formats::OutputFile;

NpyWriterThread::NpyWriterThread(OutputFile& file) : file_(&file), thread_([this] { loop(); }) {}

NpyWriterThread::~NpyWriterThread() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void NpyWriterThread::writeBlock(std::vector<unsigned char>& block, std::size_t used) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        // The free buffer goes back to be filled; a first call hands back
        // an empty one, sized here once.
        if (pending_.size() != block.size()) pending_.resize(block.size());
        pending_.swap(block);
        used_ = used;
        busy_ = true;
    }
    changed_.notify_all();
}

void NpyWriterThread::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
}

void NpyWriterThread::loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return busy_ || stop_; });
        if (!busy_) return;
        lock.unlock();  // the stepping thread fills the other buffer meanwhile
        file_->write(reinterpret_cast<const char*>(pending_.data()), used_);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace vesperlanthorn::command
