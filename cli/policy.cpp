/*
 * Reads the findings out of a JSON report, judges them against a --fail-on list and prints them as
 * text. read_findings turns each finding into a list of name and value strings, which policy_fails
 * and findings_text then search by field name. parse_policy lowers the case of the kinds it
 * stores, and the matching relies on that. The JSON reader handles just the flat objects these
 * reports hold and is no general parser.
 */
#include "policy.h"

#include "json_text.h"

namespace cli {

namespace {

// The kinds a policy names besides action types, each with its test.
const char *field(const finding_fields &f, std::string_view name)
{
    // The first field of that name wins. The pointer refers to a string inside f and is good only
    // while f is unchanged.
    for (const auto &[k, v] : f)
        if (k == name)
            return v.c_str();
    return nullptr;
}

bool is(const finding_fields &f, std::string_view name, std::string_view value)
{
    const char *v = field(f, name);
    return v && value == v;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return out;
}

// The tests are lambdas without captures, which convert to plain function pointers.
struct named_kind {
    const char *name;
    bool (*matches)(const finding_fields &);
};
// The kinds overlap: a GoTo run on opening matches open_action_goto, open_action, auto_actions and
// any. Note that any leaves out rich_media, which has to be named to count.
const named_kind k_kinds[] = {
    {"any", [](const finding_fields &f) { return !is(f, "kind", "rich_media"); }},
    {"javascript", [](const finding_fields &f) { return is(f, "kind", "javascript"); }},
    {"embedded_files", [](const finding_fields &f) { return is(f, "kind", "embedded_file"); }},
    {"forms", [](const finding_fields &f) { return is(f, "kind", "form"); }},
    {"xfa", [](const finding_fields &f) { return is(f, "kind", "form") && is(f, "xfa", "true"); }},
    {"rich_media", [](const finding_fields &f) { return is(f, "kind", "rich_media"); }},
    {"auto_actions", [](const finding_fields &f) { return is(f, "kind", "auto_action"); }},
    {"open_action",
     [](const finding_fields &f) { return is(f, "kind", "auto_action") && is(f, "trigger", "document_open"); }},
    {"open_action_goto",
     [](const finding_fields &f) {
         return is(f, "kind", "auto_action") && is(f, "trigger", "document_open") &&
                (is(f, "action", "GoTo") || is(f, "action", "destination"));
     }},
    {"unknown", [](const finding_fields &f) { return is(f, "kind", "auto_action") && !field(f, "action"); }},
};

// Any other kind is an action type (launch, uri, submitform, named...),
// matched without regard to case.
bool matches(std::string_view kind, const finding_fields &f)
{
    // The table is searched first, so its names take precedence over action types of the same
    // spelling. kind must be in lower case already; only the finding's action is lowered here, so
    // "SubmitForm" matches submitform.
    for (const named_kind &k : k_kinds)
        if (kind == k.name)
            return k.matches(f);
    const char *action = field(f, "action");
    return is(f, "kind", "auto_action") && action && lower(action) == kind;
}

// A JSON string at s[i] == '"': its text, escapes resolved (\uXXXX kept
// as UTF-8 for the code points the library writes, below U+0100, and as
// "?" else); i moves past it.
std::string json_string(std::string_view s, size_t &i)
{
    std::string out;
    for (i++; i < s.size() && s[i] != '"'; i++) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        // All four digits must be present. Moving i by 4 puts it on the last digit, and the loop's
        // own step passes it.
        if (c == 'u' && i + 4 < s.size()) {
            unsigned v = std::stoul(std::string(s.substr(i + 1, 4)), nullptr, 16);
            i += 4;
            if (v < 0x80) {
                out += (char)v;
            } else if (v < 0x100) {
                // Two-byte UTF-8: for 0xE9 the bytes are 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
                out += (char)(0xC0 | (v >> 6));
                out += (char)(0x80 | (v & 0x3F));
            } else {
                out += '?';
            }
        } else {
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        }
    }
    // Steps over the closing quote. If the text ended without one, i is now beyond s.size(), so
    // callers must compare with >= before indexing.
    i++;
    return out;
}

// A flat object's fields at s[i] == '{'; i moves past its "}".
bool json_object(std::string_view s, size_t &i, finding_fields &f)
{
    i++;
    while (i < s.size() && s[i] != '}') {
        if (s[i] == ',') {
            i++;
            continue;
        }
        if (s[i] != '"')
            return false;
        std::string k = json_string(s, i);
        if (i >= s.size() || s[i] != ':')
            return false;
        i++;
        std::string v;
        if (i < s.size() && s[i] == '"') {
            v = json_string(s, i);
        } else {
            // A bare value such as true or 12 runs up to the next comma or brace and is kept as
            // text, so true and "true" read the same. i stays on the delimiter for the loop to
            // handle.
            size_t e = s.find_first_of(",}", i);
            if (e == std::string_view::npos)
                return false;
            v = std::string(s.substr(i, e - i));
            i = e;
        }
        f.emplace_back(std::move(k), std::move(v));
    }
    if (i >= s.size())
        return false;
    i++;
    return true;
}

} // namespace

// Returns false when the report has no findings list or an object in it cannot be read; out may
// then hold the findings read before that point.
bool read_findings(std::string_view doc, std::vector<finding_fields> &out)
{
    out.clear();
    const std::string_view head = "\"findings\":[";
    // Quotes inside a JSON string are escaped, so a file name containing this text cannot be
    // mistaken for the real field.
    size_t i = doc.find(head);
    if (i == std::string_view::npos)
        return false;
    for (i += head.size(); i < doc.size() && doc[i] != ']';) {
        if (doc[i] == ',') {
            i++;
            continue;
        }
        finding_fields f;
        if (doc[i] != '{' || !json_object(doc, i, f))
            return false;
        out.push_back(std::move(f));
    }
    const std::string_view omitted = "\"omitted\":";
    size_t o = doc.find(omitted, i);
    if (o != std::string_view::npos) {
        o += omitted.size();
        finding_fields counts;
        if (o >= doc.size() || doc[o] != '{' || !json_object(doc, o, counts))
            return false;
        // The omitted counts are named as the report's fields are.
        static const std::pair<const char *, const char *> kinds[] = {
            {"javascript", "javascript"}, {"embedded_files", "embedded_file"},
            {"auto_actions", "auto_action"}, {"forms", "form"}, {"rich_media", "rich_media"}};
        for (const auto &[count, kind] : kinds)
            if (const char *v = field(counts, count); v && std::string_view(v) != "0")
                out.push_back({{"kind", kind}, {"trigger", "omitted"}, {"count", v}});
    }
    return true;
}

std::string plain_report(std::string_view doc)
{
    size_t at = doc.find(",\"findings\":");
    if (at == std::string_view::npos)
        return std::string(doc);
    // Everything from the findings on is dropped and the object closed again, so fields to be kept
    // must come before them: {"forms":0,"findings":[]} becomes {"forms":0}.
    return std::string(doc.substr(0, at)) + "}";
}

// Splits at commas: "any,-open_action_goto" includes any and excludes open_action_goto. An empty
// item is refused, which covers an empty list, a doubled or trailing comma and a lone "-". Names
// are checked for their characters only, since any name outside the table is taken as an action
// type. p is reset first and may be partly filled when a message is returned.
std::string parse_policy(std::string_view list, policy &p)
{
    p = policy{};
    p.set = true;
    size_t from = 0;
    for (;;) {
        size_t comma = list.find(',', from);
        std::string_view item = list.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        bool excluded = !item.empty() && item[0] == '-';
        if (excluded)
            item.remove_prefix(1);
        if (item.empty())
            return "--fail-on needs kinds such as javascript,launch or any,-open_action_goto";
        for (char c : item)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                return "--fail-on: '" + std::string(item) + "' is not a kind";
        (excluded ? p.exclude : p.include).push_back(lower(item));
        if (comma == std::string_view::npos)
            break;
        from = comma + 1;
    }
    // With exclusions alone no finding could ever match, and the scan would never fail.
    if (p.include.empty())
        return "--fail-on needs a kind to fail on, not only ones to leave out";
    return {};
}

bool policy_fails(const policy &p, const std::vector<finding_fields> &found)
{
    // An exclusion applies to the single finding it matches. Under any,-open_action_goto a file
    // with a GoTo on opening passes, but a Launch action beside it still fails the file. No
    // findings means no failure.
    for (const finding_fields &f : found) {
        bool in = false, out = false;
        for (const std::string &k : p.include)
            in = in || matches(k, f);
        for (const std::string &k : p.exclude)
            out = out || matches(k, f);
        if (in && !out)
            return true;
    }
    return false;
}

std::string findings_text(const std::vector<finding_fields> &found)
{
    std::string out;
    for (const finding_fields &f : found) {
        // The newline comes before each finding and none after the last, so the text can be
        // appended to a line that has not been ended.
        out += "\n  ";
        const char *kind = field(f, "kind");
        out += kind ? kind : "?";
        // The other fields follow in report order: kind auto_action, trigger document_open, action
        // Launch and page 0 give "auto_action document_open Launch page 1".
        for (const auto &[k, raw] : f) {
            if (k == "kind")
                continue;
            std::string v = raw; // names may hold any character: lines stay lines
            for (char &c : v)
                if ((unsigned char)c < 0x20 || c == 0x7f)
                    c = '?';
            out += ' ';
            if (k == "trigger" || k == "action")
                out += v;
            else if (k == "key")
                out += "/" + v;
            else if (k == "name")
                out += "name=" + v;
            else if (k == "size")
                out += "size " + v + " bytes";
            else if (k == "size_from") // params, decoded or length
                out += "(" + v + ")";
            else if (k == "page") // people count pages from 1
                out += "page " + std::to_string(std::stol(v) + 1);
            else if (v == "true")
                out += k;
            else
                out += k + " " + v;
        }
    }
    return out;
}

} // namespace cli
