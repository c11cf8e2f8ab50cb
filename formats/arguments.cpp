#include "formats/arguments.h"

#include <algorithm>
#include <cstdio>

#include "formats/error.h"
#include "formats/nearest_names.h"
#include "formats/number_format.h"
#include "formats/output_file.h"

namespace vesperlanthorn::formats {

void usageError(const std::string& message) {
    throw ToolError(message + " (see vesperlanthorn --help)");
}

namespace {

void parseEach(const std::vector<std::string>& args, const std::vector<Option>& options,
               const std::function<void(const std::string&)>& positional) {
    std::vector<std::string_view> warned;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg.size() > 1 && arg[0] == '-') {
            std::string value;
            bool inlineValue = false;
            if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
                inlineValue = true;
            }
            const Option* found = findOption(options, arg);
            if (found == nullptr) {
                std::vector<std::string_view> names{"--help", "--version"};
                for (const Option& o : options) names.push_back(o.name);
                const std::string hint = didYouMean(nearestNames(arg, names), '\'');
                usageError("unknown option '" + arg + "'" + (hint.empty() ? "" : "; " + hint));
            }
            if (found->takesValue()) {
                if (!inlineValue) {
                    if (i + 1 >= args.size()) usageError("option " + arg + " needs a value");
                    value = args[++i];
                }
            } else if (inlineValue) {
                usageError("option " + arg + " takes no value");
            }
            if (arg != found->name &&
                std::find(warned.begin(), warned.end(), found->oldName) == warned.end()) {
                // Scripts written for the old name keep running; say once what to write now.
                warned.push_back(found->oldName);
                std::fprintf(stderr, "vesperlanthorn: warning: %s is the old name of %s here; give %s\n",
                             arg.c_str(), std::string(found->name).c_str(),
                             std::string(found->name).c_str());
            }
            found->apply(value);
        } else {
            positional(arg);
        }
    }
}

constexpr std::size_t usageWidth = 80;
constexpr std::size_t usageIndent = 21;  // under the command's name
constexpr std::size_t helpWidth = 80;
constexpr std::size_t helpIndent = 22;   // the help texts' column

// `text` with each line indented, the first from `column` on; a line too
// wide is wrapped at its spaces.
void appendIndented(std::string& out, std::string_view text, std::size_t indent, std::size_t column) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t newline = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, newline - start);
        while (true) {
            if (column < indent) out.append(indent - column, ' ');
            column = std::max(indent, column);
            std::size_t cut = line.size();
            if (column + line.size() > helpWidth) {
                const std::size_t space = line.rfind(' ', helpWidth - column);
                if (space != std::string_view::npos && space > 0) cut = space;
            }
            out.append(line.substr(0, cut));
            out += '\n';
            column = 0;
            if (cut == line.size()) break;
            line.remove_prefix(cut + 1);
        }
        start = newline + 1;
    }
}

}  // namespace

const Option* findOption(const std::vector<Option>& options, std::string_view name) {
    const Option* found = nullptr;
    for (const Option& o : options) {
        if (o.name == name || (!o.oldName.empty() && o.oldName == name)) found = &o;
    }
    return found;
}

void parseArguments(const std::vector<std::string>& args, const std::vector<Option>& options,
                    std::optional<std::string>& positional, std::string_view positionalName) {
    parseEach(args, options, [&](const std::string& arg) {
        if (positional) {
            usageError("more than one " + std::string(positionalName) + " given ('" + *positional +
                       "' and '" + arg + "')");
        }
        positional = arg;
    });
}

void parseArguments(const std::vector<std::string>& args, const std::vector<Option>& options,
                    std::vector<std::string>& positionals) {
    parseEach(args, options, [&](const std::string& arg) { positionals.push_back(arg); });
}

std::string usageLines(std::string_view words, const std::vector<Option>& options, bool secondForm) {
    const auto spelled = [](const Option& o) {
        if (!o.synopsis.empty()) return std::string(o.synopsis);
        return std::string(o.name) + (o.takesValue() ? " " + std::string(o.value) : "");
    };
    const auto usage = [secondForm](const Option& o) {
        return secondForm && o.secondUsage ? *o.secondUsage : o.usage;
    };
    std::vector<std::string> items;
    for (std::size_t i = 0; i < options.size(); ++i) {
        switch (usage(options[i])) {
            case InUsage::withOperands:
            case InUsage::hidden: break;
            case InUsage::required: items.push_back(spelled(options[i])); break;
            case InUsage::optional: items.push_back("[" + spelled(options[i]) + "]"); break;
            case InUsage::orNext: {
                std::string item = "[" + spelled(options[i]);
                for (; i + 1 < options.size() && usage(options[i]) == InUsage::orNext; ++i) {
                    item += " | " + spelled(options[i + 1]);
                }
                items.push_back(item + "]");
                break;
            }
        }
    }
    std::string out = "  " + std::string(words);
    std::size_t column = out.size();
    for (const std::string& item : items) {
        if (column + 1 + item.size() > usageWidth) {
            out += "\n" + std::string(usageIndent, ' ') + item;
            column = usageIndent + item.size();
        } else {
            out += " " + item;
            column += 1 + item.size();
        }
    }
    return out + "\n";
}

std::string optionHelp(const std::vector<Option>& options) {
    std::string out;
    for (const Option& o : options) {
        const std::string label = "  " + std::string(o.name) + (o.takesValue() ? " " + std::string(o.value) : "");
        out += label;
        std::size_t column = label.size();
        if (column + 1 > helpIndent) {
            out += '\n';
            column = 0;
        }
        std::string help = o.help;
        if (!o.oldName.empty()) {
            help += "\n" + std::string(o.oldName) + " " + std::string(o.value) +
                    ", its old name, is still taken (with a warning).";
        }
        appendIndented(out, help, helpIndent, column);
    }
    return out;
}

std::uint32_t uint32Option(std::string_view option, const std::string& text) {
    const UintParse u = parseUint32(text);
    if (u.problem != UintProblem::none) {
        usageError(std::string(option) + ": expected an unsigned 32-bit integer, " + quoted(text) +
                   " " + std::string(describeProblem(u.problem)));
    }
    return u.value;
}

std::uint64_t uint64Option(std::string_view option, const std::string& text) {
    const std::optional<std::uint64_t> v = parseUint64(text);
    if (!v) usageError(std::string(option) + ": expected a whole number, found " + quoted(text));
    return *v;
}

std::string fileOption(std::string_view option, const std::string& text) {
    if (text.empty()) usageError(std::string(option) + " needs a file name");
    return text;
}

bool checkOutputDescriptors(std::initializer_list<OutputOption> outputs) {
    bool toStdout = false;
    for (auto o = outputs.begin(); o != outputs.end(); ++o) {
        if (!*o->path) continue;
        const std::optional<int> descriptor = OutputFile::descriptorNamed(**o->path);
        if (!descriptor) continue;
        for (auto earlier = outputs.begin(); earlier != o; ++earlier) {
            if (*earlier->path && OutputFile::descriptorNamed(**earlier->path) == descriptor) {
                throw ToolError(std::string(earlier->name) + " " + **earlier->path + " and " + o->name +
                                " " + **o->path + " cannot both write to " +
                                OutputFile::describeDescriptor(*descriptor));
            }
        }
        toStdout = toStdout || *descriptor == 1;
    }
    return toStdout;
}

unsigned countOption(std::string_view option, const std::string& text, std::string_view what) {
    const std::uint32_t n = uint32Option(option, text);
    if (n == 0 || n > 4096) usageError(std::string(option) + ": expected 1 to 4096 " + std::string(what));
    return n;
}

Option outputOption(std::optional<std::string>& path, std::string_view value, std::string help) {
    return {.name = "-o",
            .value = value,
            .help = std::move(help),
            .apply = [&path](const std::string& v) { path = fileOption("-o", v); },
            .identity = false};
}

namespace {

// Every --seed reads the same: plain digits, up to 2^64-1.
std::uint64_t seedValue(const std::string& text) { return uint64Option("--seed", text); }

}  // namespace

Option seedOption(std::uint64_t& studySeed) {
    return {.name = "--seed",
            .value = "S",
            .help = "the study's seed, 0 to 2^64-1 (default 1).",
            .apply = [&studySeed](const std::string& v) { studySeed = seedValue(v); }};
}

Option seedOption(std::optional<std::uint32_t>& srandSeed) {
    return {.name = "--seed",
            .value = "S",
            .help = "srand(S) before the first step, for the injector (0 to\n"
                    "4294967295, what srand takes); without it the C\n"
                    "library's generator is left as the process starts.",
            .apply = [&srandSeed](const std::string& v) {
                const std::uint64_t seed = seedValue(v);
                if (seed > UINT32_MAX) {
                    usageError("--seed: " + v + " is above 4294967295: this seed goes to srand, which takes "
                               "an unsigned int (the studies' seeds go up to 2^64-1)");
                }
                srandSeed = static_cast<std::uint32_t>(seed);
            }};
}

Option runsOption(std::uint64_t& runs, std::string help) {
    return {.name = "--runs",
            .value = "N",
            .help = std::move(help),
            .apply = [&runs](const std::string& v) { runs = uint64Option("--runs", v); },
            .usage = InUsage::required};
}

Option faultScriptOption(std::optional<std::string>& path, std::string help) {
    return {.name = "--fault-script",
            .value = "FILE",
            .help = std::move(help),
            .apply = [&path](const std::string& v) { path = fileOption("--fault-script", v); }};
}

Option twinOption(bool& twin, std::string help) {
    return {.name = "--twin", .help = std::move(help), .apply = [&twin](const std::string&) { twin = true; }};
}

Option viaBlockOption(bool& viaBlock, std::string help) {
    return {.name = "--via-block",
            .help = std::move(help),
            .apply = [&viaBlock](const std::string&) { viaBlock = true; }};
}

Option examplesOption(std::optional<std::string>& directory, std::string help) {
    return {.name = "--examples",
            .value = "DIR",
            .help = std::move(help),
            .apply = [&directory](const std::string& v) { directory = fileOption("--examples", v); }};
}

}  // namespace vesperlanthorn::formats
