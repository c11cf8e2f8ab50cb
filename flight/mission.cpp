#include "flight/mission.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "flight/mission_toml.h"
#include "harness/error.h"

namespace vesperlanthorn::flight {

std::uint64_t Mission::maxSteps() const {
    std::uint64_t steps = 0;
    for (const plant::PhasePlan& p : plans) steps += p.steps;
    return steps;
}

Mission parseMission(std::string_view text, const std::string& name, const std::string& folder) {
    toml::table root;
    try {
        root = toml::parse(text, std::string_view(name));
    } catch (const toml::parse_error& e) {
        const toml::source_position at = e.source().begin;
        throw tool::ToolError(name + ":" + std::to_string(at.line) + ":" +
                              std::to_string(at.column) + ": " + std::string(e.description()));
    }
    Mission m = missionFromTable(root, name, folder);
    m.text = std::string(text);
    return m;
}

Mission readMission(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw tool::ToolError(path + ": cannot open the mission file");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw tool::ToolError(path + ": read error");
    return parseMission(text.str(), path, std::filesystem::path(path).parent_path().string());
}

Mission builtinMission() {
    Mission m = parseMission(builtinMissionText(), "the built-in mission", ".");
    m.source = "the built-in mission";
    return m;
}

}  // namespace vesperlanthorn::flight
