// Reading a sweep's JSON back value by value, through nlohmann's SAX interface, so that the
// grader takes the judge's ten thousand cells in without a document of them in memory. A member
// that the sweep does not hold (the summary, which is worked out again) is passed over.
#include <algorithm>
#include <array>
#include <climits>
#include <csignal>
#include <string>
#include <vector>

#include "report/report.h"
#include "report/result_json.h"

namespace amulet {

namespace {

// The outcomes that outcomeOf can recognise. One that is missing from this list could be written
// but would be refused as unknown on reading.
constexpr std::array<Outcome, 5> kOutcomes = {Outcome::Found, Outcome::NotFound, Outcome::Crashed,
                                              Outcome::Stopped, Outcome::Untried};

// The inverse of signalName, found by trying each number below NSIG. A name that fits none gives
// 0, which a CellResult holds when no signal ended the trial.
int signalNumber(const std::string& name)
{
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signalName(signal) == name) {
            return signal;
        }
    }
    return 0;
}

// Throws from nlohmann's own family, so that a caller catches bad syntax and a wrong shape alike
// as nlohmann::json::exception. As it never returns, a switch case can end with it and needs no
// break.
[[noreturn]] void refuse(const std::string& why)
{
    throw nlohmann::json::other_error::create(501, why, nullptr);
}

// One value as the parser gives it.
struct Scalar {
    // Tells which field below to read. The others hold filler, so the getters (integer, seconds,
    // flag, text) check it first.
    enum class Kind { Null, Boolean, Integer, Float, String } kind = Kind::Null;
    bool boolean = false;
    long long integer = 0;
    double real = 0;
    // Borrowed from the parser for the length of one callback; text moves the characters out of
    // it.
    std::string* string = nullptr;
};

// What a container is in the sweep.
enum class Context {
    Root,
    Cells,
    Cell,
    LastQuestion,
    Wrong,
    WrongAsked,
    Recounts,
    Recount,
    RecountCell,
    SweepWorsts,
    RefusedCalls,
    RefusedCall,
    // Whatever opens inside an ignored container is ignored too, so a whole subtree is passed over
    // at any depth.
    Ignored
};

// A state machine driven by the parser's callbacks. open works out from the parent's context and
// the last key what a new container is and pushes it on path_; scalar stores a value by the
// context on top; close checks that nothing required is missing and hands a finished cell or
// recount to the sweep. Errors are thrown, so the callbacks return true, which tells the parser to
// go on.
class SweepReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // Keeps a reference and appends to the sweep, which must therefore outlive the reader and
    // start out empty.
    explicit SweepReader(SweepResult& sweep) : sweep_(sweep) {}

    // A null is a default Scalar. No getter accepts its kind, so a null is refused for a member
    // that the sweep holds and ignored for an unknown one.
    bool null() override { return scalar({}); }
    bool boolean(bool value) override { return scalar({Scalar::Kind::Boolean, value, 0, 0, nullptr}); }
    bool number_integer(number_integer_t value) override
    {
        return scalar({Scalar::Kind::Integer, false, value, 0, nullptr});
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        // The parser sends non-negative whole numbers here. One above LLONG_MAX is marked Float,
        // so integer refuses it, while seconds can still use the double.
        return scalar({value > LLONG_MAX ? Scalar::Kind::Float : Scalar::Kind::Integer, false,
                       static_cast<long long>(value), static_cast<double>(value), nullptr});
    }
    bool number_float(number_float_t value, const string_t& /*text*/) override
    {
        return scalar({Scalar::Kind::Float, false, 0, value, nullptr});
    }
    bool string(string_t& value) override { return scalar({Scalar::Kind::String, false, 0, 0, &value}); }
    // JSON text has no binary values, but the interface demands the callback.
    bool binary(binary_t& /*value*/) override { return scalar({}); }
    bool key(string_t& name) override
    {
        // Takes the name without a copy and leaves the old buffer to the parser. The key stays set
        // inside arrays and after a nested object closes, so only the contexts of objects may rely
        // on it.
        key_.swap(name);
        return true;
    }
    bool start_object(std::size_t /*elements*/) override { return open(false); }
    bool start_array(std::size_t /*elements*/) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::json::exception& error) override
    {
        // Returning false would only stop the parse; throwing carries the message out to the
        // caller. The object thrown has the static type of the parameter, so it is to be caught as
        // nlohmann::json::exception.
        throw error;
    }

    // Whether the document held a sweep.
    [[nodiscard]] bool complete() const { return done_; }

private:
    // One open container. The elements counted are those directly inside it, scalars and
    // containers alike; the contents of a nested container count in its own level.
    struct Level {
        Context context;
        std::size_t elements = 0;
        unsigned seen = 0; // the required members met, a bit each
    };

    // The required members of each object, a bit each in the order named.
    static constexpr std::array<const char*, 2> kRootNeeds = {"timeLimitSeconds", "cells"};
    // "row" is bit 0 and "refused" bit 4, so a complete cell has seen == 31. writeCellResult
    // always writes these five; a member that it may leave out must not be listed here.
    static constexpr std::array<const char*, 5> kCellNeeds = {"row", "col", "outcome", "questions",
                                                              "refused"};
    static constexpr std::array<const char*, 4> kWrongNeeds = {"question", "asked", "answer", "expected"};
    static constexpr std::array<const char*, 3> kRecountNeeds = {"cell", "inSweep", "alone"};
    static constexpr std::array<const char*, 3> kRefusedCallNeeds = {"kind", "call", "times"};

    // Notes a required member met, when the name is one.
    template <std::size_t N>
    void meet(const std::array<const char*, N>& needs)
    {
        // Works on the innermost open object, so it must run before a new level is pushed. For a
        // refused call, "times" is at index 2 and sets the value 4. A repeated member sets the
        // same bit again.
        for (std::size_t i = 0; i < N; ++i) {
            if (key_ == needs[i]) {
                path_.back().seen |= 1U << i;
            }
        }
    }

    // Refuses an object that lacks a required member.
    template <std::size_t N>
    static void check(const Level& level, const std::array<const char*, N>& needs, const char* what)
    {
        // A cell with seen == 15 lacks bit 4 and is refused as: a cell has no "refused".
        for (std::size_t i = 0; i < N; ++i) {
            if ((level.seen & (1U << i)) == 0) {
                refuse(std::string(what) + " has no \"" + needs[i] + "\"");
            }
        }
    }

    // Refuses a container that is not the kind the sweep holds there; its context.
    static Context expect(bool array, bool wantArray, Context context, const std::string& what)
    {
        // The message names what was wanted, not what came: an object under "cells" gives "cells"
        // is an array.
        if (array != wantArray) {
            refuse(what + (wantArray ? " is an array" : " is an object"));
        }
        return context;
    }

    // In an object of numbers and one cell: the cell's context, for the member named `cell` alone.
    Context onlyCell(const char* cell, Context context, bool array, const std::string& what) const
    {
        // Any other container is refused here, even under an unknown name, though an unknown
        // scalar in the same object is passed over.
        if (key_ != cell) {
            refuse(what + " is a number");
        }
        return expect(array, true, context, what);
    }

    // The context of a container that opens where the reader stands, under the current key.
    Context contextHere(bool array)
    {
        // More than a lookup: it also notes required members and starts a fresh cell, recount or
        // refused call. It must run just once for each container, while path_ still ends with the
        // parent.
        if (path_.empty()) {
            return expect(array, false, Context::Root, "a sweep");
        }
        const std::string name = "\"" + key_ + "\"";
        switch (path_.back().context) {
        case Context::Root:
            meet(kRootNeeds);
            if (key_ == "cells") {
                return expect(array, true, Context::Cells, name);
            }
            if (key_ == "recounts") {
                return expect(array, true, Context::Recounts, name);
            }
            if (key_ == "sweepWorsts") {
                return expect(array, true, Context::SweepWorsts, name);
            }
            // These two are known to be numbers, so a container under their names is an error and
            // not something to ignore.
            if (key_ == "timeLimitSeconds" || key_ == "replayedAlone") {
                refuse(name + " is a number");
            }
            return Context::Ignored; // the summary
        case Context::Cells:
            // Starts from defaults, since members may be absent: without this, an assertion or a
            // wrong answer would carry over from the cell before, and cell_ was moved from when
            // that one closed.
            cell_ = CellResult{};
            return expect(array, false, Context::Cell, "a cell");
        case Context::Cell:
            meet(kCellNeeds);
            if (key_ == "lastQuestion") {
                // The file has no flag for this; that the member is there is what says the search
                // asked a question.
                cell_.asked = true;
                return expect(array, true, Context::LastQuestion, name);
            }
            if (key_ == "wrongAnswer") {
                cell_.wrong = true;
                return expect(array, false, Context::Wrong, name);
            }
            if (key_ == "refusedCalls") {
                return expect(array, true, Context::RefusedCalls, name);
            }
            cellMember({}); // a member that the sweep holds is no container: refused as a null would be
            return Context::Ignored;
        case Context::Wrong:
            meet(kWrongNeeds);
            return onlyCell("asked", Context::WrongAsked, array, name + " of a wrong answer");
        case Context::Recounts:
            recount_ = Recount{};
            return expect(array, false, Context::Recount, "a recount");
        case Context::Recount:
            meet(kRecountNeeds);
            return onlyCell("cell", Context::RecountCell, array, name + " of a recount");
        case Context::RefusedCalls:
            // The entry is made at the opening brace and filled in place through back(), unlike a
            // cell or a recount, which joins the sweep when it closes.
            cell_.refusedCalls.emplace_back();
            return expect(array, false, Context::RefusedCall, "a refused call");
        case Context::RefusedCall:
            refuse(name + " of a refused call is not a container");
        case Context::LastQuestion:
        case Context::WrongAsked:
        case Context::RecountCell:
            refuse("a cell is two numbers");
        case Context::SweepWorsts:
            refuse("a sweep's worst case is a number");
        case Context::Ignored:
            break;
        }
        return Context::Ignored;
    }

    // Called for each opening brace or bracket.
    bool open(bool array)
    {
        if (done_) {
            refuse("more than one sweep");
        }
        // Before the push, because contextHere reads the parent's level. The new container then
        // counts as one element of that parent, and its own level starts with no elements and no
        // members seen.
        const Context context = contextHere(array);
        if (!path_.empty()) {
            ++path_.back().elements;
        }
        path_.push_back({context});
        return true;
    }

    // Members may come in any order, so only at the closing bracket can the reader tell that
    // something is missing.
    bool close()
    {
        // A copy, as pop_back destroys the original.
        const Level level = path_.back();
        path_.pop_back();
        switch (level.context) {
        case Context::Root:
            check(level, kRootNeeds, "a sweep");
            done_ = true;
            break;
        case Context::Cell:
            check(level, kCellNeeds, "a cell");
            // Moved, to spare copying the cell's strings and its list of refused calls; cell_ must
            // not be read again until contextHere resets it.
            sweep_.cells.push_back(std::move(cell_));
            break;
        case Context::Wrong:
            check(level, kWrongNeeds, "a wrong answer");
            break;
        case Context::Recount:
            check(level, kRecountNeeds, "a recount");
            sweep_.recounts.push_back(recount_);
            break;
        case Context::RefusedCall:
            check(level, kRefusedCallNeeds, "a refused call");
            break;
        case Context::LastQuestion:
        case Context::WrongAsked:
        case Context::RecountCell:
            // Catches pairs that are too short: [12] ends with one element. A third number was
            // already refused by pairMember.
            if (level.elements != 2) {
                refuse("a cell is two numbers");
            }
            break;
        // Arrays may have any length, even none, so an empty "cells" is accepted; nothing here
        // checks for ten thousand.
        case Context::Cells:
        case Context::Recounts:
        case Context::SweepWorsts:
        case Context::RefusedCalls:
        case Context::Ignored:
            break;
        }
        return true;
    }

    // The range is checked before the cast, so no value is silently cut: with a 32-bit int,
    // 2147483648 is refused. So is 3.0, which the parser gives as a Float.
    static int integer(const Scalar& value, const std::string& name)
    {
        if (value.kind != Scalar::Kind::Integer || value.integer < INT_MIN || value.integer > INT_MAX) {
            refuse("\"" + name + "\" is not a whole number");
        }
        return static_cast<int>(value.integer);
    }

    // Takes whole numbers too, since a limit of two seconds may stand in the text as 2 as well as
    // 2.0.
    static double seconds(const Scalar& value, const std::string& name)
    {
        if (value.kind != Scalar::Kind::Float && value.kind != Scalar::Kind::Integer) {
            refuse("\"" + name + "\" is not a number");
        }
        return value.kind == Scalar::Kind::Float ? value.real : static_cast<double>(value.integer);
    }

    // Only true and false will do; 0 and 1 are refused.
    static bool flag(const Scalar& value, const std::string& name)
    {
        if (value.kind != Scalar::Kind::Boolean) {
            refuse("\"" + name + "\" is not true or false");
        }
        return value.boolean;
    }

    // Moves the string out of the parser's buffer, so it may be called once for each value.
    static std::string text(const Scalar& value, const std::string& name)
    {
        if (value.kind != Scalar::Kind::String) {
            refuse("\"" + name + "\" is not a string");
        }
        return std::move(*value.string);
    }

    // A member of a refused call.
    void refusedCallMember(const Scalar& value)
    {
        meet(kRefusedCallNeeds);
        // There is always a last entry here: contextHere added it when this object opened. Unknown
        // names match no branch and are passed over.
        RefusedCall& call = cell_.refusedCalls.back();
        if (key_ == "kind") {
            call.kind = text(value, key_);
        } else if (key_ == "call") {
            call.call = text(value, key_);
        } else if (key_ == "times") {
            call.times = integer(value, key_);
        }
    }

    // The outcome named, or the reader refuses it.
    static Outcome outcomeOf(const std::string& outcome)
    {
        // Compares with outcomeName, the function that the writer uses, so the words on both sides
        // can't drift apart.
        const auto* named = std::find_if(kOutcomes.begin(), kOutcomes.end(),
                                         [&outcome](Outcome o) { return outcome == outcomeName(o); });
        if (named == kOutcomes.end()) {
            refuse("unknown outcome " + outcome);
        }
        return *named;
    }

    // The limit named, or the reader refuses it.
    static LimitMet limitOf(const std::string& limit)
    {
        const std::optional<LimitMet> met = limitNamed(limit);
        if (!met) {
            refuse("unknown limit " + limit);
        }
        // A limit is present by now, since refuse does not return; the fallback is never used.
        return met.value_or(LimitMet::Cpu);
    }

    // A member of a cell.
    void cellMember(const Scalar& value)
    {
        // Matches key_ against the members of a cell. A name that fits no branch is ignored, so a
        // file with additional members can still be read; a known name with the wrong kind of
        // value throws.
        CellResult& r = cell_;
        if (key_ == "row") {
            r.cell.row = integer(value, key_);
        } else if (key_ == "col") {
            r.cell.col = integer(value, key_);
        } else if (key_ == "outcome") {
            r.outcome = outcomeOf(text(value, key_));
        } else if (key_ == "questions") {
            r.questions = integer(value, key_);
        } else if (key_ == "refused") {
            r.refused = integer(value, key_);
        } else if (key_ == "foundAt") {
            r.foundAt = integer(value, key_);
        } else if (key_ == "reported") {
            // The writer gives "reported" only when the search returned, so its presence restores
            // that flag, even for a value of 0.
            r.returned = true;
            r.reported = integer(value, key_);
        } else if (key_ == "ownTrial") {
            r.ownTrial = flag(value, key_);
        } else if (key_ == "signal") {
            // The number is this system's, looked up by name; a name unknown here becomes 0.
            r.signal = signalNumber(text(value, key_));
        } else if (key_ == "exitStatus") {
            r.exitStatus = integer(value, key_);
        } else if (key_ == "exception") {
            r.exception = text(value, key_);
        } else if (key_ == "assertion") {
            r.assertion = text(value, key_);
        } else if (key_ == "assertLine") {
            r.assertLine = integer(value, key_);
        } else if (key_ == "outOfMemoryMiB") {
            r.outOfMemoryMiB = integer(value, key_);
        } else if (key_ == "forbiddenCall") {
            r.forbiddenCall = text(value, key_);
        } else if (key_ == "refusal") {
            r.refusal = text(value, key_);
        } else if (key_ == "refusedCall") {
            r.refusedCall = text(value, key_);
        } else if (key_ == "brokeChannel") {
            r.brokeChannel = flag(value, key_);
        } else if (key_ == "limit") {
            r.limitMet = limitOf(text(value, key_));
        } else if (key_ == "waited") {
            // Rounded to the millisecond by the writer, so it need not equal the waiting first
            // measured.
            r.waited = seconds(value, key_);
        } else if (key_ == "lastQuestion" || key_ == "wrongAnswer" || key_ == "refusedCalls") {
            // These three belong in containers, which contextHere handles; reaching this branch
            // means that a plain value stood in their place.
            refuse("\"" + key_ + "\" is not a scalar");
        }
    }

    // One of a cell's two numbers.
    static void pairMember(Cell& cell, std::size_t index, const Scalar& value)
    {
        // Refused at the third number, before it could overwrite the column.
        if (index >= 2) {
            refuse("a cell is two numbers");
        }
        (index == 0 ? cell.row : cell.col) = integer(value, index == 0 ? "row" : "col");
    }

    // Every plain value comes through here, whatever its type; the context decides which type is
    // wanted.
    bool scalar(const Scalar& value)
    {
        // With no container open the whole document is a bare value, such as 5 or null.
        if (path_.empty() || done_) {
            refuse("a sweep is an object");
        }
        Level& level = path_.back();
        // The place of this value in its container, counted from 0: in [12, 7], 12 gets index 0
        // and goes to the row, 7 gets index 1 and goes to the column. The count left behind is
        // what close compares with 2.
        const std::size_t index = level.elements++;
        switch (level.context) {
        case Context::Root:
            meet(kRootNeeds);
            if (key_ == "timeLimitSeconds") {
                sweep_.timeLimitSeconds = seconds(value, key_);
            } else if (key_ == "replayedAlone") {
                sweep_.replayedAlone = integer(value, key_);
            } else if (key_ == "cells" || key_ == "recounts" || key_ == "sweepWorsts") {
                // Only these names are refused as plain values. Under any other unknown name, a
                // number or a null is passed over.
                refuse("\"" + key_ + "\" is an array");
            }
            break;
        case Context::Cells:
            refuse("a cell is an object");
        case Context::Cell:
            meet(kCellNeeds);
            cellMember(value);
            break;
        case Context::LastQuestion:
            pairMember(cell_.lastQuestion, index, value);
            break;
        case Context::Wrong: {
            meet(kWrongNeeds);
            WrongAnswer& w = cell_.wrongAnswer;
            // "asked" must be a pair, which arrives through open and is stored under WrongAsked.
            if (key_ == "asked") {
                refuse("\"asked\" is a cell");
            } else if (key_ == "question") {
                w.question = integer(value, key_);
            } else if (key_ == "answer") {
                w.answer = integer(value, key_);
            } else if (key_ == "expected") {
                w.expected = integer(value, key_);
            }
            break;
        }
        case Context::WrongAsked:
            pairMember(cell_.wrongAnswer.asked, index, value);
            break;
        case Context::Recounts:
            refuse("a recount is an object");
        case Context::Recount:
            meet(kRecountNeeds);
            if (key_ == "cell") {
                refuse("a recount's \"cell\" is a cell");
            }
            if (key_ == "inSweep") {
                recount_.inSweep = integer(value, key_);
            } else if (key_ == "alone") {
                recount_.alone = integer(value, key_);
            }
            break;
        case Context::RecountCell:
            pairMember(recount_.cell, index, value);
            break;
        case Context::SweepWorsts:
            // Given a fixed name for the message, since inside an array key_ is not this value's
            // own.
            sweep_.sweepWorsts.push_back(integer(value, "sweepWorsts"));
            break;
        case Context::RefusedCalls:
            refuse("a refused call is an object");
        case Context::RefusedCall:
            refusedCallMember(value);
            break;
        case Context::Ignored:
            break;
        }
        return true;
    }

    SweepResult& sweep_;
    // The open containers, outermost first; empty before the root opens and after it closes.
    std::vector<Level> path_;
    std::string key_;
    // The one cell being read. The levels nested in it (its last question, wrong answer and
    // refused calls) write into it too, so it can't join the sweep before its own object closes.
    CellResult cell_;
    Recount recount_;
    // Set only when the root object closes with its required members met.
    bool done_ = false;
};

} // namespace

// The sweep is local until the end, so when anything throws the caller gets the exception and
// never a half-read result.
SweepResult sweepFromJson(std::string_view text)
{
    SweepResult sweep;
    SweepReader reader(sweep);
    // The result can go unused, because the reader throws on every failure and never returns
    // false. By default sax_parse also demands that nothing but white space follow the value.
    nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    if (!reader.complete()) {
        refuse("not a sweep");
    }
    return sweep;
}

} // namespace amulet
