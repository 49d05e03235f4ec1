// The class on one page for the instructor: self-contained HTML (inline CSS and script, pictures
// as data URIs) with the distributions of worst cases and statuses, a row a submission that
// sorts by any column, each with a small heat map, and the pairs of submissions whose code is
// alike, each opening into the two sources side by side with the matching stretches marked.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "grade/grade.h"
#include "grade/similarity.h"

namespace amulet {

struct ClassPage {
    // What the head of the page says of the grading, a name and a value each: the date, the limits,
    // the sandbox, --strict (pageFacts).
    std::vector<std::pair<std::string, std::string>> facts;
    std::vector<Grade> grades;
    std::vector<std::string> heatMaps;     // an SVG picture a grade, "" when it has none
    std::vector<SimilarityInput> sources;  // what the pairs' indices name; may be empty with no pairs
    std::vector<SimilarPair> similarPairs; // most alike first
};

void writeClassPage(std::ostream& out, const ClassPage& page);

// The facts of a grading with these settings, on this date ("2027-01-01 19:40 UTC").
std::vector<std::pair<std::string, std::string>> pageFacts(const GradeSettings& settings,
                                                           const std::string& date);

// Now, as the page's head gives the date: "2027-01-01 19:40 UTC".
std::string currentDate();

} // namespace amulet
