// Fuzz target: any bytes read as a pass log and made into the report page,
// as corvane-report does. Whatever the log holds, the page is well formed:
// every '<' opens a tag the writer knows, every tag is closed in order,
// every '&' begins a reference, no control byte but the line end, the
// inline style and script hold no '<', no number is nan or inf, and every
// line of a graph runs forward in time inside its plot.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "log/log_reader.h"
#include "report/report_data.h"
#include "report/report_page.h"

namespace {

log_reader reader;
log_row row;
std::string page;

[[noreturn]] void finding(const char *what, size_t at)
{
    size_t from = at > 60 ? at - 60 : 0;
    (void)fprintf(stderr, "corvane report fuzz: %s at byte %zu of the page: ...%s...\n", what, at,
                  page.substr(from, 120).c_str());
    abort();
}

bool is_name_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Elements without an end tag.
bool is_void(const std::string &name) { return name == "meta" || name == "br"; }

// A reference from `at` (the '&'): "&amp;", "&#176;" and the like.
size_t reference_end(size_t at)
{
    size_t p = at + 1;
    if (p < page.size() && page[p] == '#') {
        ++p;
        size_t digits = p;
        while (p < page.size() && page[p] >= '0' && page[p] <= '9')
            ++p;
        if (p == digits)
            finding("a '&#' without digits", at);
    } else {
        size_t letters = p;
        while (p < page.size() && page[p] >= 'a' && page[p] <= 'z')
            ++p;
        if (p == letters)
            finding("a raw '&'", at);
    }
    if (p >= page.size() || page[p] != ';')
        finding("a reference without its ';'", at);
    return p + 1;
}

// Inside a tag from `at` (the '<'); returns where it ends, past the '>'.
size_t check_tag(size_t at, std::vector<std::string> *open)
{
    size_t p = at + 1;
    if (page.compare(at, 15, "<!DOCTYPE html>") == 0)
        return at + 15;
    const bool closing = p < page.size() && page[p] == '/';
    if (closing)
        ++p;
    size_t name_at = p;
    while (p < page.size() && is_name_byte(page[p]))
        ++p;
    if (p == name_at)
        finding("a '<' that opens no tag", at);
    std::string name = page.substr(name_at, p - name_at);
    if (closing) {
        if (p >= page.size() || page[p] != '>')
            finding("an end tag with more in it", at);
        if (open->empty() || open->back() != name)
            finding("an end tag that closes another element", at);
        open->pop_back();
        return p + 1;
    }
    // Attributes: name="value" with no '<', '>' or '"' in the value.
    for (;;) {
        if (p >= page.size())
            finding("a tag that does not end", at);
        if (page[p] == '>') {
            if (!is_void(name))
                open->push_back(name);
            return p + 1;
        }
        if (page.compare(p, 2, "/>") == 0)
            return p + 2;
        if (page[p] != ' ')
            finding("no space before an attribute", p);
        ++p;
        size_t attribute = p;
        while (p < page.size() && (is_name_byte(page[p]) || page[p] == '-' || (page[p] >= 'A' && page[p] <= 'Z')))
            ++p;
        if (p == attribute)
            finding("an attribute without a name", p);
        if (page.compare(p, 2, "=\"") != 0) {
            if (page.compare(attribute, p - attribute, "hidden") == 0)
                continue;
            finding("an attribute without a quoted value", p);
        }
        p += 2;
        size_t value = p;
        while (p < page.size() && page[p] != '"') {
            if (page[p] == '<' || page[p] == '>')
                finding("a '<' or '>' in an attribute", p);
            if (page[p] == '&')
                p = reference_end(p) - 1;
            ++p;
        }
        if (p >= page.size())
            finding("an attribute value that does not end", value);
        std::string text = page.substr(value, p - value);
        if (text.find("nan") != std::string::npos || text.find("inf") != std::string::npos)
            finding("nan or inf in an attribute", value);
        ++p;
    }
}

// The text of a style or a script up to its end tag: no '<' in it, so no
// text of the log can close it early.
size_t check_raw_text(size_t at, const char *end_tag)
{
    size_t end = page.find(end_tag, at);
    if (end == std::string::npos)
        finding("a style or script that does not end", at);
    size_t lt = page.find('<', at);
    if (lt < end)
        finding("a '<' inside a style or script", lt);
    return end;
}

// A number of a polyline's points.
double number_at(const char **p)
{
    char *end = nullptr;
    double value = strtod(*p, &end);
    if (end == *p)
        return NAN;
    *p = end;
    return value;
}

// Each line of each graph: every point in the plot, x never decreasing.
void check_lines()
{
    const std::string graph = "<svg class=\"graph\"";
    const std::string start = "<polyline class=\"line\" points=\"";
    const double slack = 0.02;
    for (size_t svg = page.find(graph); svg != std::string::npos; svg = page.find(graph, svg + 1)) {
        const size_t svg_end = page.find("</svg>", svg);
        for (size_t at = page.find(start, svg); at < svg_end; at = page.find(start, at + 1)) {
            const size_t from = at + start.size();
            std::string points = page.substr(from, page.find('"', from) - from);
            const char *p = points.c_str();
            double last_x = -1;
            int count = 0;
            for (;;) {
                double x = number_at(&p);
                if (std::isnan(x))
                    break;
                if (*p != ',')
                    finding("a point without its ','", at);
                ++p;
                double y = number_at(&p);
                if (std::isnan(y))
                    finding("a point without its y", at);
                ++count;
                if (x < PLOT_LEFT - slack || x > PLOT_RIGHT + slack || y < PLOT_TOP - slack || y > PLOT_BOTTOM + slack)
                    finding("a point outside its plot", at);
                if (x < last_x - slack)
                    finding("a line that goes back in time", at);
                last_x = x;
            }
            if (count < 2)
                finding("a polyline of fewer than two points", at);
        }
    }
}

void check_page()
{
    std::vector<std::string> open;
    size_t p = 0;
    while (p < page.size()) {
        unsigned char c = static_cast<unsigned char>(page[p]);
        if (c == '<') {
            p = check_tag(p, &open);
            if (!open.empty() && (open.back() == "style" || open.back() == "script"))
                p = check_raw_text(p, open.back() == "style" ? "</style>" : "</script>");
        } else if (c == '&') {
            p = reference_end(p);
        } else if (c == '>') {
            finding("a raw '>' in text", p);
        } else if ((c < 0x20 && c != '\n') || c == 0x7F) {
            finding("a control byte", p);
        } else {
            ++p;
        }
    }
    if (!open.empty())
        finding("an element left open", page.size());
    if (page.compare(0, 15, "<!DOCTYPE html>") != 0)
        finding("no doctype", 0);
    // The readout's numbers are numbers.
    size_t data = page.find("var corvane_readings");
    if (data != std::string::npos) {
        std::string numbers = page.substr(data, page.find("};", data) - data);
        if (numbers.find("nan") != std::string::npos || numbers.find("inf") != std::string::npos)
            finding("nan or inf in the readout's data", data);
    }
    check_lines();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    log_reader_open_memory(&reader, data, size);
    report_begin();
    log_result result;
    while ((result = log_read_row(&reader, &row)) == LOG_ROW)
        report_add_row(row);
    if (result == LOG_ERROR)
        return 0;  // corvane-report writes no page for a malformed log
    FILE *file = tmpfile();
    if (file == nullptr)
        return 0;
    if (!write_report_page(file, "fuzz <&> \"log\".csv", reader.warning, "0.0.0"))
        finding("the page could not be written", 0);
    page.clear();
    rewind(file);
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        page.append(chunk, n);
    fclose(file);
    check_page();
    return 0;
}
