// Lint of a town list. Every line is taken by text_line and every value by
// line_value, as the init program takes them; what is looked at beyond that (the
// bytes a line loses after its 255th, what the digits lost on the way) only explains.
#include "world/townlist.h"

#include "data/mapline.h"

namespace
{

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

std::string towns_span(int first, int last)
{
    if (first == last)
        return "town " + std::to_string(first);
    return "towns " + std::to_string(first) + " to " + std::to_string(last);
}

// Which towns get zeros when the text holds only `lines` lines.
std::string zeros_text(long lines)
{
    if (lines >= LIST_LINES)
        return "";
    int whole_from = static_cast<int>((lines + LINES_PER_TOWN - 1) / LINES_PER_TOWN) + 1;
    std::string s;
    int part = static_cast<int>(lines % LINES_PER_TOWN);
    if (part != 0) {
        int t = static_cast<int>(lines / LINES_PER_TOWN) + 1;
        s = "town " + std::to_string(t) + " gets 0 for " +
            (part == LINES_PER_TOWN - 1 ? std::string("element 6")
                                        : "elements " + std::to_string(part + 1) + " to 6");
        if (whole_from <= TOWN_COUNT)
            s += ", and ";
    }
    if (whole_from <= TOWN_COUNT)
        s +=
            towns_span(whole_from, TOWN_COUNT) + (whole_from == TOWN_COUNT ? " gets" : " get") + " six zeros";
    return s;
}

// A piece of a line as a finding quotes it: control and high bytes escaped, long
// pieces cut, so that a finding stays one line.
std::string quote(std::string_view s)
{
    constexpr size_t MAX = 24;
    std::string q = "\"";
    for (size_t i = 0; i < s.size() && i < MAX; i++) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '\n') {
            q += "\\n";
        } else if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            static const char hex[] = "0123456789abcdef";
            q += "\\x";
            q += hex[c >> 4];
            q += hex[c & 15];
        } else {
            q += static_cast<char>(c);
        }
    }
    q += s.size() > MAX ? "\"..." : "\"";
    return q;
}

std::string plural_lines(long n)
{
    return std::to_string(n) + (n == 1 ? " line" : " lines");
}

Finding on_line(Severity sev, const std::string &code, const std::string &file, long line, int16_t value)
{
    Finding f;
    f.severity = sev;
    f.code = code;
    f.file = file;
    f.line = line;
    f.town = static_cast<int>((line - 1) / LINES_PER_TOWN) + 1;
    f.element = static_cast<int>((line - 1) % LINES_PER_TOWN) + 1;
    f.value = value;
    return f;
}

// What a kept line's digits lost on the way to its value.
void explain_line(const std::string &file, long no, const PStr<255> &kept, const char *all, size_t all_len,
                  TownList &out)
{
    int16_t value = line_value(kept);
    int32_t digits = digits_value(kept);
    std::string_view text = pstr_view(kept);
    size_t first = text.find_first_of("0123456789");
    if (first == std::string_view::npos) {
        Finding f = on_line(SEV_NOTE, "no-digit", file, no, value);
        f.message = "no digit: stored as 0";
        out.findings.push_back(f);
    } else {
        size_t last = text.find_last_of("0123456789");
        std::string_view number = text.substr(first, last - first + 1);
        bool gaps = false;
        for (char c : number)
            gaps |= !is_digit(c);
        char before = first > 0 ? text[first - 1] : '\0';
        bool sign = before == '-' || before == '+' || before == '.';
        if (gaps || sign) {
            Finding f = on_line(SEV_WARNING, "dropped", file, no, value);
            std::string kept_digits;
            for (char c : number)
                if (is_digit(c))
                    kept_digits += c;
            f.message = quote(sign ? text.substr(first - 1, number.size() + 1) : number) + " is read as " +
                        (kept_digits.size() > 24 ? kept_digits.substr(0, 24) + "..." : kept_digits) +
                        ": signs, decimal points and other characters among the digits are dropped";
            out.findings.push_back(f);
        }
        bool nonzero = number.find_first_of("123456789") != std::string_view::npos;
        if (digits == 0 && nonzero) {
            Finding f = on_line(SEV_WARNING, "too-large", file, no, value);
            f.message = "the number is above 2,147,483,647: stored as 0";
            out.findings.push_back(f);
        } else if (digits > 32767) {
            Finding f = on_line(SEV_WARNING, "wraps", file, no, value);
            f.message = std::to_string(digits) + " is above 32,767: stored as " + std::to_string(value);
            out.findings.push_back(f);
        }
    }
    if (all_len > 255) {
        std::string_view rest(all + 255, all_len - 255);
        if (rest.find_first_of("0123456789") != std::string_view::npos) {
            Finding f = on_line(SEV_WARNING, "long-line", file, no, value);
            f.message = "the line is " + std::to_string(all_len) +
                        " characters long: its digits after the 255th are never read";
            out.findings.push_back(f);
        }
    }
}

} // namespace

TownList read_town_list(const std::string &bytes, const std::string &name)
{
    TownList out{};
    const char *b = bytes.data();
    size_t n = bytes.size();
    size_t text_end = bytes.find(static_cast<char>(TEXT_END));
    bool ctrl_z = text_end != std::string::npos;
    if (!ctrl_z)
        text_end = n;
    for (size_t i = 0; i < text_end; i++)
        if (b[i] == static_cast<char>(TEXT_LF) && (i == 0 || b[i - 1] != static_cast<char>(TEXT_CR)))
            out.lf_alone++;

    TownList scratch{};
    size_t pos = 0;
    long after_600 = 0;
    for (long no = 1;; no++) {
        PStr<255> line;
        TextLine t = text_line(line, 255, b, n, pos);
        if (no <= LIST_LINES)
            out.values[(no - 1) / LINES_PER_TOWN][(no - 1) % LINES_PER_TOWN] = line_value(line);
        bool exists = t.start < text_end;
        if (!exists) {
            if (no > LIST_LINES)
                break;
            continue; // an empty line read past the end: the rest of the 600 are 0
        }
        out.lines = no;
        if (no <= LIST_LINES)
            explain_line(name, no, line, b + t.start, t.len, scratch);
        else
            after_600++;
        pos = t.next;
    }

    if (out.lf_alone > 0) {
        Finding f;
        f.severity = SEV_ERROR;
        f.code = "lf-line-ends";
        f.file = name;
        std::string zeros = zeros_text(out.lines);
        f.message = std::to_string(out.lf_alone) + (out.lf_alone == 1 ? " line end is" : " line ends are") +
                    " LF alone, which ends no line: the init program sees " + plural_lines(out.lines) +
                    (zeros.empty() ? "" : ", so " + zeros) + "; convert with: sed -i 's/\\r*$/\\r/' " + name;
        out.findings.push_back(f);
    } else if (out.lines < LIST_LINES) {
        Finding f;
        f.severity = SEV_WARNING;
        f.code = "short";
        f.file = name;
        f.message = "the list has " + plural_lines(out.lines) + ", fewer than 600: " + zeros_text(out.lines);
        out.findings.push_back(f);
    }
    if (ctrl_z && text_end + 1 < n) {
        // The line the Ctrl-Z sits on: the lines wholly before it, plus one.
        long z_line = 1;
        for (size_t i = 0; i < text_end; i++)
            if (b[i] == static_cast<char>(TEXT_CR))
                z_line++;
        if (z_line <= LIST_LINES) {
            Finding f;
            f.severity = SEV_WARNING;
            f.code = "ctrl-z";
            f.file = name;
            f.line = z_line;
            f.town = static_cast<int>((z_line - 1) / LINES_PER_TOWN) + 1;
            f.element = static_cast<int>((z_line - 1) % LINES_PER_TOWN) + 1;
            f.offset = static_cast<long>(text_end);
            f.message = "a Ctrl-Z ends the text here: the " + std::to_string(n - text_end - 1) +
                        " bytes after it are never read";
            out.findings.push_back(f);
        }
    }
    if (after_600 > 0) {
        Finding f;
        f.severity = SEV_NOTE;
        f.code = "after-600";
        f.file = name;
        f.line = LIST_LINES + 1;
        f.message = "the " + plural_lines(after_600) + " from here on are never read: only 600 are";
        out.findings.push_back(f);
    }
    out.findings.insert(out.findings.end(), scratch.findings.begin(), scratch.findings.end());
    return out;
}
