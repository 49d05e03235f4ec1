// The class's page: written from hand-made grades, it shows every submission, escapes what a
// submission brought, needs nothing from outside, and opens similar pairs side by side; in
// headless Chromium it loads without an error and sorts on a click.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser.h"
#include "grade/class_page.h"
#include "hostile_text.h"
#include "process.h"
#include "report/svg.h"
#include "report/untrusted.h"

namespace {

using amulet::ClassPage;
using amulet::Grade;
using amulet::Status;

Grade graded(const std::string& name, int worst)
{
    Grade grade;
    grade.name = name;
    grade.status = Status::Graded;
    grade.measured = true;
    grade.anyFound = true;
    grade.worst = worst;
    grade.mean = worst - 1.5;
    grade.cellsFound = 10000;
    grade.cellsCovered = 10000;
    grade.points = worst <= 7 ? 100 : 85;
    return grade;
}

// A search that hung: its worst case and mean are over the few cells found before it was given up.
Grade stopped(const std::string& name, int worst, int cells)
{
    Grade grade = graded(name, worst);
    grade.status = Status::Stopped;
    grade.cellsFound = grade.cellsCovered = cells;
    grade.points = 0;
    return grade;
}

Grade notCompiled(const std::string& name, const std::string& detail)
{
    Grade grade;
    grade.name = name;
    grade.status = Status::DoesNotCompile;
    grade.details = {detail};
    return grade;
}

// A sweep that found every cell in 1 to 7 questions.
amulet::SweepResult sweep()
{
    amulet::SweepResult result;
    for (int row = 0; row < amulet::kGridSize; ++row) {
        for (int col = 0; col < amulet::kGridSize; ++col) {
            amulet::CellResult cell;
            cell.cell = {row, col};
            cell.outcome = amulet::Outcome::Found;
            cell.questions = 1 + (row * 3 + col) % 7;
            cell.reported = cell.questions;
            cell.returned = true;
            result.cells.push_back(cell);
        }
    }
    return result;
}

std::string pageOf(const ClassPage& page)
{
    std::ostringstream out;
    amulet::writeClassPage(out, page);
    return out.str();
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Two submissions whose lines 2-3 and 5 match lines 1-2 and 4 of the other.
ClassPage pairedPage()
{
    ClassPage page;
    page.grades = {graded("ann", 7), graded("bob", 7)};
    page.sources = {{"ann", "a\nb\nc\nd\ne\n"}, {"bob", "B\nC\nx\nE\n"}};
    page.similarPairs = {{0, 1, 90, {{2, 3, 1, 2}, {5, 5, 4, 4}}}};
    return page;
}

TEST(ClassPage, ShowsARowForEverySubmission)
{
    ClassPage page;
    page.grades = {graded("ann", 7), graded("bob", 12), notCompiled("cy", "main.cpp:3: error")};
    const std::string html = pageOf(page);
    EXPECT_EQ(occurrences(html, "<tr class=\"submission\""), 3U);
    for (const char* name : {">ann<", ">bob<", ">cy<", ">main.cpp:3: error<"}) {
        EXPECT_TRUE(contains(html, name)) << name;
    }
}

// Only a graded row's worst case is over every cell: a stopped row's 7 over 45 cells is no "up to 7",
// and a row that does not compile has no worst case at all; both are counted by their status.
TEST(ClassPage, CountsTheGradedByWorstCaseAndTheOthersByStatus)
{
    ClassPage page;
    page.grades = {graded("ann", 7),       graded("bob", 12),      graded("cy", 13),
                   notCompiled("dee", ""), stopped("hank", 7, 45), stopped("heidi", 6, 9)};
    const std::string html = pageOf(page);
    EXPECT_TRUE(contains(html, "<td>up to 7</td><td class=\"count\">1</td>")) << html;
    EXPECT_TRUE(contains(html, "<td>8 to 14</td><td class=\"count\">2</td>"));
    EXPECT_FALSE(contains(html, "not graded")) << "each status is counted once, in the chart of statuses";
    EXPECT_FALSE(contains(html, "no cell found"));
    EXPECT_TRUE(contains(html, "<td>graded</td><td class=\"count\">3</td>"));
    EXPECT_TRUE(contains(html, "<td>stopped</td><td class=\"count\">2</td>"));
    EXPECT_TRUE(contains(html, "<td>does not compile</td><td class=\"count\">1</td>"));
    // Each chart says what it covers.
    EXPECT_TRUE(contains(html, "<caption>Worst case over all 10,000 cells, of the 3 graded submissions"));
    EXPECT_TRUE(contains(html, "<caption>Status, of all 6 submissions</caption>"));
    // Each row says over how many cells its figures were taken.
    EXPECT_TRUE(contains(html, R"(<td class="number" data-value="45">45</td>)")) << html;
    EXPECT_TRUE(contains(html, R"(<td class="number" data-value="10000">10000</td>)")) << html;
}

class ClassPageHostile : public testing::TestWithParam<hostile::Text> {};

// A hostile name, detail and source reach the page shown safe, never as they came.
TEST_P(ClassPageHostile, NameDetailsAndSourceAreShownSafe)
{
    ClassPage page = pairedPage();
    page.grades[0].name = GetParam().text;
    page.grades[0].details = {"crashed at 1 cell: an uncaught exception: " + GetParam().text};
    page.sources[0].name = GetParam().text;
    page.sources[0].text = "a\n" + GetParam().text + "\nc\nd\ne\n";
    page.similarPairs = {{0, 1, 90, {{1, 3, 1, 2}}}};
    page.heatMaps = {amulet::heatMapSvg(sweep(), GetParam().text), ""};
    const std::string html = pageOf(page);
    const std::string safe = amulet::xmlEscaped(amulet::shown(GetParam().text));
    EXPECT_GE(occurrences(html, safe), 5U) << html; // the row, its map, details, the pair, its side
    EXPECT_FALSE(hostile::holdsRawBytes(html)) << html;
    EXPECT_FALSE(hostile::holdsRawBytes(page.heatMaps[0]));
}

INSTANTIATE_TEST_SUITE_P(Texts, ClassPageHostile, testing::ValuesIn(hostile::texts()),
                         [](const testing::TestParamInfo<hostile::Text>& test) {
                             return std::string(test.param.name);
                         });

TEST(ClassPage, EscapesWhatComesFromASubmission)
{
    ClassPage page = pairedPage();
    page.grades[0].name = "<img src=x onerror=alert(1)>";
    page.grades[1].details = {"</li><script>alert(2)</script>"};
    page.sources[0].name = page.grades[0].name;
    page.sources[1].text = "B\n</pre><script>alert(3)</script>\n";
    const std::string html = pageOf(page);
    EXPECT_FALSE(contains(html, "<img src=x")) << html;
    EXPECT_FALSE(contains(html, "<script>alert")) << html;
    EXPECT_TRUE(contains(html, "&lt;img src=x onerror=alert(1)&gt;"));
    EXPECT_TRUE(contains(html, "&lt;/li&gt;&lt;script&gt;alert(2)"));
    EXPECT_TRUE(contains(html, "&lt;/pre&gt;&lt;script&gt;alert(3)"));
}

TEST(ClassPage, NeedsNothingFromOutside)
{
    ClassPage page = pairedPage();
    page.heatMaps = {amulet::heatMapSvg(sweep(), "ann"), ""};
    const std::string html = pageOf(page);
    EXPECT_FALSE(contains(html, "<link"));
    EXPECT_EQ(occurrences(html, " src=\""), occurrences(html, " src=\"data:"));
    EXPECT_EQ(occurrences(html, "<img class=\"map\""), 1U);
    // The SVG's own namespace is its only URL, inside the data URI.
    EXPECT_FALSE(contains(html, "http://"));
    EXPECT_FALSE(contains(html, "https://"));
}

TEST(ClassPage, PairOpensIntoBothSourcesWithEachStretchInOneColour)
{
    const std::string html = pageOf(pairedPage());
    ASSERT_EQ(occurrences(html, "<details class=\"pair\">"), 1U);
    EXPECT_TRUE(contains(html, "<span class=\"score\">90</span>ann and bob: 2 stretches"));
    // ann's lines 2 and 3 and bob's 1 and 2 in the first colour; ann's 5 and bob's 4 in the second.
    EXPECT_EQ(occurrences(html, "<mark class=\"m0\">"), 4U);
    EXPECT_EQ(occurrences(html, "<mark class=\"m1\">"), 2U);
    EXPECT_TRUE(contains(html, "<span class=\"ln\">2</span><mark class=\"m0\">b</mark>"));
    EXPECT_TRUE(contains(html, "<span class=\"ln\">1</span><mark class=\"m0\">B</mark>"));
    EXPECT_TRUE(contains(html, "<span class=\"ln\">4</span><mark class=\"m1\">E</mark>"));
    EXPECT_TRUE(contains(html, "<span class=\"ln\">3</span>x\n"));
}

TEST(ClassPage, SaysSoWhenNoPairIsAlike)
{
    ClassPage page;
    page.grades = {graded("ann", 7)};
    EXPECT_TRUE(contains(pageOf(page), "No two submissions"));
}

// Records errors before the page's own script runs.
constexpr const char* kWatch = R"(<script>
window.testErrors = [];
window.addEventListener('error', function (e) { window.testErrors.push(String(e.message)); });
console.error = function () { window.testErrors.push(Array.prototype.join.call(arguments, ' ')); };
</script>
)";

// After the page's script: counts the rows, sorts by worst case both ways, and writes what it saw.
constexpr const char* kDrive = R"(<script>
(function () {
  function order() {
    return Array.prototype.map.call(document.querySelectorAll('tr.submission'), function (row) {
      return row.cells[0].getAttribute('data-value');
    }).join(' ');
  }
  var seen = {rows: document.querySelectorAll('tr.submission').length, maps: 0};
  var worst = document.querySelectorAll('table.grades th')[2].querySelector('button');
  worst.click();
  seen.ascending = order();
  worst.click();
  seen.descending = order();
  Array.prototype.forEach.call(document.querySelectorAll('img.map'), function (map) {
    seen.maps += map.complete && map.naturalWidth > 0 ? 1 : 0;
  });
  seen.head = document.querySelector('dl.facts').textContent;
  var table = document.querySelector('table.grades');
  seen.tableBefore = table.getBoundingClientRect().width;
  document.querySelector('img.map').click();
  var big = document.querySelector('.enlarged img');
  seen.enlarged = big ? big.getBoundingClientRect().width : 0;
  seen.tableAfter = table.getBoundingClientRect().width;
  document.querySelector('.enlarged').click();
  seen.closed = document.querySelector('.enlarged') === null;
  seen.errors = window.testErrors;
  var out = document.createElement('pre');
  out.id = 'test-result';
  out.textContent = JSON.stringify(seen);
  document.body.appendChild(out);
}());
</script>
)";

TEST(ClassPageInChromium, LoadsWithoutAnErrorShowsEveryRowAndSortsOnAClick)
{
    if (chromiumOnPath().empty()) {
        GTEST_SKIP()
            << "chromium is not on PATH: install Debian's chromium package to test the page in a browser";
    }
    ClassPage page;
    // eve crashed where a seventh question is needed, fay was stopped: a worst case over some cells
    // only, which sorts below every graded one.
    page.grades = {graded("ann", 9),  graded("bob", 7),        notCompiled("cy", "no"),
                   graded("dee", 12), stopped("eve", 6, 3969), stopped("fay", 7, 234)};
    page.heatMaps = {amulet::heatMapSvg(sweep(), "ann"), "", "", amulet::heatMapSvg(sweep(), "dee"), "", ""};
    amulet::GradeSettings settings;
    settings.strict = true;
    page.facts = amulet::pageFacts(settings, "2027-01-01 12:00 UTC");
    std::string html = pageOf(page);
    html.insert(html.find("<head>") + 6, kWatch);
    html.insert(html.rfind("</body>"), kDrive);
    const ScratchDir dir;
    const std::string file = dir.file("page.html", html);
    const Outcome outcome =
        headless(dir, {"--enable-logging=stderr", "--v=0", "--virtual-time-budget=5000", "--dump-dom"}, file);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_FALSE(contains(outcome.err, "Uncaught")) << outcome.err;
    const std::string open = "<pre id=\"test-result\">";
    const std::size_t at = outcome.out.find(open);
    ASSERT_NE(at, std::string::npos) << outcome.out.substr(0, 2000) << outcome.err;
    const std::size_t begin = at + open.size();
    const nlohmann::json seen =
        nlohmann::json::parse(outcome.out.substr(begin, outcome.out.find("</pre>", begin) - begin));
    EXPECT_EQ(seen.at("errors"), nlohmann::json::array());
    EXPECT_EQ(seen.at("rows"), 6);
    EXPECT_EQ(seen.at("maps"), 2);
    // The graded rows first, either way; among the others no worst case counts as the most of all.
    EXPECT_EQ(seen.at("ascending"), "bob ann dee eve fay cy");
    EXPECT_EQ(seen.at("descending"), "dee ann bob cy fay eve");
    // The head says when, within what limits, how confined and how strictly.
    const std::string head = seen.at("head").get<std::string>();
    for (const char* fact : {"2027-01-01 12:00 UTC", "0.25 s of processor time", "512 MiB", "--strict",
                             "on: a change outside findAmulet scores 0"}) {
        EXPECT_TRUE(contains(head, fact)) << fact << " in " << head;
    }
    // A map opens over the page, large enough to read, and the table keeps its width.
    EXPECT_GE(seen.at("enlarged").get<double>(), 400) << seen.dump();
    EXPECT_EQ(seen.at("tableBefore"), seen.at("tableAfter")) << seen.dump();
    EXPECT_EQ(seen.at("closed"), true) << seen.dump();
}

} // namespace
