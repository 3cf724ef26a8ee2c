// Number reading of the drawing kit: the leading number of a field, the same in every locale, as a
// double or a 32-bit float.
#include <charconv>
#include <cmath>
#include <limits>

#include "kit/kit.h"

namespace sch {

bool ReadLeadingNumber(std::string_view text, double& value, size_t& end) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool minus = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    // from_chars takes no sign of its own here: a second sign is no number.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) return false;
    const char* first = text.data() + i;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), v);
    if (ec == std::errc::invalid_argument) return false;
    if (ec == std::errc::result_out_of_range) {
        // Beyond the range: infinity; below it (a negative exponent): zero.
        const std::string_view digits(first, static_cast<size_t>(ptr - first));
        const size_t e = digits.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    value = minus ? -v : v;
    end = static_cast<size_t>(ptr - text.data());
    return true;
}

NumberRead ReadLeadingFloat(std::string_view text, float& value, size_t* end) {
    double v = 0;
    size_t after = 0;
    if (!ReadLeadingNumber(text, v, after)) return NumberRead::None;
    value = static_cast<float>(v);
    if (end) *end = after;
    const bool finite = std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max();
    return finite ? NumberRead::Finite : NumberRead::NonFinite;
}

}  // namespace sch
