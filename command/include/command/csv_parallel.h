// The scenario and output CSV in parallel chunks around a serial step: a
// reader thread cuts the input into chunks of whole lines, worker threads
// parse them (and format output rows), the stepping thread sees the rows in
// file order, and a writer thread writes the formatted chunks in order. A
// fixed number of chunks is in flight, so memory does not grow with the
// file. Rows, bytes, warnings and error messages (with their line numbers)
// are the serial reader's and writer's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "command/chunk_ring.h"
#include "formats/output_file.h"
#include "simulation/output_writer.h"
#include "simulation/ports.h"
#include "simulation/scenario.h"

namespace vesperlanthorn::command {

// Worker threads for `jobs` (0: one per core, at most 8): 0 when a single
// thread does everything.
unsigned csvWorkerThreads(unsigned jobs);

class ParallelCsvScenarioReader : public simulation::ScenarioSource {
public:
    // "-" reads standard input. Reads and checks the header at once, as the
    // serial reader does; `workers` parse the rows.
    ParallelCsvScenarioReader(const std::string& path, unsigned workers);
    ParallelCsvScenarioReader(std::istream& in, std::string name, unsigned workers);
    ~ParallelCsvScenarioReader() override;

    bool next(simulation::StepPorts& ports) override;
    // The rest of the current chunk's rows at once, in file order, warned
    // about as next() warns; empty after the last row. The rows stay valid
    // until the next call. A bad row throws once the rows before it are
    // taken.
    std::span<const simulation::StepPorts> nextRows();
    std::string describe() const override { return name_; }
    void setWarnings(std::FILE* to) { warnings_ = to; }

    struct Chunk {
        std::vector<char> text;        // its capacity; the first `size` bytes hold
        std::size_t size = 0;          // whole lines, each ending in '\n'
        std::uint64_t firstLine = 0;   // number of its first line
        std::vector<simulation::StepPorts> rows;   // the rows parsed, in order
        std::vector<std::uint64_t> lineOf;  // the line of each row
        std::vector<std::size_t> large;     // the rows asking for a warning
        std::string readError;         // after the lines: a read fault
        std::exception_ptr error;      // the first bad row; rows before it are good
    };

private:
    void start(std::istream& in, unsigned workers);
    void readLoop(std::istream& in);
    void parse(Chunk& chunk) const;
    void warnIfLarge(const simulation::StepPorts& ports, std::uint64_t line) const;
    bool haveRows();

    std::unique_ptr<std::ifstream> file_;
    std::string name_;
    std::FILE* warnings_ = stderr;
    std::uint64_t headerLines_ = 0;
    std::unique_ptr<ChunkRing<Chunk>> ring_;
    std::thread reader_;
    Chunk* current_ = nullptr;
    std::size_t row_ = 0;
    bool finished_ = false;
};

// Output rows (step, nine outputs) formatted on worker threads and written
// in order by a writer thread. finish() waits for the last row; the file is
// then committed by its owner. A write fault shows at commit, as it does
// for the serial writer.
class ParallelOutputWriter final : public simulation::OutputRows {
public:
    ParallelOutputWriter(formats::OutputFile& file, unsigned workers);
    ~ParallelOutputWriter() override;

    void add(std::uint64_t step, const simulation::StepOutputs& outputs) override {
        Chunk& c = *current_;
        c.steps.push_back(step);
        c.outputs.push_back(outputs);
        if (c.steps.size() == rowsPerChunk) flush();
    }
    void finish() override;

    static constexpr std::size_t rowsPerChunk = 4096;
    struct Chunk {
        std::vector<std::uint64_t> steps;
        std::vector<simulation::StepOutputs> outputs;
        std::vector<char> text;  // its capacity; the first `size` bytes hold the rows
        std::size_t size = 0;
    };

private:
    static void formatChunk(Chunk& c);
    void flush();
    void writeLoop();

    formats::OutputFile& file_;
    std::unique_ptr<ChunkRing<Chunk>> ring_;
    std::thread writer_;
    Chunk* current_ = nullptr;
    bool finished_ = false;
};

}  // namespace vesperlanthorn::command
