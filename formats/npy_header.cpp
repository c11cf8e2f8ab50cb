// The header of a .npy file: a Python literal dict with 'descr',
// 'fortran_order' and 'shape'. Only the literals numpy writes there are
// read (strings, True/False, non-negative integers, tuples, lists, the
// dict), nested a few levels at most, so a hostile header cannot recurse deep.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/error.h"
#include "formats/npy.h"

namespace vesperlanthorn::formats {
namespace {

// One struct holds whichever literal was read, and kind tells which of the other members carries
// meaning. The rest keep their defaults, so a reader must check kind before it uses text, boolean,
// integer or items.
struct Value {
    enum class Kind { text, boolean, integer, tuple, list, dict } kind = Kind::text;
    std::string text;
    bool boolean = false;
    std::uint64_t integer = 0;
    // Set when the digits exceed 64 bits. integer then holds UINT64_MAX, which is also a legal
    // value, so this flag is what tells the two apart.
    bool tooLarge = false;
    std::vector<Value> items;  // tuple, list; a dict's keys and values in turn
};

// The outer dict is depth 0. A structured descr reaches depth 3: the list at 1, a field tuple at
// 2, its strings at 3.
constexpr int maxDepth = 6;

// Recursive descent over one cursor, at_, that moves forward and never back. text_ and name_ refer
// to the caller's storage, which must outlive the parser.
class Parser {
public:
    Parser(std::string_view text, const std::string& name) : text_(text), name_(name) {}

    Value parseAll() {
        Value v = parse(0);
        // Blanks after the dict are allowed, since numpy pads the header with spaces and ends it
        // with a newline.
        skipBlanks();
        if (at_ != text_.size()) fail("unexpected " + show() + " after the dict");
        return v;
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw ToolError(name_ + ": the header is not a dict that numpy writes: at byte " +
                        std::to_string(at_ + 1) + ": " + what);
    }

private:
    std::string show() const {
        if (at_ >= text_.size()) return "end of the header";
        // The cast to unsigned keeps bytes above 0x7f positive, so 0xE9 is reported as byte 233.
        const unsigned char c = static_cast<unsigned char>(text_[at_]);
        if (c < 0x20 || c > 0x7e) return "byte " + std::to_string(c);
        return "'" + std::string(1, static_cast<char>(c)) + "'";
    }
    void skipBlanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }
    bool take(char c) {
        skipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Matches a prefix without looking at what follows: in Truex the word is taken, and the x is
    // refused by whoever reads next.
    bool takeWord(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // Reads one literal at the cursor, chosen by its first character, and leaves the cursor just
    // past it. Containers call back in here with depth + 1.
    Value parse(int depth) {
        if (depth > maxDepth) fail("nested too deep");
        skipBlanks();
        if (at_ >= text_.size()) fail("unexpected end of the header");
        const char c = text_[at_];
        Value v;
        if (c == '\'' || c == '"') {
            ++at_;
            const std::size_t end = text_.find(c, at_);
            if (end == std::string_view::npos) fail("a string without its closing quote");
            v.text = std::string(text_.substr(at_, end - at_));
            if (v.text.find('\\') != std::string::npos) fail("escapes in strings are not read");
            at_ = end + 1;
        } else if (c >= '0' && c <= '9') {
            v.kind = Value::Kind::integer;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
                // Tested before multiplying, so the product cannot wrap. For 18446744073709551616
                // the last step has integer 1844674407370955161 and digit 6, whose bound is
                // 1844674407370955160, so it is flagged; with a final 5 the bound is
                // 1844674407370955161 and the number fits.
                if (v.integer > (UINT64_MAX - digit) / 10) v.tooLarge = true;
                v.integer = v.tooLarge ? UINT64_MAX : v.integer * 10 + digit;
                ++at_;
            }
        } else if (takeWord("True") || takeWord("False")) {
            v.kind = Value::Kind::boolean;
            v.boolean = c == 'T';
        } else if (c == '(' || c == '[' || c == '{') {
            ++at_;
            const char close = c == '(' ? ')' : c == '[' ? ']' : '}';
            v.kind = c == '(' ? Value::Kind::tuple : c == '[' ? Value::Kind::list : Value::Kind::dict;
            // Testing for the closer here covers both the empty container and a trailing comma, as
            // in (3,).
            while (!take(close)) {
                v.items.push_back(parse(depth + 1));
                if (v.kind == Value::Kind::dict) {
                    // With this check a dict's items come in key and value pairs with text keys,
                    // which parseNpyHeader relies on when it steps by two.
                    if (v.items.back().kind != Value::Kind::text) fail("a key that is not a string");
                    if (!take(':')) fail("expected ':' after a key, found " + show());
                    v.items.push_back(parse(depth + 1));
                }
                if (take(close)) break;
                if (!take(',')) fail("expected ',' or '" + std::string(1, close) + "', found " + show());
            }
        } else {
            fail("unexpected " + show());
        }
        return v;
    }

    std::string_view text_;
    const std::string& name_;
    std::size_t at_ = 0;
};

}  // namespace

NpyHeader parseNpyHeader(std::string_view text, const std::string& name) {
    Parser parser(text, name);
    const Value top = parser.parseAll();
    // Throws on each call, so the code after a bad(...) may take the check as passed.
    const auto bad = [&](const std::string& what) -> void {
        throw ToolError(name + ": the header " + what);
    };
    if (top.kind != Value::Kind::dict) bad("is not a dict");
    NpyHeader h;
    bool seen[3] = {false, false, false};
    for (std::size_t i = 0; i < top.items.size(); i += 2) {
        const std::string& key = top.items[i].text;
        const Value& v = top.items[i + 1];
        const int k = key == "descr" ? 0 : key == "fortran_order" ? 1 : key == "shape" ? 2 : -1;
        if (k < 0) bad("has the key '" + key + "'; only 'descr', 'fortran_order' and 'shape' are read");
        if (seen[k]) bad("has the key '" + key + "' twice");
        seen[k] = true;
        if (k == 0 && v.kind == Value::Kind::text) {
            h.plainDescr = v.text;
        } else if (k == 0 && v.kind == Value::Kind::list) {
            h.structured = true;
            for (const Value& f : v.items) {
                // The name is checked first so that the next message can quote it.
                if (f.kind != Value::Kind::tuple || f.items.empty() ||
                    f.items[0].kind != Value::Kind::text) {
                    bad("has a 'descr' field that is not a (name, type) pair");
                }
                if (f.items.size() != 2 || f.items[1].kind != Value::Kind::text) {
                    bad("has the field '" + f.items[0].text +
                        "' with a nested type or a sub-array; each field must be one number or text");
                }
                h.fields.emplace_back(f.items[0].text, f.items[1].text);
            }
        } else if (k == 0) {
            bad("has a 'descr' that is neither a type nor a list of fields");
        } else if (k == 1) {
            if (v.kind != Value::Kind::boolean) bad("has a 'fortran_order' that is not True or False");
            h.fortranOrder = v.boolean;
        } else {
            if (v.kind != Value::Kind::tuple) bad("has a 'shape' that is not a tuple");
            for (const Value& d : v.items) {
                if (d.kind != Value::Kind::integer) bad("has a 'shape' that is not a tuple of integers");
                if (d.tooLarge) bad("has a 'shape' with a dimension above 2^64 - 1");
                // Dimensions keep their order. An empty tuple, the shape of a scalar array, leaves
                // shape empty.
                h.shape.push_back(d.integer);
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (!seen[k]) {
            bad(std::string("lacks the key '") +
                (k == 0 ? "descr" : k == 1 ? "fortran_order" : "shape") + "'");
        }
    }
    return h;
}

}  // namespace vesperlanthorn::formats
