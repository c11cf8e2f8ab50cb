// A study in slices whose parts are kept as they complete, so that an
// interrupted study loses only the slices in flight.
#include "studies/checkpoint.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "studies/merge.h"
#include "studies/version.h"
#include "formats/csv.h"
#include "formats/error.h"
#include "formats/number_format.h"
#include "formats/output_file.h"
#include "processes/workers.h"

namespace vesperlanthorn::studies {

using formats::OutputFile;
using formats::ToolError;
using formats::openInputFile;
using formats::parseUint64;
using processes::workerSpeedUp;

namespace {

// The same constant is written and compared whole, so changing any character of it makes --resume
// turn away every directory begun before the change.
constexpr std::string_view studyFirstLine = "# vesperlanthorn checkpoint 1";
constexpr const char* studyFile = "study.txt";

std::string inDirectory(const std::string& directory, const std::string& name) {
    return (std::filesystem::path(directory) / name).string();
}

// Slice numbers start at 1, so a study of 12 slices owns part-1.csv to part-12.csv. Checking,
// running and merging all build the path here and so agree on it.
std::string partName(const std::string& directory, std::uint32_t slice) {
    return inDirectory(directory, "part-" + std::to_string(slice) + ".csv");
}

// What names the study in its directory: the checks of --resume.
std::string studyText(const ShardRequest& request, std::uint32_t slices) {
    // The first line has to stay first, since checkDirectory compares it alone. The lines after it
    // are found by name and may stand in any order.
    std::string s(studyFirstLine);
    s += "\n# version " + versionName() + "\n# command " + request.command + "\n# digest " +
         request.digest + "\n# slices " + std::to_string(slices) + "\n";
    for (const std::string& a : request.arguments) s += "# arg " + a + "\n";
    return s;
}

void startDirectory(const std::string& directory, const ShardRequest& request, std::uint32_t slices) {
    std::error_code error;
    // An existing directory is accepted only when empty, so a new study never mixes its parts with
    // files already there.
    if (std::filesystem::exists(directory, error)) {
        if (!std::filesystem::is_directory(directory, error)) {
            throw ToolError("--checkpoint: " + formats::quoted(directory) + " is not a directory");
        }
        if (!std::filesystem::is_empty(directory, error)) {
            throw ToolError("--checkpoint: " + formats::quoted(directory) +
                            " is not empty; --resume " + directory +
                            " finishes the study there, or give a new or empty directory");
        }
    } else if (!std::filesystem::create_directories(directory, error) || error) {
        throw ToolError("--checkpoint: cannot make the directory " + formats::quoted(directory) + ": " +
                        error.message());
    }
    // The study file is committed before any slice runs, so a study interrupted in its first slice
    // can already be resumed.
    OutputFile study(inDirectory(directory, studyFile));
    study.write(studyText(request, slices));
    study.commit();
}

// The directory must hold this study, of this version: its parts are
// merged as they stand.
std::uint32_t checkDirectory(const std::string& directory, const ShardRequest& request, std::uint64_t items) {
    const std::string path = inDirectory(directory, studyFile);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ToolError("--resume: " + formats::quoted(directory) + " holds no study begun with --checkpoint (no " +
                        formats::quoted(path) + ")");
    }
    std::map<std::string, std::string> found;
    std::string line;
    std::getline(in, line);
    if (line != studyFirstLine) {
        throw ToolError("--resume: " + path + ":1: not the study file of a checkpoint (\"" +
                        std::string(studyFirstLine) + "\")");
    }
    while (std::getline(in, line)) {
        // Arguments are not compared one by one; differing options are told by the digest.
        if (!line.starts_with("# ") || line.starts_with("# arg ")) continue;
        const std::size_t space = line.find(' ', 2);
        if (space == std::string::npos) continue;
        // The name runs from column 2 to the next space and the value is the rest: "# slices 12"
        // has its space at 8 and gives found["slices"] = "12". A repeated name keeps its last
        // value.
        found[line.substr(2, space - 2)] = line.substr(space + 1);
    }
    // This always throws, so the code after each call may rely on the check having passed, as the
    // final dereference of slices does.
    const auto refuse = [&](const std::string& why) {
        throw ToolError("--resume: " + formats::quoted(directory) + " " + why);
    };
    // Looking up a name the file lacks yields an empty string, so a missing line goes through the
    // same comparison as a wrong value.
    if (found["version"] != versionName()) {
        refuse("was begun by vesperlanthorn " + found["version"] + "; this is vesperlanthorn " +
               versionName() + ", which resumes only its own (start again with --checkpoint)");
    }
    if (found["command"] != request.command) {
        refuse("holds a " + found["command"] + " study, not a " + request.command + " study");
    }
    if (found["digest"] != request.digest) {
        refuse("holds another study: its options or input files differ (digest " + found["digest"] +
               ", this one's " + request.digest + "); resume with the same options and files");
    }
    // The slices as the study began: --jobs may differ now.
    const std::optional<std::uint64_t> slices = parseUint64(found["slices"]);
    // One job gives the largest count these items can have, so the bound holds whatever --jobs the
    // study began with. It is at most 64, which also makes the narrowing cast below lossless.
    if (!slices || *slices < 1 || *slices > checkpointSlices(items, 1)) {
        refuse("names " + formats::quoted(found["slices"]) + " slices, not 1 to " +
               std::to_string(checkpointSlices(items, 1)) + " for this study");
    }
    return static_cast<std::uint32_t>(*slices);
}

// Missing and damaged parts both run again; damaged differs in that the reason is reported to the
// user.
enum class PartState { missing, complete, damaged };

// A complete part of this slice, one to run again, or a ToolError for a
// part that is sound but not this study's (or of another version).
PartState partState(const std::string& path, const ShardRequest& request, Shard slice,
                    std::string& why) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return PartState::missing;
    {
        // Whole lines only: a line cut short is damage, not another version.
        std::ifstream in(path, std::ios::binary);
        std::string format;
        std::string version;
        // getline sets eof when it runs out of input before a newline, so a last line without its
        // newline does not count as whole. Such a file, or an empty one, skips both version checks
        // and is left to PartReader to judge.
        const bool whole = std::getline(in, format) && !in.eof() && std::getline(in, version) && !in.eof();
        if (whole && format.starts_with("# vesperlanthorn part ") && format != partFirstLine) {
            throw ToolError("--resume: " + path + ":1: a part in another format, from another version of "
                            "vesperlanthorn (start the study again with --checkpoint)");
        }
        if (whole && format == partFirstLine && version.starts_with("# version ") &&
            version != "# version " + versionName()) {
            throw ToolError("--resume: " + path + ":2: a part written by vesperlanthorn " +
                            version.substr(10) + "; this is vesperlanthorn " + versionName() +
                            " (start the study again with --checkpoint)");
        }
    }
    std::unique_ptr<PartReader> part;
    // Only a ToolError from opening or reading the part means damage; any other exception ends the
    // resume. The reason goes to the caller through why, which is set in this case alone.
    try {
        part = std::make_unique<PartReader>(openInputFile(path, "part"), path);
    } catch (const ToolError& e) {
        why = e.what();
        return PartState::damaged;
    }
    const PartHeader& h = part->header();
    // The count matters as much as the index: slice 3 of 12 covers a different share of the study
    // than slice 3 of 64, so the two cannot stand in for each other.
    if (h.command != request.command || h.digest != request.digest || h.shard.index != slice.index ||
        h.shard.count != slice.count) {
        throw ToolError("--resume: " + path + " is not slice " + std::to_string(slice.index) + "/" +
                        std::to_string(slice.count) + " of this study (it is shard " +
                        std::to_string(h.shard.index) + "/" + std::to_string(h.shard.count) + " of a " +
                        h.command + " with digest " + h.digest + ")");
    }
    return PartState::complete;
}

}  // namespace

std::uint32_t checkpointSlices(std::uint64_t items, unsigned jobs) {
    // Items per job, held to 1 to 64: 100 items on 8 jobs give 12 slices, 1000 give 125 and so 64,
    // and 5 give 0 and so 1. Zero jobs count as one, which avoids dividing by zero.
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(items / std::max(jobs, 1u), 1, 64));
}

// Settles the slice count, finds which parts are still needed, runs those one after another and
// merges all of them into the report. The request must hold a checkpoint, as it is dereferenced
// unchecked.
void runCheckpointed(const StudyRegistry& studies, const ShardRequest& request, std::uint64_t items,
                     unsigned jobs,
                     const std::optional<std::string>& output, const SliceRunner& runSlice,
                     std::chrono::steady_clock::time_point start) {
    const Checkpoint& checkpoint = *request.checkpoint;
    const std::string& directory = checkpoint.directory;
    std::uint32_t slices = checkpointSlices(items, jobs);
    if (checkpoint.resume) {
        // The recorded count replaces the computed one because the parts on disk carry it. With
        // 1000 items, a study begun on 4 jobs has 64 slices, while resuming on 100 jobs would
        // compute 10 and match none of them.
        slices = checkDirectory(directory, request, items);
    } else {
        startDirectory(directory, request, slices);
    }
    // Every part is checked before any slice runs: a refusal costs nothing.
    std::vector<std::uint32_t> toRun;
    for (std::uint32_t i = 1; i <= slices; ++i) {
        std::string why;
        const std::string path = partName(directory, i);
        const PartState state =
            checkpoint.resume ? partState(path, request, Shard{i, slices}, why) : PartState::missing;
        if (state == PartState::damaged) {
            std::fprintf(stderr, "vesperlanthorn %s: %s, so its slice runs again\n", request.command.c_str(),
                         why.c_str());
        }
        // On a new study every slice lands here. On a finished one none does, and the run goes
        // straight to merging.
        if (state != PartState::complete) toRun.push_back(i);
    }
    if (checkpoint.resume) {
        std::fprintf(stderr, "vesperlanthorn %s: resuming %s: %u of %u slices done, %zu to run\n",
                     request.command.c_str(), directory.c_str(), slices - static_cast<unsigned>(toRun.size()),
                     slices, toRun.size());
    }
    for (const std::uint32_t i : toRun) {
        // Each slice runs on its own copy of the request, as a plain silent shard with no
        // checkpoint, so what is set here does not carry over to the next slice.
        ShardRequest slice = request;
        slice.shard = Shard{i, slices};
        slice.checkpoint.reset();
        slice.silent = true;
        // The runner has to leave a readable part at this path, because the merge below opens it
        // again.
        runSlice(slice, partName(directory, i));
    }
    std::vector<std::unique_ptr<PartReader>> parts;
    // Parts kept from before and parts just written are opened alike, in slice order.
    for (std::uint32_t i = 1; i <= slices; ++i) {
        const std::string path = partName(directory, i);
        parts.push_back(std::make_unique<PartReader>(openInputFile(path, "part"), path));
    }
    StudyRun run;
    run.jobs = jobs;
    // The time counts from the caller's start to just before the merge. After a resume it covers
    // this run only, not the earlier ones. It is set before speedUp, which is worked out from it.
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.speedUp = workerSpeedUp(jobs, run.seconds);
    mergeIntoReport(studies, std::move(parts), output, &run);
}

}  // namespace vesperlanthorn::studies
