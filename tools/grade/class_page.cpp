// Writing the class's page: the distributions as bars, the table that sorts, the heat maps as
// data URIs, and the similar pairs, sources side by side.
#include "grade/class_page.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <sstream>
#include <string_view>

#include "grade/grade_report.h"
#include "grade/ladder.h"
#include "report/svg.h"
#include "report/untrusted.h"

namespace amulet {

namespace {

// The rungs of the verdict ladder, as the README's table of points names them.
constexpr std::array<const char*, 6> kRungRanges = {"up to 7",   "8 to 14",     "15 to 50",
                                                    "51 to 499", "500 to 9999", "10000 and above"};

// The status chart draws its bars in this order. writeDistributions turns a grade's status into
// its position here, so a status left out of the array would give position 9, one past the end,
// and the at() there would throw std::out_of_range.
constexpr std::array<Status, 9> kStatuses = {Status::Graded,     Status::Altered,  Status::DoesNotCompile,
                                             Status::Crashed,    Status::Stopped,  Status::RanOut,
                                             Status::Miscounted, Status::OwnTrial, Status::NotJudged};

// Has to agree with the rules .m0 to .m7 in kStyle: the ninth stretch, index 8, takes .m0 again,
// and a larger value here would produce classes that have no colour.
constexpr std::size_t kColours = 8;     // marks of matching stretches, used in turn
constexpr int kContextLines = 4;        // shown around the stretches of a pair
// Has to stay outside 0 to kColours - 1, the range of real marks.
constexpr std::size_t kUnmarked = 1000; // no stretch on the line

// Goes into the page's style element as it stands. The class names are shared with the functions
// below that write the markup, except .enlarged, which only kScript creates. In a raw string the
// backslashes of \25B2 and \25BC reach the browser as CSS escapes.
constexpr const char* kStyle = R"(
body { font: 15px/1.4 system-ui, sans-serif; margin: 1.5em; color: #1d1d1f; background: #fff; }
h1 { font-size: 1.5em; margin: 0 0 .5em; }
h2 { font-size: 1.2em; margin: 1.5em 0 .5em; }
.summary { display: flex; flex-wrap: wrap; gap: 2em; }
table.bars td { padding: 1px 6px; }
table.bars td.count { text-align: right; }
.bar { background: #5b6abf; height: .9em; min-width: 1px; }
table.grades { border-collapse: collapse; width: 100%; }
table.grades th, table.grades td { border-bottom: 1px solid #ddd; padding: 4px 8px; vertical-align: top;
  text-align: left; }
table.grades td.number { text-align: right; font-variant-numeric: tabular-nums; }
table.grades th button { font: inherit; font-weight: bold; border: 0; background: none; padding: 0;
  cursor: pointer; }
th[aria-sort=ascending] button::after { content: " \25B2"; }
th[aria-sort=descending] button::after { content: " \25BC"; }
.details { margin: 0; padding-left: 1.2em; font-size: .9em; }
.status-graded { color: #176c2e; }
.status-other { color: #a11; }
img.map { width: 120px; height: auto; cursor: zoom-in; display: block; }
.enlarged { position: fixed; inset: 0; background: rgba(0, 0, 0, .6); display: flex; align-items: center;
  justify-content: center; cursor: zoom-out; z-index: 10; }
.enlarged img { width: min(90vw, 90vh, 800px); height: auto; background: #fff; padding: 8px; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 2px 1em; margin: 0 0 1em; }
dl.facts dt { font-weight: bold; } dl.facts dd { margin: 0; }
details.pair { border: 1px solid #ccc; border-radius: 4px; margin: .4em 0; padding: .3em .6em; }
details.pair summary { cursor: pointer; }
.score { display: inline-block; min-width: 2.5em; font-weight: bold; }
.sides { display: flex; gap: 1em; margin-top: .5em; }
.side { flex: 1; min-width: 0; }
.side h3 { font-size: 1em; margin: .2em 0; }
.side pre { margin: 0; overflow-x: auto; font-size: 12px; line-height: 1.35; background: #f7f7f7;
  padding: .4em; }
.ln { display: inline-block; width: 3.5em; color: #888; user-select: none; }
.m0 { background: #ffe08a; } .m1 { background: #a8e6a1; } .m2 { background: #9fd3ff; }
.m3 { background: #f7b2d9; } .m4 { background: #ffc59e; } .m5 { background: #c9b8ff; }
.m6 { background: #a3ede4; } .m7 { background: #e3e3a0; }
)";

// Sorts on the data- attributes that writeGrades sets, not on the visible text. An empty number
// counts as Infinity, so such rows come last when ascending and first when descending. The
// data-graded test returns before the direction is reversed, which keeps graded rows on top either
// way. Ties fall back to data-index, so equal rows keep the page's original order in both
// directions. Numbers are compared, not subtracted, because Infinity minus Infinity is NaN.
constexpr const char* kScript = R"(
(function () {
  'use strict';
  function number(text) {
    var n = parseFloat(text);
    return isNaN(n) ? Infinity : n;
  }
  var tables = document.querySelectorAll('table.grades');
  Array.prototype.forEach.call(tables, function (table) {
    var heads = table.tHead.rows[0].cells;
    Array.prototype.forEach.call(heads, function (th, column) {
      var button = th.querySelector('button');
      if (!button) {
        return;
      }
      button.addEventListener('click', function () {
        var ascending = th.getAttribute('aria-sort') !== 'ascending';
        Array.prototype.forEach.call(heads, function (h) { h.removeAttribute('aria-sort'); });
        th.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
        var numeric = th.getAttribute('data-type') === 'number';
        var body = table.tBodies[0];
        var rows = Array.prototype.slice.call(body.rows);
        var gradedFirst = th.getAttribute('data-graded-first') === 'yes';
        rows.sort(function (a, b) {
          if (gradedFirst && a.getAttribute('data-graded') !== b.getAttribute('data-graded')) {
            return a.getAttribute('data-graded') === 'yes' ? -1 : 1;
          }
          var x = a.cells[column].getAttribute('data-value');
          var y = b.cells[column].getAttribute('data-value');
          var order = numeric ? (number(x) < number(y) ? -1 : number(x) > number(y) ? 1 : 0)
                              : x.localeCompare(y);
          if (!ascending) {
            order = -order;
          }
          return order !== 0 ? order : number(a.getAttribute('data-index')) - number(b.getAttribute('data-index'));
        });
        rows.forEach(function (row) { body.appendChild(row); });
      });
    });
  });
  Array.prototype.forEach.call(document.querySelectorAll('img.map'), function (map) {
    map.addEventListener('click', function () {
      var overlay = document.createElement('div');
      overlay.className = 'enlarged';
      overlay.title = 'click to close';
      var big = document.createElement('img');
      big.src = map.src;
      big.alt = map.alt;
      overlay.appendChild(big);
      overlay.addEventListener('click', function () { overlay.remove(); });
      document.body.appendChild(overlay);
    });
  });
}());
)";

// Encodes the bytes for a data URI, three at a time into four digits of six bits each. The single
// byte "A" (0x41) becomes the group 0x410000, whose first two digits are both 16, giving "QQ==".
std::string base64(const std::string& bytes)
{
    // A digit's position is its six-bit value, so the order is part of the encoding.
    static constexpr std::string_view kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The exact final length, rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Only the last group can hold fewer than three bytes.
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // Without the cast to unsigned char, a byte of 0x80 or more would be sign-extended
            // where char is signed, and would overwrite the bytes already in the group. Missing
            // bytes enter as zeros so that the shifts below still line up.
            group = (group << 8U) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0U);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // n bytes need n + 1 digits, and the rest is padding: 3 bytes give no "=", 2 give one,
            // 1 gives two. The shift runs through 18, 12, 6 and 0.
            out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3FU] : '=';
        }
    }
    return out;
}

// A bar chart as a table: label, count, a bar as long as its share of the largest.
void writeBars(std::ostream& out, const char* caption,
               const std::vector<std::pair<std::string, std::size_t>>& rows)
{
    // Starts at 1, not 0, so that the division below holds when there are no rows or every count
    // is zero.
    std::size_t most = 1;
    for (const auto& row : rows) {
        most = std::max(most, row.second);
    }
    // The caption is written unescaped, unlike the labels, so a caller has to pass text that is
    // already valid HTML.
    out << "<table class=\"bars\"><caption>" << caption << "</caption>\n";
    for (const auto& [label, count] : rows) {
        // The largest count gets 240 pixels; with a largest of 10, a count of 3 gets 3 * 240 / 10
        // = 72. Multiplying first matters, since 3 / 10 alone would be 0 in integers. A count of
        // zero still shows as a sliver through the min-width in kStyle.
        out << "<tr><td>" << xmlEscaped(label) << "</td><td class=\"count\">" << count
            << R"(</td><td><div class="bar" style="width:)" << count * 240 / most
            << "px\"></div></td></tr>\n";
    }
    out << "</table>\n";
}

// The worst cases of the graded submissions by rung, and each status with its count: a worst case
// taken over only some of the cells is no worst case of the search, and each submission is counted
// once in each chart.
void writeDistributions(std::ostream& out, const std::vector<Grade>& grades)
{
    std::vector<std::pair<std::string, std::size_t>> worst;
    worst.reserve(kRungRanges.size());
    // Every rung gets a row before any grade is counted, so rungs without submissions still show,
    // and a row's position equals the rung's index.
    for (const char* range : kRungRanges) {
        worst.emplace_back(range, 0);
    }
    std::vector<std::pair<std::string, std::size_t>> statuses;
    statuses.reserve(kStatuses.size());
    for (const Status status : kStatuses) {
        statuses.emplace_back(statusName(status), 0);
    }
    std::size_t graded = 0;
    for (const Grade& grade : grades) {
        const auto* const at = std::find(kStatuses.begin(), kStatuses.end(), grade.status);
        ++statuses.at(static_cast<std::size_t>(at - kStatuses.begin())).second;
        if (grade.status == Status::Graded) {
            ++graded;
            // An index beyond the last label is counted in the last bar instead of making at()
            // throw.
            ++worst.at(std::min(static_cast<std::size_t>(rungFor(grade.worst).index), kRungRanges.size() - 1))
                  .second;
        }
    }
    out << "<div class=\"summary\">\n";
    // The joined string is a temporary that lives until the whole call has ended, so the pointer
    // from c_str() stays valid while writeBars uses it.
    writeBars(out,
              ("Worst case over all 10,000 cells, of the " + std::to_string(graded) +
               " graded submissions (the others have none)")
                  .c_str(),
              worst);
    writeBars(out, ("Status, of all " + std::to_string(grades.size()) + " submissions").c_str(), statuses);
    out << "</div>\n";
}

// A cell whose data-value the table sorts by.
std::string cell(const std::string& value, const std::string& shown, const char* cssClass = nullptr)
{
    std::string text = "<td";
    if (cssClass != nullptr) {
        text.append(" class=\"").append(cssClass).append("\"");
    }
    // Only value is escaped here. The shown text goes in as markup, so the caller has to escape
    // whatever comes from a submission, as writeGrades does with the name.
    return text + " data-value=\"" + xmlEscaped(value) + "\">" + shown + "</td>";
}

// Writes one row for each grade, in the order of page.grades. A grade and its heat map belong
// together by index alone, so both lists have to keep the same order.
void writeGrades(std::ostream& out, const ClassPage& page)
{
    // The script uses a heading's position to pick the cell in each row, so the headings and the
    // cells below have to stay in the same order. Details and Map have no button, which makes the
    // script pass over them; their cells carry no data-value to sort by.
    out << "<table class=\"grades\"><thead><tr>"
           "<th data-type=\"text\"><button type=\"button\">Submission</button></th>"
           "<th data-type=\"text\"><button type=\"button\">Status</button></th>"
           "<th data-type=\"number\" data-graded-first=\"yes\"><button type=\"button\">Worst</button></th>"
           "<th data-type=\"number\" data-graded-first=\"yes\"><button type=\"button\">Mean</button></th>"
           "<th data-type=\"number\" title=\"the cells that Worst and Mean are over\"><button "
           "type=\"button\">Cells</button></th>"
           "<th data-type=\"number\"><button type=\"button\">Points</button></th>"
           "<th>Details</th><th>Map</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < page.grades.size(); ++i) {
        const Grade& grade = page.grades[i];
        const std::string name = xmlEscaped(shown(grade.name));
        const std::string status = statusName(grade.status);
        // The keys of Worst and Mean are left empty when no cell was found, and that of Cells when
        // nothing was measured, so the script treats them as missing numbers rather than as zero,
        // which would rank as the best worst case.
        out << R"(<tr class="submission" data-index=")" << i << R"(" data-graded=")"
            << (grade.status == Status::Graded ? "yes" : "no") << R"(">)" << cell(shown(grade.name), name)
            << cell(status, xmlEscaped(status),
                    grade.status == Status::Graded ? "status-graded" : "status-other")
            << cell(grade.anyFound ? std::to_string(grade.worst) : "", worstText(grade), "number")
            << cell(grade.anyFound ? meanText(grade) : "", meanText(grade), "number")
            << cell(grade.measured ? coveredText(grade) : "", coveredText(grade), "number")
            << cell(std::to_string(grade.points), std::to_string(grade.points), "number") << "<td>";
        std::vector<std::string> details = allShown(grade.details);
        const std::vector<std::string> notes = rowNotes(grade);
        details.insert(details.end(), notes.begin(), notes.end());
        if (!details.empty()) {
            out << "<ul class=\"details\">";
            for (const std::string& line : details) {
                out << "<li>" << xmlEscaped(line) << "</li>";
            }
            out << "</ul>";
        }
        out << "</td><td>";
        // heatMaps may be shorter than grades; rows past its end get an empty map cell. Mixing an
        // element with a new string makes the result a temporary copy, which the reference keeps
        // alive until the end of this pass of the loop.
        const std::string& map = i < page.heatMaps.size() ? page.heatMaps[i] : std::string();
        if (!map.empty()) {
            // In base64 the picture's own quotes and angle brackets cannot end the attribute. The
            // name was escaped above and must not be escaped twice.
            out << R"(<img class="map" alt="the questions at each cell for )" << name
                << R"(" title="click to enlarge" src="data:image/svg+xml;base64,)" << base64(map) << R"(">)";
        }
        out << "</td></tr>\n";
    }
    out << "</tbody></table>\n";
}

// The lines of a text, the first at index 0.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A newline at the end of the text adds no empty last line, and an empty text gives no lines.
    // A '\r' before the newline stays in the line; writeSide removes it.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// One side of a pair: the lines around its stretches, each stretch marked in its colour.
void writeSide(std::ostream& out, const SimilarityInput& source, const SimilarPair& pair, bool first)
{
    const std::vector<std::string> lines = linesOf(source.text);
    // Indexed by line number, which starts at 1, hence the extra entry; entry 0 is not used.
    std::vector<std::size_t> mark(lines.size() + 1, kUnmarked);
    // low and high start at the opposite ends, so that the first stretch replaces both through min
    // and max.
    int low = static_cast<int>(lines.size());
    int high = 1;
    for (std::size_t s = 0; s < pair.stretches.size(); ++s) {
        const Stretch& stretch = pair.stretches[s];
        const int from = first ? stretch.firstLine : stretch.otherFirstLine;
        const int to = first ? stretch.lastLine : stretch.otherLastLine;
        // Line numbers outside the text are skipped, since they would index past mark.
        for (int line = std::max(from, 1); line <= to && line <= static_cast<int>(lines.size()); ++line) {
            std::size_t& m = mark[static_cast<std::size_t>(line)];
            // Where stretches overlap, the earlier one keeps the line. The colour comes from the
            // stretch's index in the pair, which is the same for both sides, so matching code gets
            // matching colours.
            m = m == kUnmarked ? s % kColours : m;
        }
        low = std::min(low, from);
        high = std::max(high, to);
    }
    low = std::max(1, low - kContextLines);
    high = std::min(static_cast<int>(lines.size()), high + kContextLines);
    out << "<div class=\"side\"><h3>" << xmlEscaped(shown(source.name)) << "</h3><pre>";
    // For an empty source high is 0 and low is 1, so the loop does not run and lines is not
    // indexed.
    for (int line = low; line <= high; ++line) {
        const auto at = static_cast<std::size_t>(line);
        std::string text = lines[at - 1];
        if (!text.empty() && text.back() == '\r') {
            text.pop_back(); // a CRLF line end, as Windows editors write it
        }
        // Escaping comes last, so that it covers whatever shown returns.
        const std::string code = xmlEscaped(shown(text, Lines::Many));
        out << "<span class=\"ln\">" << line << "</span>";
        if (mark[at] == kUnmarked) {
            out << code << "\n";
        } else {
            out << "<mark class=\"m" << mark[at] << "\">" << code << "</mark>\n";
        }
    }
    out << "</pre></div>";
}

// Writes the pairs in the order they are given. The text on the page promises the most alike
// first, so similarPairs has to arrive sorted that way.
void writePairs(std::ostream& out, const ClassPage& page)
{
    out << "<h2 id=\"similar\">Similar code</h2>\n";
    if (page.similarPairs.empty()) {
        out << "<p>No two submissions' own code is alike (a score of " << kListedScore << " or more).</p>\n";
        return;
    }
    out << "<p>Pairs of submissions whose own code (the body of findAmulet and what was added above it) is "
           "alike, most alike first. The score is the share of the smaller one's fingerprints that the other "
           "holds too; open a pair to see both, each matching stretch marked in the same colour on both "
           "sides.</p>\n";
    for (const SimilarPair& pair : page.similarPairs) {
        // The pair's indices refer to page.sources, not to page.grades; one out of range throws
        // std::out_of_range.
        const SimilarityInput& a = page.sources.at(pair.first);
        const SimilarityInput& b = page.sources.at(pair.second);
        out << R"(<details class="pair"><summary><span class="score">)" << pair.score << "</span>"
            << xmlEscaped(shown(a.name)) << " and " << xmlEscaped(shown(b.name)) << ": "
            << pair.stretches.size() << (pair.stretches.size() == 1 ? " stretch" : " stretches")
            << "</summary><div class=\"sides\">";
        // The flag chooses which line numbers of each stretch apply, so true has to go with
        // pair.first and false with pair.second; swapped, the marks would fall on the wrong lines.
        writeSide(out, a, pair, true);
        writeSide(out, b, pair, false);
        out << "</div></details>\n";
    }
}

} // namespace

std::string currentDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the caller's own struct, where gmtime would return a static one shared by the
    // whole process.
    gmtime_r(&now, &utc);
    std::array<char, 32> text{};
    // strftime returns the length it wrote, which becomes the string's length. The text takes 20
    // characters of the 32; if a longer format did not fit, the length would be 0 and the string
    // empty.
    return {text.data(), std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M UTC", &utc)};
}

// Returns name and value pairs in the order the page shows them, as plain text: writeClassPage
// escapes both halves, so nothing here should hold markup.
std::vector<std::pair<std::string, std::string>> pageFacts(const GradeSettings& settings,
                                                           const std::string& date)
{
    std::ostringstream limits;
    limits << settings.cellSeconds << " s of processor time and " << settings.memoryMiB
           << " MiB for the search at each cell; " << settings.runSeconds << " s of processor time for a "
           << "submission's judge, " << settings.compileSeconds << " s for its compile; a search whose "
           << "questions vary is judged by " << settings.sweepsIfVarying
           << (settings.sweepsIfVarying == 1 ? " sweep" : " sweeps");
    return {{"Graded", date},
            {"Limits", limits.str()},
            {"Sandbox", confinementText(settings.sandbox)},
            {"--strict", settings.strict ? "on: a change outside findAmulet scores 0 (altered)"
                                         : "off: a change outside findAmulet is listed and costs nothing"}};
}

// Style, script and pictures are all written into the page itself, so the result is a single
// document that loads no other file.
void writeClassPage(std::ostream& out, const ClassPage& page)
{
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>amulet-grade: the class</title>\n<style>"
        << kStyle << "</style>\n</head>\n<body>\n<h1>The class: " << page.grades.size()
        << (page.grades.size() == 1 ? " submission" : " submissions") << "</h1>\n";
    if (!page.facts.empty()) {
        out << "<dl class=\"facts\">";
        for (const auto& [name, value] : page.facts) {
            out << "<dt>" << xmlEscaped(name) << "</dt><dd>" << xmlEscaped(value) << "</dd>";
        }
        out << "</dl>\n";
    }
    writeDistributions(out, page.grades);
    out << "<h2>Submissions</h2>\n<p>Worst and Mean are taken over the cells of the Cells column: all 10000 "
           "for a graded submission, and for any other the cells found before it went wrong. Sorted by "
           "Worst or Mean, the graded submissions come first. Click a column's name to sort by it, a map "
           "to enlarge it.</p>\n";
    writeGrades(out, page);
    writePairs(out, page);
    // The script looks up the tables and maps as soon as it runs, so it has to follow them in the
    // body; placed in the head, it would find none and attach no click handlers.
    out << "<script>" << kScript << "</script>\n</body>\n</html>\n";
}

} // namespace amulet
