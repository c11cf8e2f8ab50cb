// Two-line element sets, read column by column. Every field is checked
// against its layout (blanks where the format has blanks, digits where it
// has digits) so that a line shifted by a column is refused, not misread.
#include "orbit/tle.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "environment/calendar.h"

namespace vesperlanthorn::orbit {
namespace {

// Columns 1-68 carry data and column 69 the checksum, so the length has no slack: a trailing blank
// is refused as well.
constexpr std::size_t lineLength = 69;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A view of one line with its origin, so that every refusal names the source, line and column. It
// owns neither the text nor the source name; both must outlive it. Apart from checkLength, the
// methods index the line without testing its size, so checkLength has to pass first.
class LineReader {
public:
    LineReader(std::string_view line, const std::string& where, long number)
        : line_(line), where_(where), number_(number) {}

    // Being noreturn, this lets the readers below carry on after a failed check without a dummy
    // return value.
    [[noreturn]] void fail(std::size_t column, const std::string& what) const {
        throw TleError(where_ + ":" + std::to_string(number_) + ": column " + std::to_string(column) + ": " +
                       what);
    }
    [[noreturn]] void failField(std::size_t first, std::size_t last, const char* name,
                                const std::string& what) const {
        throw TleError(where_ + ":" + std::to_string(number_) + ": columns " + std::to_string(first) + "-" +
                       std::to_string(last) + " (" + name + "): " + what);
    }

    // Columns counted from 1, as the format counts them.
    std::string_view columns(std::size_t first, std::size_t last) const {
        // Turns 1-based inclusive columns into an offset and a count: columns 19-20 become
        // substr(18, 2). The result is a view into the line, not a copy.
        return line_.substr(first - 1, last - first + 1);
    }
    void expect(std::size_t column, char c, const char* what) const {
        if (line_[column - 1] != c) {
            fail(column, std::string("expected ") + what + ", found '" + line_[column - 1] + "'");
        }
    }
    std::string quotedField(std::size_t first, std::size_t last) const {
        return "\"" + std::string(columns(first, last)) + "\"";
    }

    // A whole number right-aligned in its columns (leading blanks allowed,
    // all blanks as zero when `blankIsZero`).
    long integer(std::size_t first, std::size_t last, const char* name, bool blankIsZero = false) const {
        const std::string_view text = columns(first, last);
        std::size_t i = 0;
        while (i < text.size() && text[i] == ' ') ++i;
        // Only blanks were found. That counts as zero just for the fields whose caller allows it;
        // elsewhere a missing number is an error.
        if (i == text.size()) {
            if (blankIsZero) return 0;
            failField(first, last, name, "blank, expected digits");
        }
        // The widest field read here has five columns, so the sum cannot overflow a long.
        long value = 0;
        for (; i < text.size(); ++i) {
            // Blanks are skipped only at the front, so a blank between or after the digits is
            // refused here, as are signs and letters.
            if (!isDigit(text[i])) failField(first, last, name, quotedField(first, last) + " is not a whole number");
            value = value * 10 + (text[i] - '0');
        }
        return value;
    }

    // A decimal number "[ -+]ddd.ddd" (leading blanks allowed).
    double decimal(std::size_t first, std::size_t last, const char* name) const {
        const std::string_view text = columns(first, last);
        std::size_t i = 0;
        while (i < text.size() && text[i] == ' ') ++i;
        bool negative = false;
        // The sign is taken off by hand because std::from_chars does not accept a leading '+'.
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
            negative = text[i] == '-';
            ++i;
        }
        const std::string_view body = text.substr(i);
        std::size_t digits = 0, points = 0;
        for (char c : body) {
            if (isDigit(c)) {
                ++digits;
            } else if (c == '.') {
                ++points;
            } else {
                // Clearing the count sends a stray character, a trailing blank included, to the
                // same refusal as a field without digits.
                digits = 0;
                break;
            }
        }
        if (digits == 0 || points != 1) {
            failField(first, last, name, quotedField(first, last) + " is not a decimal number");
        }
        // The body is now known to be digits and one point, so from_chars reads all of it and its
        // result needs no test. It also ignores the locale, so the point is always the decimal
        // sign. "-.00002182" is read as .00002182 and then negated.
        double value = 0.0;
        std::from_chars(body.data(), body.data() + body.size(), value);
        return negative ? -value : value;
    }

    // Digits with the decimal point assumed before them ("0270971" = 0.0270971).
    double fraction(std::size_t first, std::size_t last, const char* name) const {
        const std::string_view text = columns(first, last);
        // Unlike in integer, no blank is tolerated: each column is a decimal place, so a missing
        // digit would change the scale of the value.
        for (char c : text) {
            if (!isDigit(c)) failField(first, last, name, quotedField(first, last) + " is not " +
                                                              std::to_string(text.size()) + " digits");
        }
        const std::string withPoint = "0." + std::string(text);
        double value = 0.0;
        std::from_chars(withPoint.data(), withPoint.data() + withPoint.size(), value);
        return value;
    }

    // "[ -+]ddddd[-+]d": a signed mantissa with the point assumed before
    // it, and a power of ten ("-11606-4" = -0.11606e-4).
    double exponential(std::size_t first, std::size_t last, const char* name) const {
        const std::string_view text = columns(first, last);  // 8 columns
        // The fixed positions below rely on the field being exactly eight columns wide: sign, five
        // digits, exponent sign, exponent digit.
        const char sign = text[0];
        const std::string_view mantissa = text.substr(1, 5);
        const char expSign = text[6];
        const char expDigit = text[7];
        bool good = (sign == ' ' || sign == '-' || sign == '+') && (expSign == '-' || expSign == '+') &&
                    isDigit(expDigit);
        for (char c : mantissa) good = good && isDigit(c);
        if (!good) {
            failField(first, last, name,
                      quotedField(first, last) + " is not of the form \" ddddd-d\" (sign, five digits, exponent)");
        }
        const std::string withPoint = "0." + std::string(mantissa);
        double value = 0.0;
        std::from_chars(withPoint.data(), withPoint.data() + withPoint.size(), value);
        // One exponent digit limits the power to -9 to 9. For "-11606-4" the mantissa 0.11606 is
        // multiplied by 1e-4 to give 0.000011606, and the sign is applied last.
        const int exponent = (expSign == '-' ? -1 : 1) * (expDigit - '0');
        value = value * std::pow(10.0, exponent);
        return sign == '-' ? -value : value;
    }

    void checkLength() const {
        if (line_.size() != lineLength) {
            // Points at the first missing column of a short line (61 for a line of 60) or at the
            // first surplus one, 70, of a long line. An empty line has no first character to
            // quote, so '?' stands in for it.
            fail(line_.size() < lineLength ? line_.size() + 1 : lineLength + 1,
                 "line " + std::string(1, line_.empty() ? '?' : line_[0]) + " has " +
                     std::to_string(line_.size()) + " columns, expected 69");
        }
    }
    void checkSum() const {
        const char c = line_[lineLength - 1];
        if (!isDigit(c)) fail(lineLength, std::string("checksum '") + c + "' is not a digit");
        const int sum = tleChecksum(line_);
        if (sum != c - '0') {
            fail(lineLength, std::string("checksum ") + c + " does not match the line's sum " +
                                 std::to_string(sum) + " (mod 10 of columns 1-68, '-' counting 1)");
        }
    }

private:
    std::string_view line_;
    const std::string& where_;
    long number_;
};

}  // namespace

// Digits add their value, a minus sign adds 1, and everything else, letters, points and plus signs
// included, adds nothing. "1 25544U" gives 1+2+5+5+4+4 = 21, so 1. The loop stops before column
// 69, so the checksum never counts itself, and a shorter line is summed as far as it goes.
int tleChecksum(std::string_view line) {
    int sum = 0;
    for (std::size_t i = 0; i < line.size() && i < lineLength - 1; ++i) {
        if (isDigit(line[i])) sum += line[i] - '0';
        if (line[i] == '-') sum += 1;
    }
    return sum % 10;
}

TwoLineElements parseTle(std::string_view line1, std::string_view line2, const std::string& where,
                         long lineNumber) {
    TwoLineElements e;
    const LineReader a(line1, where, lineNumber);
    const LineReader b(line2, where, lineNumber + 1);
    // Lengths come first because everything after this indexes fixed columns.
    a.checkLength();
    b.checkLength();
    a.expect(1, '1', "'1' (line 1 of an element set)");
    b.expect(1, '2', "'2' (line 2 of an element set)");
    // The blanks between the fields of line 1, then line 2.
    for (std::size_t c : {2, 9, 18, 33, 44, 53, 62, 64}) a.expect(c, ' ', "a blank");
    // No blank is demanded between columns 63 and 64: the mean motion and the revolution number
    // touch.
    for (std::size_t c : {2, 8, 17, 26, 34, 43, 52}) b.expect(c, ' ', "a blank");
    // Summed only after the blanks are checked, so a shifted line is reported at the column where
    // it goes wrong rather than as a bare checksum mismatch.
    a.checkSum();
    b.checkSum();

    e.satnum = a.integer(3, 7, "satellite number");
    // Compared as numbers, so leading blanks in one line match leading zeros in the other.
    if (b.integer(3, 7, "satellite number") != e.satnum) {
        b.failField(3, 7, "satellite number",
                    b.quotedField(3, 7) + " differs from line 1's " + a.quotedField(3, 7));
    }
    e.classification = line1[7];
    {
        const std::string_view d = a.columns(10, 17);
        // Trailing blanks are padding and are cut off; an all-blank designator is accepted and
        // becomes an empty string.
        const std::size_t end = d.find_last_not_of(' ');
        e.designator = end == std::string_view::npos ? "" : std::string(d.substr(0, end + 1));
    }
    const int yy = static_cast<int>(a.integer(19, 20, "epoch year"));
    // Two-digit years turn over at 57: 57 is 1957, 99 is 1999, 00 is 2000 and 56 is 2056.
    e.epochYear = yy >= 57 ? 1900 + yy : 2000 + yy;
    e.epochDay = a.decimal(21, 32, "epoch day");
    // Days count from 1.0 at 0 h on 1 January, so in a year of 365 days 365.99999999 is still
    // inside and 366.0 already belongs to the next year.
    if (e.epochDay < 1.0 || e.epochDay >= environment::daysInYear(e.epochYear) + 1.0) {
        a.failField(21, 32, "epoch day",
                    a.quotedField(21, 32) + " is not a day of " + std::to_string(e.epochYear) + " (1 to " +
                        std::to_string(environment::daysInYear(e.epochYear)) + ".99999999)");
    }
    // 0 h of 1 January, less one day: the epoch is epochJd + epochDay.
    e.epochJd = environment::julianDate(environment::UtcTime{e.epochYear, 1, 1, 0, 0, 0.0}).midnight - 1.0;
    e.ndot = a.decimal(34, 43, "first derivative of the mean motion");
    e.nddot = a.exponential(45, 52, "second derivative of the mean motion");
    e.bstar = a.exponential(54, 61, "BSTAR drag term");
    // Column 63 may be blank or a digit; it is checked but not kept.
    if (line1[62] != ' ' && !isDigit(line1[62])) a.fail(63, "ephemeris type is not a digit");
    e.elementNumber = static_cast<int>(a.integer(65, 68, "element set number", true));

    e.inclination = b.decimal(9, 16, "inclination");
    e.raan = b.decimal(18, 25, "right ascension of the node");
    // With the point assumed in front, the value runs from 0 to 0.9999999, so no range check is
    // needed for an eccentricity below 1.
    e.eccentricity = b.fraction(27, 33, "eccentricity");
    e.argPerigee = b.decimal(35, 42, "argument of perigee");
    e.meanAnomaly = b.decimal(44, 51, "mean anomaly");
    e.meanMotion = b.decimal(53, 63, "mean motion");
    e.revolution = b.integer(64, 68, "revolution number", true);
    if (e.inclination < 0.0 || e.inclination > 180.0) {
        b.failField(9, 16, "inclination", b.quotedField(9, 16) + " is outside 0 to 180 degrees");
    }
    if (e.meanMotion <= 0.0) {
        b.failField(53, 63, "mean motion", b.quotedField(53, 63) + " is not above 0 rev/day");
    }
    return e;
}

std::vector<TwoLineElements> parseTleText(std::string_view text, const std::string& where) {
    std::vector<TwoLineElements> sets;
    std::string name;
    long nameLine = 0;
    // A view into text, empty when no set is open; a stored line starts with "1 ", so it can't be
    // mistaken for that.
    std::string_view pending;  // line 1, waiting for line 2
    long pendingLine = 0;
    long number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its newline; start then passes the end of the text and the loop
        // stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // With Windows line ends the '\r' would otherwise count as a 70th column.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto fail = [&](std::size_t column, const std::string& what) {
            throw TleError(where + ":" + std::to_string(number) + ": column " + std::to_string(column) + ": " +
                           what);
        };
        if (!pending.empty()) {
            if (line.substr(0, 2) != "2 ") fail(1, "expected line 2 of the element set begun on line " +
                                                       std::to_string(pendingLine));
            sets.push_back(parseTle(pending, line, where, pendingLine));
            sets.back().name = name;
            // Cleared so that a following set without a title does not inherit this one.
            name.clear();
            pending = {};
            continue;
        }
        if (line.find_first_not_of(" \t") == std::string_view::npos || line[0] == '#') continue;
        if (line.substr(0, 2) == "1 ") {
            pending = line;
            pendingLine = number;
            continue;
        }
        if (line.substr(0, 2) == "2 ") fail(1, "line 2 of an element set without its line 1");
        if (!name.empty()) {
            fail(1, "a second title line (the first on line " + std::to_string(nameLine) +
                        "), expected line 1 of an element set");
        }
        if (line.size() > 24) fail(25, "a title line longer than 24 columns, or not an element set line");
        const std::size_t last = line.find_last_not_of(' ');
        // (a "0 " before the name, as some catalogues write it, is left out)
        const std::size_t first = line.size() > 1 && line[0] == '0' && line[1] == ' ' ? 2 : 0;
        // "0 ABC" has first = 2 and last = 4, giving "ABC". A zero followed only by blanks has
        // last = 0, below first, and leaves the name empty, as if there were no title.
        name = first <= last ? std::string(line.substr(first, last + 1 - first)) : std::string();
        nameLine = number;
    }
    if (!pending.empty()) {
        throw TleError(where + ":" + std::to_string(pendingLine) +
                       ": line 1 of an element set without its line 2 (the file ends)");
    }
    if (!name.empty()) {
        throw TleError(where + ":" + std::to_string(nameLine) + ": title line without an element set after it");
    }
    return sets;
}

}  // namespace vesperlanthorn::orbit
