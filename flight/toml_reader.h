// Reading one TOML table of a mission: typed values with their unit
// conversions left to the caller, refusal of keys the table does not have,
// and every message located at the file, line and column of the value
// (or of the table, for a missing key) and naming the key.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plant/algebra.h"

namespace vesperlanthorn::flight {

class TableReader {
public:
    // `table` may be null (the section is absent: every value takes its
    // default). `path` is the table's key path ("" for the document,
    // "phase[2]"), `document` the file name for messages. A key outside
    // `keys` is refused at once.
    TableReader(const toml::table* table, std::string path, const std::string& document,
                std::initializer_list<std::string_view> keys);

    bool has(std::string_view key) const;
    std::string keyPath(std::string_view key) const;

    // Absent keys give nullopt (or the fallback); a value of the wrong type
    // or not finite is refused.
    std::optional<double> number(std::string_view key) const;
    double number(std::string_view key, double fallback) const { return number(key).value_or(fallback); }
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    // An array of exactly n numbers.
    std::optional<std::vector<double>> numbers(std::string_view key, std::size_t n) const;
    std::optional<plant::Vector3> vector(std::string_view key) const;
    const toml::table* table(std::string_view key) const;
    const toml::array* array(std::string_view key) const;
    // One element of an array, named `path` in messages.
    double numberAt(const toml::node& element, const std::string& path) const;
    const std::string& document() const { return document_; }

    // A number that must satisfy `ok`, else "<key>: must be <what>".
    template <typename Ok>
    double checked(std::string_view key, double fallback, Ok ok, std::string_view what) const {
        const std::optional<double> v = number(key);
        if (v && !ok(*v)) fail(key, "must be " + std::string(what));
        return v.value_or(fallback);
    }

    // Located at the key's value, or at its table when the key is absent
    // (a default that does not fit).
    [[noreturn]] void fail(std::string_view key, const std::string& message) const;
    [[noreturn]] void missing(std::string_view key, const std::string& why = "") const;
    [[noreturn]] void failTable(const std::string& message) const;

private:
    const toml::node* node(std::string_view key) const;

    const toml::table* table_;
    std::string path_;
    const std::string& document_;
};

// A key as a message shows it: as written, or quoted (quotedName) when it
// holds a control character, a quote or a backslash.
std::string plainOrQuoted(std::string_view key);

// "<document>:<line>:<column>" of a node (the document alone when it has no
// position).
std::string placeOf(const toml::node& node, const std::string& document);

// "<document>:<line>:<column>: <key>: <message>" (without a position when
// the node has none, as for a mission built in memory).
[[noreturn]] void failAt(const toml::node* node, const std::string& document, const std::string& key,
                         const std::string& message);

}  // namespace vesperlanthorn::flight
