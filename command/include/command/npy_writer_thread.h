// Blocks of .npy records written by a thread of their own while the block
// is stepped: one buffer filled by the stepping thread, one written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "formats/npy.h"
#include "formats/output_file.h"

namespace vesperlanthorn::command {

class NpyWriterThread : public formats::NpyBlockSink {
public:
    explicit NpyWriterThread(formats::OutputFile& file);
    ~NpyWriterThread() override;  // waits for the block in flight
    NpyWriterThread(const NpyWriterThread&) = delete;
    NpyWriterThread& operator=(const NpyWriterThread&) = delete;

    void writeBlock(std::vector<unsigned char>& block, std::size_t used) override;
    void drain() override;

private:
    void loop();

    formats::OutputFile* file_;
    std::vector<unsigned char> pending_;  // the block being written, then free
    std::size_t used_ = 0;
    bool busy_ = false;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace vesperlanthorn::command
