#include "flight/mission.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "flight/mission_toml.h"
#include "formats/error.h"
#include "formats/number_format.h"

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
        throw formats::ToolError(name + ":" + std::to_string(at.line) + ":" +
                              std::to_string(at.column) + ": " + std::string(e.description()));
    }
    Mission m = missionFromTable(root, name, folder);
    m.text = std::string(text);
    return m;
}

Mission readMission(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw formats::ToolError(path + ": cannot open the mission file");
    // One byte past the limit tells a file at the limit from a longer one
    // (or from an endless one, such as /dev/zero).
    std::string text(maxMissionBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) throw formats::ToolError(path + ": read error");
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > maxMissionBytes) {
        throw formats::ToolError(path + ": the mission file is longer than " +
                              std::to_string(maxMissionBytes) +
                              " bytes (1 MiB), the most a mission file may hold");
    }
    return parseMission(text, path, std::filesystem::path(path).parent_path().string());
}

namespace {

// The lines [first, last] (from 1) of `lines`, commented out.
void commentOut(std::vector<std::string>& lines, std::size_t first, std::size_t last) {
    for (std::size_t l = first; l <= last && l <= lines.size(); ++l) lines[l - 1] = "# " + lines[l - 1];
}

// The last line a value was written on: a table's header is its own
// source, its keys follow on lines of their own.
std::size_t lastLine(const toml::node& node) {
    std::size_t last = node.source().end.line;
    if (const toml::table* t = node.as_table()) {
        for (auto&& [k, v] : *t) last = std::max(last, lastLine(v));
    } else if (const toml::array* a = node.as_array()) {
        for (const toml::node& v : *a) last = std::max(last, lastLine(v));
    }
    return last;
}

// Takes `key` out of `table`, and comments out the lines it was written on.
void takeOut(toml::table& table, std::string_view key, std::vector<std::string>& lines) {
    for (auto&& [k, v] : table) {
        if (k.str() != key) continue;
        commentOut(lines, k.source().begin.line, lastLine(v));
        break;
    }
    table.erase(key);
}

}  // namespace

namespace {

// A parameter's value as a TOML float that reads back to the same double
// (a whole number gets ".0", so that -0 keeps its sign).
std::string tomlFloat(double value) {
    std::string text = formats::formatDouble(value);
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

std::string tomlKey(std::string_view key) {
    const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    return bare ? std::string(key) : quotedName(key);
}

// The text without its faults and, with `controller`, with that table in
// place of its [controller] (appended last, a table of its own).
std::string editedMissionText(const Mission& m, const toml::table* controller, const std::string& controllerText) {
    std::vector<std::string> lines;
    std::istringstream in(m.text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    toml::table root = toml::parse(m.text, std::string_view(m.source));
    takeOut(root, "fault_script", lines);
    if (toml::array* phases = root["phase"].as_array()) {
        for (toml::node& phase : *phases) {
            if (toml::table* t = phase.as_table()) takeOut(*t, "faults", lines);
        }
    }
    if (controller) {
        takeOut(root, "controller", lines);
        root.insert_or_assign("controller", *controller);
    }
    // The file as it was written, comments and numbers as they were, when
    // commenting out whole lines took out just those keys; otherwise the
    // table printed anew (numbers to 17 digits, which read back exactly).
    std::string edited;
    for (const std::string& line : lines) edited += line + "\n";
    if (controller) edited += "\n" + controllerText;
    try {
        if (toml::parse(edited) == root) return edited;
    } catch (const toml::parse_error&) {
    }
    std::ostringstream text;
    text << root << "\n";
    return text.str();
}

}  // namespace

std::string missionTextWithoutFaults(const Mission& m) { return editedMissionText(m, nullptr, ""); }

std::string missionTextWithoutFaults(const Mission& m, const Controller& law, kit::Form form) {
    toml::table table;
    // A plugin by its absolute path, so that the text flies from any folder.
    const std::string name = law.plugin() ? law.plugin()->path : law.name();
    std::string text = "[controller]\nlaw = " + quotedName(name) + "\n";
    table.insert("law", name);
    if (form == kit::Form::single) {
        text += "form = \"single\"\n";
        table.insert("form", "single");
    }
    for (const auto& [key, value] : law.parameters()) {
        text += tomlKey(key) + " = " + tomlFloat(value) + "\n";
        table.insert(key, value);
    }
    return editedMissionText(m, &table, text);
}

std::string quotedName(std::string_view name) {
    std::string out = "\"";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0u;
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\b': out += "\\b"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\f': out += "\\f"; continue;
            case '\r': out += "\\r"; continue;
            default: break;
        }
        // C0 controls and DEL, and the C1 controls (U+0080 to U+009F, two
        // bytes in UTF-8), which some terminals also obey.
        unsigned code = 0;
        if (c < 0x20 || c == 0x7f) {
            code = c;
        } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
            code = next;
            ++i;
        } else {
            out += static_cast<char>(c);
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04X", code);
        out += escape;
    }
    return out + "\"";
}

Mission builtinMission() {
    Mission m = parseMission(builtinMissionText(), "the built-in mission", ".");
    m.source = "the built-in mission";
    return m;
}

}  // namespace vesperlanthorn::flight
