/*
 * Moves the CSV work of a run onto other threads while the rows keep their order. For input, one
 * thread cuts the text into chunks, workers parse them, and the stepping thread takes the rows
 * through next or nextRows. For output, the stepping thread fills chunks with steps and outputs,
 * workers turn them into text, and one thread writes them. A ring of reusable chunks links the
 * three stages on either side. A parse error is stored in its chunk and thrown after the rows
 * before it have been taken, and the output is complete only once finish has returned.
 */
#include "command/csv_parallel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "formats/csv.h"
#include "formats/error.h"
#include "simulation/output_writer.h"

namespace vesperlanthorn::command {

using formats::OutputFile;
using formats::ToolError;
using formats::inputName;
using formats::maxLineLength;
using formats::openInput;
using formats::systemErrorText;
using simulation::CsvScenarioReader;
using simulation::StepPorts;
using simulation::expectedFaultTime;
using simulation::formatOutputRow;
using simulation::largeFaultCount;
using simulation::maxOutputRowChars;
using simulation::parseScenarioRow;

namespace {

// About a megabyte of text per chunk: a few thousand rows, few enough
// locks to cost nothing, small enough to keep the ring's memory bounded.
constexpr std::size_t chunkBytes = std::size_t{1} << 20;
// A chunk's text: the longest partial line carried over (its '\r'
// included), a chunk's worth read after it, and a final '\n' at the end.
constexpr std::size_t chunkCapacity = chunkBytes + maxLineLength + 2 + 1;

// One worker gets 4 slots, eight get 18. The cast comes before the doubling so that the arithmetic
// is done in size_t.
std::size_t ringSlots(unsigned workers) { return 2 * std::size_t{workers} + 2; }

// The number of line ends in [first, last).
std::uint64_t lineEnds(const char* first, const char* last) {
    // Steps from one '\n' to the next: "a\nb\nc" gives 2, the unfinished "c" not counting. An
    // empty range gives 0.
    std::uint64_t n = 0;
    while ((first = static_cast<const char*>(std::memchr(first, '\n', static_cast<std::size_t>(last - first)))) != nullptr) {
        ++n;
        ++first;
    }
    return n;
}

std::string tooLong(const std::string& name, std::uint64_t line) {
    return name + ":" + std::to_string(line) + ": the line is longer than " +
           std::to_string(maxLineLength) + " bytes, the most a line of these files may hold";
}

}  // namespace

// How many workers go with a number of jobs, one job being the calling thread: 1 gives 0, 5 gives
// 4, and 9 or more give 8. For 0 the hardware's count is used, which may itself be reported as 0
// and is then taken as 1.
unsigned csvWorkerThreads(unsigned jobs) {
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    return std::min(jobs, 9u) - 1;
}

ParallelCsvScenarioReader::ParallelCsvScenarioReader(const std::string& path, unsigned workers)
    : name_(inputName(path)) {
    start(openInput(path, "scenario file", file_), workers);
}

// The stream is used from the reader thread until the destructor has joined it, so it has to
// outlive this object.
ParallelCsvScenarioReader::ParallelCsvScenarioReader(std::istream& in, std::string name,
                                                     unsigned workers)
    : name_(std::move(name)) {
    start(in, workers);
}

// Checks the header on the calling thread, so a bad one throws from the constructor before a
// thread exists. The reader thread starts last, since it uses headerLines_ and ring_ at once.
void ParallelCsvScenarioReader::start(std::istream& in, unsigned workers) {
    {
        // The header line by the serial reader: the same checks and messages.
        // It reads no further than the header's line end.
        CsvScenarioReader header(in, name_);
        headerLines_ = header.lineNumber();
    }
    // A count of 0, which csvWorkerThreads gives for one job, is raised to 1: without a worker no
    // chunk would be parsed.
    ring_ = std::make_unique<ChunkRing<Chunk>>(ringSlots(std::max(workers, 1u)),
                                               std::max(workers, 1u),
                                               [this](Chunk& c) { parse(c); });
    reader_ = std::thread([this, &in] { readLoop(in); });
}

// Cancelling makes acquire return null, which ends readLoop if the rows were not read to the end;
// joining before that could wait forever on a full ring.
ParallelCsvScenarioReader::~ParallelCsvScenarioReader() {
    if (ring_) ring_->cancel();
    if (reader_.joinable()) reader_.join();
}

void ParallelCsvScenarioReader::readLoop(std::istream& in) {
    scheduleAsBatch();
    // The start of a line that the previous chunk broke off, at most maxLineLength + 1 bytes; it
    // becomes the start of the next chunk.
    std::vector<char> carry;
    carry.reserve(maxLineLength + 2);
    std::uint64_t line = headerLines_ + 1;
    while (true) {
        Chunk* const c = ring_->acquire();
        if (c == nullptr) return;
        // Chunks come round again, so the buffer is sized at its first use and then kept.
        if (c->text.size() != chunkCapacity) c->text.resize(chunkCapacity);
        c->readError.clear();
        c->firstLine = line;
        std::copy(carry.begin(), carry.end(), c->text.begin());
        std::size_t size = carry.size();
        carry.clear();
        bool end = false;
        while (size < chunkBytes && !end) {
            // Cleared so that a read error does not report the cause of some earlier failure.
            errno = 0;
            in.read(c->text.data() + size, static_cast<std::streamsize>(chunkBytes - size));
            size += static_cast<std::size_t>(in.gcount());
            if (in.bad()) {
                const int error = errno;
                c->readError = name_ + ":" +
                               std::to_string(line + lineEnds(c->text.data(), c->text.data() + size)) + ": read error" +
                               (error != 0 ? std::string(": ") + systemErrorText(error) : "");
                end = true;
            } else if (in.eof()) {
                end = true;
            }
        }
        if (end) {
            // The last line may lack its line end.
            if (c->readError.empty() && size > 0 && c->text[size - 1] != '\n') c->text[size++] = '\n';
        } else {
            const char* const first = c->text.data();
            // Walks back to just after the last line end; what follows is carried over. With no
            // line end at all, whole is 0.
            const char* last = first + size;
            while (last != first && last[-1] != '\n') --last;
            const auto whole = static_cast<std::size_t>(last - first);
            // Beyond the longest line and its '\r': the line is too long.
            if (size - whole > maxLineLength + 1) {
                c->readError = tooLong(name_, line + lineEnds(first, last));
                end = true;
            } else {
                carry.assign(last, first + size);
            }
            size = whole;
        }
        c->size = size;
        // Counts the kept text alone; a carried line is counted in the chunk where it ends.
        line += lineEnds(c->text.data(), c->text.data() + size);
        ring_->submit();
        if (end) break;
    }
    ring_->close();
}

// Runs on the workers, several chunks at a time, so it changes nothing but its own chunk. rows and
// lineOf run in parallel: row i came from line lineOf[i]. An exception is kept rather than let out
// of the worker.
void ParallelCsvScenarioReader::parse(Chunk& c) const {
    c.rows.clear();
    c.lineOf.clear();
    c.large.clear();
    c.error = nullptr;
    try {
        const char* p = c.text.data();
        const char* const end = p + c.size;
        std::uint64_t line = c.firstLine;
        for (; p != end; ++line) {
            const char* const lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            std::string_view row(p, static_cast<std::size_t>(lineEnd - p));
            p = lineEnd + 1;
            if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
            if (row.size() > maxLineLength) throw ToolError(tooLong(name_, line));
            // The loop still counts the line, so blank lines shift the numbers of later rows as
            // they do in the file.
            if (row.empty()) continue;
            StepPorts& parsed = c.rows.emplace_back();
            parseScenarioRow(row, parsed, name_, line);
            // lineOf has not grown yet, so its size is the index of the row just parsed.
            if (parsed.in7 == 1 && parsed.in8 > largeFaultCount) c.large.push_back(c.lineOf.size());
            c.lineOf.push_back(line);
        }
        if (!c.readError.empty()) throw ToolError(c.readError);
    } catch (...) {
        // A row that failed to parse is already in rows but not in lineOf; dropping it leaves the
        // good rows before it.
        if (c.rows.size() > c.lineOf.size()) c.rows.pop_back();
        c.error = std::current_exception();
    }
}

void ParallelCsvScenarioReader::warnIfLarge(const StepPorts& ports, std::uint64_t line) const {
    if (warnings_ == nullptr || ports.in7 != 1 || ports.in8 <= largeFaultCount) return;
    std::fprintf(warnings_,
                 "vesperlanthorn: warning: %s:%llu: column 23 (in8): %lu faults in one step; the "
                 "block injects every one, which takes %s\n",
                 name_.c_str(), static_cast<unsigned long long>(line),
                 static_cast<unsigned long>(ports.in8), expectedFaultTime(ports.in8).c_str());
    std::fflush(warnings_);
}

// Makes the current chunk one with rows left to take, taking chunks in
// order from the ring; false after the last row. A chunk's bad row throws
// once the rows before it are taken (again at every later call).
bool ParallelCsvScenarioReader::haveRows() {
    // A loop, since a chunk may hold no rows, such as one of blank lines.
    while (current_ == nullptr || row_ == current_->rows.size()) {
        if (current_ != nullptr) {
            // The chunk is not released on an error, so current_ stays at its end and later calls
            // arrive here again.
            if (current_->error) {
                finished_ = true;
                std::rethrow_exception(current_->error);
            }
            ring_->release();
            current_ = nullptr;
        }
        if (finished_) return false;
        current_ = ring_->take();
        row_ = 0;
        if (current_ == nullptr) {
            finished_ = true;
            return false;
        }
    }
    return true;
}

bool ParallelCsvScenarioReader::next(StepPorts& ports) {
    if (!haveRows()) return false;
    ports = current_->rows[row_];
    warnIfLarge(ports, current_->lineOf[row_]);
    ++row_;
    return true;
}

// Hands out the rest of the current chunk without copying. The span points into the ring, so it
// holds until the next call of next or nextRows, which may release the chunk. An empty span means
// the end.
std::span<const StepPorts> ParallelCsvScenarioReader::nextRows() {
    if (!haveRows()) return {};
    const std::size_t first = row_;
    row_ = current_->rows.size();
    // The worker noted the rows to warn about, so that the stepping thread
    // does not look at every row twice.
    for (const std::size_t r : current_->large) {
        // Rows before first went out through next, which has already warned about them.
        if (r >= first) warnIfLarge(current_->rows[r], current_->lineOf[r]);
    }
    return {current_->rows.data() + first, row_ - first};
}

// Reserves the longest possible text for a full chunk, so rows can be formatted one behind the
// other without checking for space. size then marks how much of it is real text.
void ParallelOutputWriter::formatChunk(Chunk& c) {
    const std::size_t capacity = rowsPerChunk * maxOutputRowChars;
    if (c.text.size() != capacity) c.text.resize(capacity);
    char* p = c.text.data();
    for (std::size_t r = 0; r < c.steps.size(); ++r) p += formatOutputRow(p, c.steps[r], c.outputs[r]);
    c.size = static_cast<std::size_t>(p - c.text.data());
}

ParallelOutputWriter::ParallelOutputWriter(OutputFile& file, unsigned workers)
    : file_(file),
      ring_(std::make_unique<ChunkRing<Chunk>>(ringSlots(std::max(workers, 1u)),
                                               std::max(workers, 1u), formatChunk)) {
    current_ = ring_->acquire();
    current_->steps.reserve(rowsPerChunk);
    current_->outputs.reserve(rowsPerChunk);
    writer_ = std::thread([this] { writeLoop(); });
}

ParallelOutputWriter::~ParallelOutputWriter() { finish(); }

// Passes the filled chunk on and goes on with another. That one may have been used before, so its
// old rows are cleared.
void ParallelOutputWriter::flush() {
    ring_->submit();
    current_ = ring_->acquire();
    current_->steps.clear();
    current_->outputs.clear();
    current_->steps.reserve(rowsPerChunk);
    current_->outputs.reserve(rowsPerChunk);
}

// Submits a last, partly filled chunk, closes the ring and waits until the writer thread has
// written what is left. A second call does nothing, so the destructor may follow an explicit
// finish.
void ParallelOutputWriter::finish() {
    if (finished_) return;
    finished_ = true;
    if (!current_->steps.empty()) ring_->submit();
    ring_->close();
    writer_.join();
}

void ParallelOutputWriter::writeLoop() {
    scheduleAsBatch();
    while (Chunk* c = ring_->take()) {
        file_.write(c->text.data(), c->size);
        ring_->release();
    }
}

}  // namespace vesperlanthorn::command
