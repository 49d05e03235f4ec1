// Similarity across a class: each submission's own code normalised, fingerprinted by winnowing
// k-grams, the fingerprints that any honest search would share dropped, and the pairs counted
// through an inverted index.
#include "grade/similarity.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "grade/grade_report.h"
#include "grade/submission.h"
#include "source/source.h"

namespace amulet {

namespace {

constexpr std::size_t kGram = 7;             // normalised tokens in a k-gram
constexpr std::size_t kWindow = 4;           // k-grams in a winnowing window
constexpr std::size_t kMinFingerprints = 12; // a smaller set counts as this many when scored
constexpr std::size_t kCommonFloor = 10;     // see commonLimit
constexpr std::size_t kCommonShare = 10;     // per cent of the class
constexpr std::size_t kMaxPlaces = 4;        // places of one fingerprint in a file, for stretches

// The lines that every search needs, in the shapes students write them: asking, counting,
// stopping, and telling the compass's answers apart by axis. Their fingerprints are nobody's own.
constexpr std::string_view kEverySearch = R"(
int count = guessCount;
while (true) {
    int code = compass(row, col, debug, false);
    count++;
    if (code == 8 || code == -1) { return count; }
    if (code == 8) { return count; }
    if (code == -1) { return count; }
}
int code = compass(rowLow, colLow, debug, false);
++guessCount;
if (code == 8) return guessCount;
if (code == -1) return guessCount;
return guessCount;
return count;
if (code == 0 || code == 1 || code == 7) {}
if (code == 3 || code == 4 || code == 5) {}
if (code == 1 || code == 2 || code == 3) {}
if (code == 5 || code == 6 || code == 7) {}
if (code == 2 || code == 6) {}
if (code == 0 || code == 4) {}
else if (code == 0 || code == 1 || code == 7) {}
else if (code == 3 || code == 4 || code == 5) {}
else if (code == 1 || code == 2 || code == 3) {}
else if (code == 5 || code == 6 || code == 7) {}
)";

using Hash = std::uint64_t;

// A normalised token: a symbol, or an identifier known by its identity within the file.
struct Normal {
    Hash symbol = 0;
    std::uint32_t identity = 0; // 0 for anything but an identifier
    int line = 0;
    std::size_t part = 0; // the declaration it belongs to: no k-gram spans two
};

constexpr Hash kFnvBasis = 1469598103934665603ULL;
constexpr Hash kFnvPrime = 1099511628211ULL;
constexpr Hash kIdentifier = 0x9e3779b97f4a7c15ULL; // plus how far back the same name was seen

Hash fnv(std::string_view text)
{
    Hash h = kFnvBasis;
    for (const char c : text) {
        h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
    }
    return h;
}

// splitmix64's finaliser: every bit of the input stirs every bit of the output.
Hash mixed(Hash h)
{
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

// What a word stands for after normalising: a kind, itself, or nothing ("" drops it).
std::string_view normalWord(std::string_view word, bool& isName)
{
    static const std::map<std::string_view, std::string_view> kWords = {
        {"int", "T"},
        {"long", "T"},
        {"short", "T"},
        {"unsigned", "T"},
        {"signed", "T"},
        {"auto", "T"},
        {"bool", "T"},
        {"char", "T"},
        {"double", "T"},
        {"float", "T"},
        {"void", "T"},
        {"size_t", "T"},
        {"while", "L"},
        {"for", "L"},
        {"do", "L"},
        {"true", "0"},
        {"false", "0"},
        {"nullptr", "0"},
        {"NULL", "0"},
        {"and", "&&"},
        {"or", "&&"},
        {"not", "!"},
        {"const", ""},
        {"constexpr", ""},
        {"static", ""},
        {"inline", ""},
        {"volatile", ""},
        {"register", ""},
        {"mutable", ""},
        {"typename", ""},
        {"explicit", ""},
        {"noexcept", ""},
        {"final", ""},
        {"override", ""},
        {"if", "if"},
        {"else", "else"},
        {"return", "return"},
        {"break", "break"},
        {"continue", "c"},
        {"switch", "sw"},
        {"case", "case"},
        {"default", "case"},
        {"goto", "goto"},
        {"struct", "class"},
        {"class", "class"},
        {"enum", "enum"},
        {"union", "class"},
        {"using", "using"},
        {"typedef", "using"},
        {"template", "tpl"},
        {"operator", "op"},
        {"new", "new"},
        {"delete", "new"},
        {"sizeof", "sizeof"},
        {"this", "this"},
        {"throw", "throw"},
        {"try", "try"},
        {"catch", "catch"},
        {"static_cast", "cast"},
        {"namespace", "ns"},
        {"public", ""},
        {"private", ""},
        {"protected", ""},
    };
    const auto found = kWords.find(word);
    isName = found == kWords.end();
    return isName ? word : found->second;
}

std::string_view normalPunct(std::string_view p)
{
    static const std::map<std::string_view, std::string_view> kPuncts = {
        {"{", ""},    {"}", ""},    {";", ""},    {"::", ""},    {"<", "<"},    {">", "<"},   {"<=", "<"},
        {">=", "<"},  {"==", "=="}, {"!=", "=="}, {"++", "++"},  {"--", "++"},  {"+=", "+="}, {"-=", "+="},
        {"*=", "+="}, {"/=", "+="}, {"%=", "+="}, {"<<=", "+="}, {">>=", "+="}, {"&=", "+="}, {"|=", "+="},
        {"^=", "+="}, {"+", "+"},   {"-", "+"},   {"*", "*"},    {"/", "*"},    {"%", "*"},   {"&&", "&&"},
        {"||", "&&"}, {".", "."},   {"->", "."},
    };
    const auto found = kPuncts.find(p);
    return found == kPuncts.end() ? p : found->second;
}

// Normalises the tokens [first, end) of a source onto out; identities from names, shared by all
// ranges of one file.
class Normaliser {
public:
    explicit Normaliser(const Source& source) : source_(source) {}

    void add(std::size_t first, std::size_t end)
    {
        ++part_;
        const std::vector<Token>& tokens = source_.tokens();
        const auto sp = [this, end](std::size_t i) {
            return i < end ? source_.spelling(i) : std::string_view();
        };
        for (std::size_t i = first; i < end; ++i) {
            const Token& token = tokens[i];
            const std::string_view s = sp(i);
            if (token.kind == TokenKind::Directive) {
                continue;
            }
            if (token.kind == TokenKind::Number || token.kind == TokenKind::Char) {
                push("0", token.line);
            } else if (token.kind == TokenKind::String) {
                push("\"", token.line);
            } else if (const std::size_t last = increment(i, first, end); last != kNoToken) {
                i = last;
            } else if (token.kind == TokenKind::Identifier) {
                i = word(i, end);
            } else if (s == "[" && sp(i + 1) == "[") { // an attribute
                while (i + 1 < end && !(sp(i) == "]" && sp(i + 1) == "]")) {
                    ++i;
                }
                ++i;
            } else {
                push(normalPunct(s), token.line);
            }
        }
    }

    std::vector<Normal> take() { return std::move(out_); }

private:
    // A step of one at i, written any of the ways students write it (++count, count++, count += 1,
    // count = count + 1, and the same downwards), normalised as count++: returns the last token it
    // used, or kNoToken when there is none at i.
    std::size_t increment(std::size_t i, std::size_t first, std::size_t end)
    {
        const auto sp = [this, end](std::size_t k) {
            return k < end ? source_.spelling(k) : std::string_view();
        };
        const auto isName = [this, end](std::size_t k) {
            return k < end && source_.tokens()[k].kind == TokenKind::Identifier;
        };
        const auto ends = [&sp](std::size_t k) { return sp(k) == ";" || sp(k) == ")"; };
        const int line = source_.tokens()[i].line;
        const std::string_view s = sp(i);
        if ((s == "++" || s == "--") && startsStatement(i, first) && isName(i + 1) && ends(i + 2)) {
            word(i + 1, end);
            push("++", line);
            return i + 1;
        }
        if ((s == "+=" || s == "-=") && sp(i + 1) == "1" && ends(i + 2)) {
            push("++", line);
            return i + 1;
        }
        if (isName(i) && sp(i + 1) == "=" && sp(i + 2) == s && (sp(i + 3) == "+" || sp(i + 3) == "-") &&
            sp(i + 4) == "1" && ends(i + 5)) {
            word(i, end);
            push("++", line);
            return i + 4;
        }
        return kNoToken;
    }

    [[nodiscard]] bool startsStatement(std::size_t i, std::size_t first) const
    {
        if (i == first) {
            return true;
        }
        const std::string_view before = source_.spelling(i - 1);
        return before == ";" || before == "{" || before == "}" || before == ")";
    }

    // The identifier or keyword at i; returns the last token it used.
    std::size_t word(std::size_t i, std::size_t end)
    {
        const std::string_view s = source_.spelling(i);
        const int line = source_.tokens()[i].line;
        if (i + 1 < end && source_.spelling(i + 1) == "::") {
            return i + 1; // a qualifier: std::min is min
        }
        bool isName = false;
        const std::string_view normal = normalWord(s, isName);
        if (isName) {
            const auto [at, added] = identities_.emplace(std::string(s), identities_.size() + 1);
            out_.push_back({0, static_cast<std::uint32_t>(at->second), line, part_});
            return i;
        }
        if (normal == "T" && !out_.empty() && out_.back().identity == 0 && out_.back().symbol == fnv("T")) {
            return i; // unsigned int, long long: one type
        }
        push(normal, line);
        if (normal == "L") { // while (true), for (;;) and while (1) alike: a loop with no condition
            const auto at = [this, end](std::size_t k) {
                return k < end ? source_.spelling(k) : std::string_view();
            };
            if (at(i + 1) == "(" && (at(i + 2) == "true" || at(i + 2) == "1") && at(i + 3) == ")") {
                return i + 3;
            }
            if (at(i + 1) == "(" && at(i + 2) == ";" && at(i + 3) == ";" && at(i + 4) == ")") {
                return i + 4;
            }
        }
        return i;
    }

    void push(std::string_view symbol, int line)
    {
        if (!symbol.empty()) {
            out_.push_back({fnv(symbol), 0, line, part_});
        }
    }

    const Source& source_;
    std::unordered_map<std::string, std::size_t> identities_;
    std::vector<Normal> out_;
    std::size_t part_ = 0;
};

// The hash of every k-gram of normal[begin, end): an identifier counts as how far back it was
// last seen in the gram.
std::vector<Hash> gramHashes(const std::vector<Normal>& normal, std::size_t begin, std::size_t end)
{
    if (end - begin < kGram) {
        return {};
    }
    constexpr auto kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> previous(end - begin, kNone);
    std::unordered_map<std::uint32_t, std::size_t> last;
    for (std::size_t i = begin; i < end; ++i) {
        if (normal[i].identity != 0) {
            const auto [at, added] = last.emplace(normal[i].identity, i);
            if (!added) {
                previous[i - begin] = at->second;
                at->second = i;
            }
        }
    }
    std::vector<Hash> hashes(end - begin - kGram + 1);
    for (std::size_t s = begin; s < begin + hashes.size(); ++s) {
        Hash h = kFnvBasis;
        for (std::size_t i = s; i < s + kGram; ++i) {
            Hash symbol = normal[i].symbol;
            if (normal[i].identity != 0) {
                const std::size_t seen = previous[i - begin];
                symbol = kIdentifier + (seen != kNone && seen >= s ? i - seen : 0);
            }
            h = (h ^ symbol) * kFnvPrime;
        }
        hashes[s - begin] = mixed(h);
    }
    return hashes;
}

struct Fingerprint {
    Hash hash = 0;
    std::size_t place = 0; // the first normalised token of its k-gram
};

// Winnowing: the smallest hash of every window of kWindow consecutive k-grams (the rightmost of
// equals), each chosen place once.
std::vector<Fingerprint> winnowed(const std::vector<Hash>& hashes)
{
    std::vector<Fingerprint> chosen;
    if (hashes.empty()) {
        return chosen;
    }
    const std::size_t windows = hashes.size() >= kWindow ? hashes.size() - kWindow + 1 : 1;
    const std::size_t width = std::min(kWindow, hashes.size());
    for (std::size_t w = 0; w < windows; ++w) {
        std::size_t best = w;
        for (std::size_t i = w; i < w + width; ++i) {
            best = hashes[i] <= hashes[best] ? i : best;
        }
        if (chosen.empty() || chosen.back().place != best) {
            chosen.push_back({hashes[best], best});
        }
    }
    return chosen;
}

// The fingerprints of every part of a normalised text, winnowed part by part.
std::vector<Fingerprint> fingerprintsOf(const std::vector<Normal>& normal)
{
    std::vector<Fingerprint> all;
    for (std::size_t begin = 0, end = 0; begin < normal.size(); begin = end) {
        end = begin;
        while (end < normal.size() && normal[end].part == normal[begin].part) {
            ++end;
        }
        for (Fingerprint f : winnowed(gramHashes(normal, begin, end))) {
            f.place += begin;
            all.push_back(f);
        }
    }
    return all;
}

// A submission as compared: its normalised own code and its fingerprints, those that count.
struct Print {
    std::vector<Normal> normal;
    std::vector<Fingerprint> fingerprints; // kept ones, in order of place
    std::vector<Hash> distinct;            // their hashes, sorted, each once
};

// The spellings of tokens [first, end), joined by spaces.
std::string spelled(const Source& source, std::size_t first, std::size_t end)
{
    std::string all;
    for (std::size_t i = first; i < end; ++i) {
        all.append(source.spelling(i)).append(" ");
    }
    return all;
}

// The student's own code of a submission, normalised: findAmulet's body, and every top-level
// declaration that the pristine bench does not hold as it is.
std::vector<Normal> ownCode(const std::string& text, const std::set<std::string>& benchDeclarations)
{
    try {
        const Source source("submission", text);
        Normaliser normaliser(source);
        for (const Declaration& d : declarations(source)) {
            if (d.kind == DeclarationKind::Directive) {
                continue;
            }
            if (d.kind == DeclarationKind::Function && d.name == "findAmulet") {
                normaliser.add(d.bodyOpen + 1, d.bodyClose);
            } else if (benchDeclarations.count(spelled(source, d.first, d.end)) == 0) {
                normaliser.add(d.first, d.end);
            }
        }
        return normaliser.take();
    } catch (const SourceError&) {
        return {};
    }
}

// Adds every k-gram hash of the whole source to hashes.
void addEveryGram(const Source& source, std::unordered_set<Hash>& hashes)
{
    Normaliser normaliser(source);
    normaliser.add(0, source.tokens().size());
    const std::vector<Normal> normal = normaliser.take();
    for (const Hash h : gramHashes(normal, 0, normal.size())) {
        hashes.insert(h);
    }
}

// Every k-gram hash of the bench and of the lines every search needs.
std::unordered_set<Hash> nobodysOwn(const Source& pristine)
{
    std::unordered_set<Hash> hashes;
    for (const Source& source : {pristine, Source("every search", std::string(kEverySearch))}) {
        addEveryGram(source, hashes);
    }
    return hashes;
}

std::vector<Print> printsOf(const std::vector<SimilarityInput>& submissions, const std::string& pristineText,
                            const std::vector<SimilarityInput>& common)
{
    std::vector<Print> prints(submissions.size());
    std::set<std::string> benchDeclarations;
    std::unordered_set<Hash> excluded;
    try {
        const Source pristine("bench", pristineText);
        for (const Declaration& d : declarations(pristine)) {
            benchDeclarations.insert(spelled(pristine, d.first, d.end));
        }
        excluded = nobodysOwn(pristine);
    } catch (const SourceError&) {
        // A bench that cannot be read excludes nothing but what every search needs.
        excluded = nobodysOwn(Source("bench", ""));
    }
    for (const SimilarityInput& base : common) {
        try {
            addEveryGram(Source(base.name, base.text), excluded);
        } catch (const SourceError&) {
            // commonCodeProblems() told the instructor; what cannot be read excludes nothing.
        }
    }
    std::unordered_map<Hash, std::size_t> holders;
    for (std::size_t f = 0; f < submissions.size(); ++f) {
        Print& print = prints[f];
        print.normal = ownCode(submissions[f].text, benchDeclarations);
        for (const Fingerprint& fingerprint : fingerprintsOf(print.normal)) {
            if (excluded.count(fingerprint.hash) == 0) {
                print.fingerprints.push_back(fingerprint);
                print.distinct.push_back(fingerprint.hash);
            }
        }
        std::sort(print.distinct.begin(), print.distinct.end());
        print.distinct.erase(std::unique(print.distinct.begin(), print.distinct.end()), print.distinct.end());
        for (const Hash h : print.distinct) {
            ++holders[h];
        }
    }
    const std::size_t limit = commonLimit(submissions.size());
    for (Print& print : prints) {
        const auto isCommon = [&holders, limit](Hash h) { return holders[h] > limit; };
        print.distinct.erase(std::remove_if(print.distinct.begin(), print.distinct.end(), isCommon),
                             print.distinct.end());
        print.fingerprints.erase(
            std::remove_if(print.fingerprints.begin(), print.fingerprints.end(),
                           [&isCommon](const Fingerprint& f) { return isCommon(f.hash); }),
            print.fingerprints.end());
    }
    return prints;
}

// The places of each shared hash in a file, at most kMaxPlaces of each.
std::unordered_map<Hash, std::vector<std::size_t>> placesOf(const Print& print,
                                                            const std::vector<Hash>& shared)
{
    std::unordered_map<Hash, std::vector<std::size_t>> places;
    for (const Hash h : shared) {
        places[h];
    }
    for (const Fingerprint& f : print.fingerprints) {
        const auto at = places.find(f.hash);
        if (at != places.end() && at->second.size() < kMaxPlaces) {
            at->second.push_back(f.place);
        }
    }
    return places;
}

// A run of matches, places of one k-gram in each of two files, that go on together in both.
struct Chain {
    std::size_t firstA = 0;
    std::size_t lastA = 0;
    std::size_t firstB = 0;
    std::size_t lastB = 0;
    std::size_t matches = 0;
};

// Each match, in order of its place in the first file, runs on the chain it continues most nearly
// on the same diagonal, or starts one.
std::vector<Chain> chained(const std::vector<std::pair<std::size_t, std::size_t>>& matches)
{
    constexpr std::size_t kGap = 2 * kWindow + kGram;
    std::vector<Chain> chains;
    for (const auto& [pa, pb] : matches) {
        Chain* best = nullptr;
        std::size_t bestSkew = kGap + 1;
        for (Chain& c : chains) {
            if (pa <= c.lastA || pa - c.lastA > kGap || pb <= c.lastB || pb - c.lastB > kGap) {
                continue;
            }
            const std::size_t da = pa - c.lastA;
            const std::size_t db = pb - c.lastB;
            const std::size_t skew = da > db ? da - db : db - da;
            if (skew < bestSkew) {
                best = &c;
                bestSkew = skew;
            }
        }
        if (best == nullptr) {
            chains.push_back({pa, pa, pb, pb, 1});
        } else {
            best->lastA = pa;
            best->lastB = pb;
            ++best->matches;
        }
    }
    return chains;
}

// The longest chains first, each kept only where neither file's code is told for already; in the
// order of the first file.
std::vector<Chain> apart(std::vector<Chain> chains)
{
    std::stable_sort(chains.begin(), chains.end(),
                     [](const Chain& x, const Chain& y) { return x.matches > y.matches; });
    const auto disjoint = [](std::size_t first, std::size_t last, std::size_t otherFirst,
                             std::size_t otherLast) {
        return last + kGram <= otherFirst || otherLast + kGram <= first;
    };
    std::vector<Chain> kept;
    for (const Chain& c : chains) {
        if (std::all_of(kept.begin(), kept.end(), [&c, &disjoint](const Chain& k) {
                return disjoint(c.firstA, c.lastA, k.firstA, k.lastA) &&
                       disjoint(c.firstB, c.lastB, k.firstB, k.lastB);
            })) {
            kept.push_back(c);
        }
    }
    std::sort(kept.begin(), kept.end(), [](const Chain& x, const Chain& y) { return x.firstA < y.firstA; });
    return kept;
}

// The stretches two files share: their common fingerprints' places chained where they run on
// together in both, as line ranges.
std::vector<Stretch> stretchesOf(const Print& a, const Print& b)
{
    std::vector<Hash> shared;
    std::set_intersection(a.distinct.begin(), a.distinct.end(), b.distinct.begin(), b.distinct.end(),
                          std::back_inserter(shared));
    const auto inA = placesOf(a, shared);
    const auto inB = placesOf(b, shared);
    std::vector<std::pair<std::size_t, std::size_t>> matches;
    for (const Hash h : shared) {
        for (const std::size_t pa : inA.at(h)) {
            for (const std::size_t pb : inB.at(h)) {
                matches.emplace_back(pa, pb);
            }
        }
    }
    std::sort(matches.begin(), matches.end());
    std::vector<Stretch> stretches;
    for (const Chain& c : apart(chained(matches))) {
        const Stretch s{a.normal[c.firstA].line, a.normal[c.lastA + kGram - 1].line, b.normal[c.firstB].line,
                        b.normal[c.lastB + kGram - 1].line};
        // Stretches that run on from one another in both files are one.
        Stretch* last = stretches.empty() ? nullptr : &stretches.back();
        if (last != nullptr && s.firstLine <= last->lastLine + 1 &&
            s.otherFirstLine >= last->otherFirstLine && s.otherFirstLine <= last->otherLastLine + 1) {
            last->lastLine = std::max(last->lastLine, s.lastLine);
            last->otherLastLine = std::max(last->otherLastLine, s.otherLastLine);
        } else {
            stretches.push_back(s);
        }
    }
    return stretches;
}

std::string range(int first, int last)
{
    return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

} // namespace

std::vector<SimilarityInput> readSubmissions(const std::vector<std::string>& paths)
{
    std::vector<SimilarityInput> inputs;
    for (const Submission& submission : locateSubmissions(paths)) {
        std::string text;
        std::string problem;
        if (submission.file.empty() || !readSource(submission.file, text, problem)) {
            text.clear();
        }
        inputs.push_back({submission.name, std::move(text)});
    }
    return inputs;
}

std::size_t commonLimit(std::size_t classSize)
{
    return std::max(kCommonFloor, classSize * kCommonShare / 100);
}

std::vector<std::string> commonCodeProblems(const std::vector<SimilarityInput>& common)
{
    std::vector<std::string> problems;
    for (const SimilarityInput& base : common) {
        try {
            const Source source(base.name, base.text);
            if (source.tokens().empty()) {
                problems.push_back(base.name + " holds no code");
            }
        } catch (const SourceError& error) {
            problems.push_back(base.name + " cannot be read as C++: " + error.what());
        }
    }
    return problems;
}

std::vector<SimilarPair> similarPairs(const std::vector<SimilarityInput>& submissions,
                                      const std::string& pristine, int minimumScore,
                                      const std::vector<SimilarityInput>& common)
{
    const std::vector<Print> prints = printsOf(submissions, pristine, common);
    std::unordered_map<Hash, std::vector<std::size_t>> index;
    for (std::size_t f = 0; f < prints.size(); ++f) {
        for (const Hash h : prints[f].distinct) {
            index[h].push_back(f);
        }
    }
    std::unordered_map<std::uint64_t, std::size_t> sharedBy; // a * size + b, a < b
    const std::uint64_t size = submissions.size();
    for (const auto& [hash, files] : index) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            for (std::size_t j = i + 1; j < files.size(); ++j) {
                ++sharedBy[files[i] * size + files[j]];
            }
        }
    }
    std::vector<SimilarPair> pairs;
    for (const auto& [key, shared] : sharedBy) {
        auto a = static_cast<std::size_t>(key / size);
        auto b = static_cast<std::size_t>(key % size);
        const std::size_t smaller = std::min(prints[a].distinct.size(), prints[b].distinct.size());
        const int score = static_cast<int>(100 * shared / std::max(smaller, kMinFingerprints));
        if (score < minimumScore) {
            continue;
        }
        if (submissions[b].name < submissions[a].name) {
            std::swap(a, b);
        }
        pairs.push_back({a, b, score, stretchesOf(prints[a], prints[b])});
    }
    std::sort(pairs.begin(), pairs.end(), [&submissions](const SimilarPair& x, const SimilarPair& y) {
        if (x.score != y.score) {
            return x.score > y.score;
        }
        const auto& xa = submissions[x.first].name;
        const auto& ya = submissions[y.first].name;
        if (xa != ya) {
            return xa < ya;
        }
        return submissions[x.second].name < submissions[y.second].name;
    });
    return pairs;
}

std::string lineRanges(const SimilarPair& pair, bool first)
{
    std::string all;
    for (const Stretch& s : pair.stretches) {
        all += (all.empty() ? "" : " ") +
               (first ? range(s.firstLine, s.lastLine) : range(s.otherFirstLine, s.otherLastLine));
    }
    return all;
}

void writeSimilarCsv(std::ostream& out, const std::vector<SimilarityInput>& submissions,
                     const std::vector<SimilarPair>& pairs)
{
    out << "first,second,score,first lines,second lines\n";
    for (const SimilarPair& pair : pairs) {
        out << csvField(submissions[pair.first].name) << ',' << csvField(submissions[pair.second].name) << ','
            << pair.score << ',' << lineRanges(pair, true) << ',' << lineRanges(pair, false) << '\n';
    }
}

} // namespace amulet
