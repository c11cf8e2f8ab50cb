// The checks every command shares: classes, shapes and ranges of Octave
// values, element names, the path option; and the messages that say which
// argument was wrong.
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "formats/number_format.h"
#include "module.h"

namespace vesperlanthorn::octave {

// Ends in a throw and so never returns. The checks below count on that: they go on to read the
// argument straight after the call, with no return of their own.
void Call::fail(const char* identifier, const std::string& what) const {
    throw ModuleError(identifier, std::string(function) + ": " + what);
}

void Call::failUsage() const {
    throw ModuleError(errors::usage,
                      std::string(function) + ": invalid call.  Correct usage is: " + usage);
}

// Too few results is no error: a call that asks for none has nlhs 0 and passes.
void Call::expectArguments(int least, int most, int results) const {
    if (nrhs < least || nrhs > most || nlhs > results) failUsage();
}

// Names the attributes, the shape and then the class, so a 1x3 complex double reads "a complex 1x3
// double". The leading article lets it follow "got" in the messages.
std::string describe(const mxArray* a) {
    std::string text = "a ";
    if (mxIsSparse(a)) text += "sparse ";
    if (mxIsComplex(a)) text += "complex ";
    const mwSize n = mxGetNumberOfDimensions(a);
    const mwSize* dims = mxGetDimensions(a);
    for (mwSize d = 0; d < n; ++d) {
        if (d > 0) text += "x";
        text += std::to_string(dims[d]);
    }
    return text + " " + mxGetClassName(a);
}

std::string numberText(double v) { return formats::formatDouble(v); }

// Only for such an array does mxGetPr give one plain double for each element, which the reads in
// this module depend on.
bool isRealFullDouble(const mxArray* a) {
    return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

namespace {

// Takes a row or a column. For n = 1 that means 1x1; for n = 0 a 1x0 or 0x1 array passes and a 0x0
// one does not.
bool isVectorOf(const mxArray* a, std::size_t n) {
    return mxGetNumberOfDimensions(a) == 2 && mxGetNumberOfElements(a) == n &&
           (mxGetM(a) == 1 || mxGetN(a) == 1);
}

std::string elements(std::size_t n) {
    return n == 1 ? "scalar" : "vector of " + std::to_string(n) + " elements";
}

}  // namespace

// `into` must have room for n doubles. It is written only after class and size have both passed,
// so a refused argument leaves it unchanged.
void doubleVector(const Call& call, const mxArray* a, const std::string& name, std::size_t n,
                  double* into) {
    if (!isRealFullDouble(a)) {
        call.fail(errors::wrongType,
                  name + " must be a real double " + elements(n) + ", got " + describe(a));
    }
    if (!isVectorOf(a, n)) {
        call.fail(errors::wrongSize,
                  name + " must be a real double " + elements(n) + ", got " + describe(a));
    }
    // The doubles are copied as they are: signs of zeros and NaN payloads
    // reach the block.
    std::memcpy(into, mxGetPr(a), n * sizeof(double));
}

double realScalar(const Call& call, const mxArray* a, const std::string& name) {
    double v = 0.0;
    doubleVector(call, a, name, 1, &v);
    return v;
}

// Both bounds are included. `range` is only the wording for the message, so it has to be kept in
// step with `least` and `most` by hand.
double wholeNumber(const Call& call, const mxArray* a, const std::string& name, double least,
                   double most, const std::string& range) {
    const std::string wanted = name + " must be " + range;
    if (!mxIsNumeric(a) || mxIsComplex(a) || mxIsSparse(a)) {
        call.fail(errors::wrongType, wanted + " (a real number), got " + describe(a));
    }
    if (!isVectorOf(a, 1)) call.fail(errors::wrongSize, wanted + ", got " + describe(a));
    // Every integer class and single convert to double exactly where it
    // matters: inside the range, which lies below 2^53.
    const double v = isRealFullDouble(a) ? *mxGetPr(a) : mxGetScalar(a);
    // Written as a negated "inside" test so that NaN, which fails every comparison, is refused
    // too, and infinities fall outside the bounds. For 1 to 3, 2.5 lies inside but truncates to 2
    // and is refused.
    if (!(v >= least && v <= most) || std::trunc(v) != v) {
        call.fail(errors::outOfRange, wanted + ", got " + numberText(v));
    }
    return v;
}

// The upper bound is 2^32 - 1, the largest std::uint32_t, so the cast loses nothing.
std::uint32_t uint32Argument(const Call& call, const mxArray* a, const std::string& name) {
    return static_cast<std::uint32_t>(
        wholeNumber(call, a, name, 0.0, 4294967295.0, "a whole number from 0 to 4294967295"));
}

// Users count the copies from 1 and the code from 0: argument 3 returns 2.
int copyArgument(const Call& call, const mxArray* a, const std::string& name) {
    return static_cast<int>(wholeNumber(call, a, name, 1.0, 3.0, "1, 2 or 3")) - 1;
}

// Accepts a char row, or an empty two-dimensional char array of whatever shape, which gives the
// empty text. On false `text` keeps its old content.
bool textOf(const mxArray* a, std::string& text) {
    if (!mxIsChar(a) || mxGetNumberOfDimensions(a) != 2 ||
        (mxGetM(a) != 1 && mxGetNumberOfElements(a) != 0)) {
        return false;
    }
    // Every character, a NUL too: the text as a C string would end at the
    // first NUL and pass for its prefix.
    const mxChar* chars = mxGetChars(a);
    const std::size_t n = mxGetNumberOfElements(a);
    // An empty array may come with a null pointer; the length is then forced to 0, and the text
    // becomes empty.
    text.assign(chars, chars + (chars != nullptr ? n : 0));
    return true;
}

// A message read as a C string would stop at a raw NUL and hide the rest, so each one is spelt as
// a backslash and a 0.
std::string shownText(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        if (c == '\0') {
            shown += "\\0";
        } else {
            shown += c;
        }
    }
    return shown;
}

const ElementInfo& elementArgument(const Call& call, const mxArray* a, const std::string& name) {
    std::string text;
    if (!textOf(a, text)) {
        call.fail(errors::wrongType,
                  name + " must be an element name (a char row vector), got " + describe(a));
    }
    // The whole text is looked up, NULs included. A valid name with a NUL after it is therefore
    // unknown, and the message points out the NUL because the name would otherwise look right.
    const ElementInfo* info = findElement(text);
    if (info == nullptr) {
        call.fail(errors::unknownElement,
                  name + " '" + shownText(text) + "' is not a store element" +
                      (text.find('\0') != std::string::npos ? " (it holds a NUL, char (0))" : "") +
                      "; vl_names ().elements lists the names");
    }
    return *info;
}

namespace {

// Only `a` is lowered, so `b` must be given in lower case.
bool sameIgnoringCase(const std::string& a, const char* b) {
    // Equal lengths keep b[i] inside the literal below. They also refuse a text with a NUL at its
    // end: "path" and a NUL make 5 characters against 4.
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values other than EOF, which a plain char above 127
        // may be; hence the cast.
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

// A text argument as it is quoted in a message, anything else described.
std::string shown(const mxArray* a) {
    std::string text;
    return textOf(a, text) ? "'" + shownText(text) + "'" : describe(a);
}

}  // namespace

// `first` is the index, from 0, where the name-value pairs begin. With no pair the path is block;
// when the option is repeated the last value wins. Argument numbers in messages count from 1.
simulation::StepPath pathOption(const Call& call, int first) {
    simulation::StepPath path = simulation::StepPath::block;
    for (int i = first; i < call.nrhs; i += 2) {
        std::string text;
        if (!textOf(call.prhs[i], text) || !sameIgnoringCase(text, "path")) {
            call.fail(errors::usage, "argument " + std::to_string(i + 1) +
                                         ": the only option is \"path\", got " +
                                         shown(call.prhs[i]));
        }
        // Tested after the name, so an unknown word at the end is reported as unknown and not as
        // lacking a value.
        if (i + 1 >= call.nrhs) {
            call.fail(errors::usage, "the option \"path\" needs a value, \"block\" or \"direct\"");
        }
        const bool isText = textOf(call.prhs[i + 1], text);
        if (isText && sameIgnoringCase(text, "block")) {
            path = simulation::StepPath::block;
        } else if (isText && sameIgnoringCase(text, "direct")) {
            path = simulation::StepPath::direct;
        } else {
            call.fail(errors::outOfRange,
                      "the option \"path\" must be \"block\" or \"direct\", got " +
                          shown(call.prhs[i + 1]));
        }
    }
    return path;
}

}  // namespace vesperlanthorn::octave
