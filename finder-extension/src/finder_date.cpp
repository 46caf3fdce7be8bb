// Modification times of bridge records: decimal epoch seconds or milliseconds, or an ISO 8601
// internet date-time.
#include "finder_item.hpp"

#include <locale>
#include <sstream>
#include <cmath>
#include <ctime>

namespace fl::finder_extension {

namespace {

using namespace std::chrono;

bool digit(char c) { return c >= '0' && c <= '9'; }

// Only plain finite decimals: "nan", "inf" and hexadecimal floats go on to the date forms.
std::optional<double> decimal_number(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const auto digits = [&] {
        const std::size_t start = at;
        while (at < text.size() && digit(text[at])) ++at;
        return at - start;
    };
    // count adds up the digits on both sides of the point, so "5." and ".5" pass while "." and a
    // lone sign do not.
    std::size_t count = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        count += digits();
    }
    if (count == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        // An exponent mark needs a digit after it: "1e-3" passes, "1e" does not.
        if (digits() == 0) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    // The grammar is checked above; the stream only converts, in the classic locale whatever
    // the process's locale says about decimal points.
    std::istringstream stream{std::string{text}};
    stream.imbue(std::locale::classic());
    double value = 0;
    stream >> value;
    // A well-formed number can still be too large for a double, such as "1e999"; that is refused
    // here.
    if (stream.fail() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Reads exactly width digits at a fixed position. Signs and blanks are refused, and so is a text
// that ends before the field does.
std::optional<int> fixed_number(std::string_view text, std::size_t at, std::size_t width) {
    if (at + width > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (!digit(text[i])) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
std::optional<fp::Date> internet_date(std::string_view text) {
    const auto year = fixed_number(text, 0, 4), month = fixed_number(text, 5, 2), day = fixed_number(text, 8, 2);
    const auto hour = fixed_number(text, 11, 2), minute = fixed_number(text, 14, 2), second = fixed_number(text, 17, 2);
    // The separators are looked at only after all six fields were found. The seconds field proves
    // that the text has at least 19 characters, so indexes 4 to 16 exist.
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
        text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    std::size_t at = 19;
    nanoseconds fraction{0};
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t start = at;
        // The first digit is worth 100,000,000 ns and each later one a tenth of the one before:
        // ".25" gives 200,000,000 + 50,000,000 ns. After nine digits scale is 0, so further digits
        // are consumed but add nothing.
        long long scale = 100'000'000;
        while (at < text.size() && digit(text[at])) {
            fraction += nanoseconds{(text[at] - '0') * scale};
            scale /= 10;
            ++at;
        }
        if (at == start) return std::nullopt;
    }
    if (at >= text.size()) return std::nullopt;
    seconds offset{0};
    if (text[at] == 'Z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        const auto oh = fixed_number(text, at + 1, 2), om = fixed_number(text, at + 4, 2);
        // Finding the minutes at at + 4 shows that the text reaches past the colon's place, so at
        // + 3 can be read.
        if (!oh || !om || text[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
        offset = hours{*oh} + minutes{*om};
        if (text[at] == '-') offset = -offset;
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    std::tm fields{};
    fields.tm_year = *year - 1900;
    fields.tm_mon = *month - 1;
    fields.tm_mday = *day;
    fields.tm_hour = *hour;
    fields.tm_min = *minute;
    fields.tm_sec = *second;
    // timegm takes the fields as UTC whatever the process's time zone. Subtracting the offset then
    // gives the real instant: 12:00:00+02:00 becomes 10:00:00 UTC.
    const std::time_t utc = ::timegm(&fields);
    return fp::Date{seconds{utc} - offset} + duration_cast<fp::Date::duration>(fraction);
}

}  // namespace

// The decimal form is tried first, so a bare "2024" means 2024 seconds after the epoch and not a
// year.
std::optional<fp::Date> finderDate(std::string_view text) {
    if (auto number = decimal_number(text)) {
        double value = *number;
        // 1700000000000 becomes 1700000000 s, while exactly 10^10 stays in seconds. The test looks
        // at the signed value, so negative numbers are taken as seconds whatever their size.
        if (value > 10'000'000'000.0) value /= 1000.0;
        // Beyond the clock's range a number is no date.
        if (std::fabs(value) > 9.0e12) return std::nullopt;
        return fp::Date{} + duration_cast<fp::Date::duration>(duration<double>{value});
    }
    return internet_date(text);
}

}  // namespace fl::finder_extension
