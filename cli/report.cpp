/*
 * Reads the library's one-line report by text search and turns it into a verdict, an output line
 * in JSON or text, or running totals. The lookups go through value_of, driven by the k_fields
 * table, and there is no full JSON parse. A missing field or unexpected value counts as active
 * content, so a report that cannot be understood does not pass for harmless. The output functions
 * return a line without its newline.
 */
#include "report.h"

#include "json_text.h"

namespace cli {

namespace {

// The four fields the library reports, each with the value that means
// "nothing of this kind".
struct field {
    const char *key;
    const char *harmless;
};
// The order matters: report_text_line and count_report pick entries by index. Each key includes
// its quotes and colon, so it matches only when no space stands before the colon.
constexpr field k_fields[] = {
    {"\"javascript\":", "false"},
    {"\"embedded_files\":", "0"},
    {"\"auto_actions\":", "0"},
    {"\"forms\":", "false"},
};

// The raw value after key, up to the next , or }; an empty view
// when the key is missing.
std::string_view value_of(std::string_view report, std::string_view key, bool &found)
{
    size_t at = report.find(key);
    found = at != std::string_view::npos;
    if (!found)
        return {};
    size_t start = at + key.size();
    // Enough for plain numbers and booleans; a value holding a comma or brace would be cut there.
    size_t end = report.find_first_of(",}", start);
    if (end == std::string_view::npos)
        end = report.size();
    return report.substr(start, end - start);
}

// A field's value as a count: false and 0 are none, true is one, a
// number is itself; anything else counts as one, on the side of caution.
long count_of(std::string_view report, const field &f)
{
    bool found;
    std::string_view v = value_of(report, f.key, found);
    // A harmless value gives 0, but a missing key gives 1.
    if (!found || v == f.harmless)
        return found ? 0 : 1;
    if (v == "true")
        return 1;
    long n = 0;
    for (char c : v) {
        // A sign, space or quote ends the count with 1. Plain digits add up: "12" goes from 1 to
        // 12.
        if (c < '0' || c > '9' || n > 1000000000)
            return 1;
        n = n * 10 + (c - '0');
    }
    return v.empty() ? 1 : n;
}

// Keeps a name on one line of text. The backslash itself is doubled, so a real newline (\n)
// differs from a backslash followed by n (\\n). Byte 0x1b becomes \x1b, and bytes from 0x80 up
// pass unchanged.
void text_name(std::string &out, std::string_view path)
{
    static const char hex[] = "0123456789abcdef";
    for (unsigned char c : path) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

void plural(std::string &out, long n, const char *one, const char *many)
{
    // The comma goes in only after an earlier item, so "javascript" followed by two files reads
    // "javascript, 2 embedded files".
    if (!out.empty() && out.back() != ' ')
        out += ", ";
    out += std::to_string(n);
    out += ' ';
    out += n == 1 ? one : many;
}

} // namespace

bool report_is_active(std::string_view report)
{
    // Text that is not wrapped in braces is taken as active before any field is looked up.
    if (report.size() < 2 || report.front() != '{' || report.back() != '}')
        return true;
    for (const field &f : k_fields) {
        bool found;
        std::string_view v = value_of(report, f.key, found);
        if (!found || v != f.harmless)
            return true;
    }
    return false;
}

std::string report_with_file(std::string_view path, std::string_view report)
{
    std::string line = "{\"file\":";
    json_quote(line, path);
    // The library's report is an object; splice its fields in after ours.
    if (report.size() >= 2 && report.front() == '{' && report.back() == '}') {
        // Only the opening brace is dropped; the report's closing brace ends the new line.
        // {"forms":true} for a.pdf becomes {"file":"a.pdf","forms":true}. For "{}" just the brace
        // remains, and no comma is added.
        std::string_view inner = report.substr(1);
        if (inner.size() > 1)
            line += ',';
        line.append(inner);
    } else {
        // Anything but an object is quoted as a string, which keeps the line valid JSON.
        line += ",\"report\":";
        json_quote(line, report);
        line += '}';
    }
    return line;
}

std::string error_with_file(std::string_view path, std::string_view message)
{
    std::string line = "{\"file\":";
    json_quote(line, path);
    line += ",\"error\":";
    json_quote(line, message);
    line += '}';
    return line;
}

std::string report_text_line(std::string_view path, std::string_view report)
{
    std::string line;
    text_name(line, path);
    line += ": ";
    std::string found;
    if (count_of(report, k_fields[0]))
        found += "javascript";
    if (long n = count_of(report, k_fields[1]))
        plural(found, n, "embedded file", "embedded files");
    if (long n = count_of(report, k_fields[2]))
        plural(found, n, "automatic action", "automatic actions");
    if (count_of(report, k_fields[3]))
        found += found.empty() ? "forms" : ", forms";
    line += found.empty() ? "clean" : found;
    return line;
}

std::string error_text_line(std::string_view path, std::string_view message)
{
    std::string line;
    text_name(line, path);
    line += ": error: ";
    line.append(message);
    return line;
}

void count_report(scan_totals &t, std::string_view report)
{
    // Totals count files, not items: a report with three embedded files adds 1 to embedded_files.
    // The failed count is not touched here.
    t.files++;
    t.javascript += count_of(report, k_fields[0]) ? 1 : 0;
    t.embedded_files += count_of(report, k_fields[1]) ? 1 : 0;
    t.auto_actions += count_of(report, k_fields[2]) ? 1 : 0;
    t.forms += count_of(report, k_fields[3]) ? 1 : 0;
}

std::string totals_text(const scan_totals &t)
{
    std::string s;
    // s is still empty, so plural adds no leading comma: "3 files", then ", 1 with javascript".
    plural(s, t.files, "file", "files");
    s += ", " + std::to_string(t.javascript) + " with javascript, " +
         std::to_string(t.embedded_files) + " with embedded files, " +
         std::to_string(t.auto_actions) + " with automatic actions, " +
         std::to_string(t.forms) + " with forms, " + std::to_string(t.failed) + " failed";
    return s;
}

} // namespace cli
