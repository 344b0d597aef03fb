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
    size_t end = report.find_first_of(",}", start);
    if (end == std::string_view::npos)
        end = report.size();
    return report.substr(start, end - start);
}

} // namespace

bool report_is_active(std::string_view report)
{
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
        std::string_view inner = report.substr(1);
        if (inner.size() > 1)
            line += ',';
        line.append(inner);
    } else {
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

} // namespace cli
