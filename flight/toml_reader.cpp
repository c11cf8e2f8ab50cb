/*
 * Reads typed values out of a parsed TOML table and turns what does not fit into a
 * formats::ToolError naming the document, the place if known, and the key. A TableReader rejects
 * unknown keys when it is built; after that its getters return an empty result for an absent key
 * and throw for one of the wrong type. The reader keeps a pointer into the parsed document, which
 * must outlive it.
 */
#include "toml_reader.h"

#include <algorithm>
#include <cmath>

#include "flight/mission.h"
#include "formats/error.h"

namespace vesperlanthorn::flight {
namespace {

std::string typeName(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a floating-point number";
        case toml::node_type::boolean: return "a boolean";
        case toml::node_type::array: return "an array";
        case toml::node_type::table: return "a table";
        case toml::node_type::date: return "a date";
        case toml::node_type::time: return "a time";
        case toml::node_type::date_time: return "a date-time";
        default: return "nothing";
    }
}

std::string located(const toml::source_region& where, const std::string& document) {
    if (where.begin.line == 0) return document;
    return document + ":" + std::to_string(where.begin.line) + ":" +
           std::to_string(where.begin.column);
}

}  // namespace

std::string plainOrQuoted(std::string_view key) {
    // A key of the user's own, quoted where it holds what a terminal would
    // act on.
    const bool plain = std::all_of(key.begin(), key.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and a key
        // with UTF-8 letters would count as not plain.
        return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f && c != '"' && c != '\\';
    });
    return plain ? std::string(key) : quotedName(key);
}

std::string placeOf(const toml::node& node, const std::string& document) {
    return located(node.source(), document);
}

// Throws on every call, and the getters depend on that: after a type mismatch their next line
// would dereference a null pointer if this came back.
void failAt(const toml::node* node, const std::string& document, const std::string& key,
            const std::string& message) {
    const std::string where = node ? located(node->source(), document) : document;
    throw formats::ToolError(where + ": " + (key.empty() ? "" : key + ": ") + message);
}

// A null table stands for one that is absent: the key check is skipped and each lookup finds
// nothing. In a real table a misspelt key stops the reading here, instead of passing unnoticed as
// an absent one.
TableReader::TableReader(const toml::table* table, std::string path, const std::string& document,
                         std::initializer_list<std::string_view> keys)
    : table_(table), path_(std::move(path)), document_(document) {
    if (!table_) return;
    for (auto&& [key, value] : *table_) {
        bool known = false;
        for (std::string_view k : keys) known = known || k == key.str();
        if (known) continue;
        std::string list;
        for (std::string_view k : keys) list += (list.empty() ? "" : ", ") + std::string(k);
        const std::string name = plainOrQuoted(key.str());
        // The place is the key's own, not its value's. In table orbit, a key hight is reported as
        // orbit.hight, followed by the accepted names.
        throw formats::ToolError(located(key.source(), document_) + ": " + keyPath(name) +
                              ": unknown key" + (path_.empty() ? "" : " in " + path_) +
                              "; expected one of: " + list);
    }
}

bool TableReader::has(std::string_view key) const { return node(key) != nullptr; }

std::string TableReader::keyPath(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

const toml::node* TableReader::node(std::string_view key) const {
    return table_ ? table_->get(key) : nullptr;
}

void TableReader::fail(std::string_view key, const std::string& message) const {
    // A key that takes its default has no place of its own: its table's.
    const toml::node* at = node(key);
    failAt(at ? at : table_, document_, keyPath(key), message);
}

void TableReader::missing(std::string_view key, const std::string& why) const {
    failAt(table_, document_, keyPath(key), "missing" + (why.empty() ? "" : " (" + why + ")"));
}

void TableReader::failTable(const std::string& message) const {
    failAt(table_, document_, path_, message);
}

// An empty result means absent, so the caller can choose a default or call missing(); a present
// but unfit value throws instead.
std::optional<double> TableReader::number(std::string_view key) const {
    const toml::node* n = node(key);
    if (!n) return std::nullopt;
    return numberAt(*n, keyPath(key));
}

std::optional<std::int64_t> TableReader::integer(std::string_view key) const {
    const toml::node* n = node(key);
    if (!n) return std::nullopt;
    if (!n->is_integer()) fail(key, "expected an integer, found " + typeName(*n));
    // The first star follows the pointer to the value node, the second takes the integer out of
    // it. A value such as 3.0 is refused above, being a floating-point node.
    return **n->as_integer();
}

std::optional<bool> TableReader::boolean(std::string_view key) const {
    const toml::node* n = node(key);
    if (!n) return std::nullopt;
    if (!n->is_boolean()) fail(key, "expected true or false, found " + typeName(*n));
    return **n->as_boolean();
}

std::optional<std::string> TableReader::string(std::string_view key) const {
    const toml::node* n = node(key);
    if (!n) return std::nullopt;
    if (!n->is_string()) fail(key, "expected a string, found " + typeName(*n));
    return **n->as_string();
}

std::optional<std::vector<double>> TableReader::numbers(std::string_view key, std::size_t n) const {
    const toml::node* a = node(key);
    if (!a) return std::nullopt;
    const std::string what = "expected an array of " + std::to_string(n) + " numbers";
    if (!a->is_array()) fail(key, what + ", found " + typeName(*a));
    const toml::array& array = *a->as_array();
    if (array.size() != n) {
        fail(key, what + ", found " + std::to_string(array.size()) + " elements");
    }
    std::vector<double> out;
    for (std::size_t i = 0; i < n; ++i) {
        // Elements are named from 1, so a bad second entry of axis is reported as axis[2].
        out.push_back(numberAt(array[i], keyPath(key) + "[" + std::to_string(i + 1) + "]"));
    }
    return out;
}

double TableReader::numberAt(const toml::node& e, const std::string& path) const {
    if (!e.is_number()) failAt(&e, document_, path, "expected a number, found " + typeName(e));
    // Whole numbers are accepted, so 5 reads as 5.0; beyond 2^53 the conversion may round.
    const double v = e.is_integer() ? static_cast<double>(**e.as_integer()) : **e.as_floating_point();
    // TOML has literals for inf and nan, so a well-formed number can still be non-finite.
    if (!std::isfinite(v)) failAt(&e, document_, path, "must be finite");
    return v;
}

std::optional<plant::Vector3> TableReader::vector(std::string_view key) const {
    const auto v = numbers(key, 3);
    if (!v) return std::nullopt;
    return plant::Vector3((*v)[0], (*v)[1], (*v)[2]);
}

// The pointer refers into the parsed document and is not the caller's to free. A null result can
// go straight to a new TableReader, which then treats its keys as absent.
const toml::table* TableReader::table(std::string_view key) const {
    const toml::node* n = node(key);
    if (!n) return nullptr;
    if (!n->is_table()) fail(key, "expected a table, found " + typeName(*n));
    return n->as_table();
}

const toml::array* TableReader::array(std::string_view key) const {
    const toml::node* n = node(key);
    if (!n) return nullptr;
    if (!n->is_array()) fail(key, "expected an array, found " + typeName(*n));
    return n->as_array();
}

}  // namespace vesperlanthorn::flight
