// Conditional groups of a source; see conditionals.h. The lines are paired as the preprocessor
// pairs them, over every directive of the file, those inside declarations included.
#include "source/conditionals.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace amulet {

namespace {

// The word after the `#` of a directive's normal text: "ifdef" for "#ifdef X".
std::string directiveName(std::string_view directive)
{
    const std::string normal = normalDirective(directive);
    std::size_t end = 1;
    while (end < normal.size() &&
           (std::isalnum(static_cast<unsigned char>(normal[end])) != 0 || normal[end] == '_')) {
        ++end;
    }
    return normal.substr(1, end - 1);
}

// Pairs the conditional lines of one source and records what it finds.
class Pairing {
public:
    Pairing(const Source& source, const std::vector<Declaration>& all)
        : source_(source), all_(all),
          holder_(source.tokens().size(), kNoToken), groups_{std::vector<std::size_t>(all.size(), kNoToken),
                                                             std::vector<std::size_t>(all.size(), kNoToken),
                                                             std::vector<std::string>(all.size()),
                                                             std::vector<std::string>(all.size())}
    {
        for (std::size_t d = 0; d < all.size(); ++d) {
            std::fill(holder_.begin() + static_cast<std::ptrdiff_t>(all[d].first),
                      holder_.begin() + static_cast<std::ptrdiff_t>(all[d].end), d);
        }
    }

    ConditionalGroups run()
    {
        std::vector<std::vector<std::size_t>> open; // the lines of each group still open, by token
        for (std::size_t i = 0; i < source_.tokens().size(); ++i) {
            if (source_.tokens()[i].kind != TokenKind::Directive) {
                continue;
            }
            const Conditional kind = conditionalOf(source_.spelling(i));
            if (kind == Conditional::Opens) {
                open.push_back({i});
            } else if (kind != Conditional::None && open.empty()) {
                unpaired(i, "with no #if of its own before it");
            } else if (kind == Conditional::Continues) {
                open.back().push_back(i);
            } else if (kind == Conditional::Closes) {
                open.back().push_back(i);
                settle(open.back());
                open.pop_back();
            }
        }
        for (const std::vector<std::size_t>& group : open) {
            unpaired(group.front(), "never closed by an #endif of its own");
        }
        placeEach();
        return std::move(groups_);
    }

private:
    void unpaired(std::size_t token, const std::string& why)
    {
        std::string& said = groups_.unpaired.at(holder_.at(token));
        if (said.empty()) {
            said = why;
        }
    }

    // A closed group stands among the top-level declarations, or inside one, or it straddles.
    void settle(const std::vector<std::size_t>& lines)
    {
        std::vector<std::size_t> held;
        held.reserve(lines.size());
        for (const std::size_t token : lines) {
            held.push_back(holder_.at(token));
        }
        const bool topLevel = std::all_of(held.begin(), held.end(), [this](std::size_t d) {
            return all_[d].kind == DeclarationKind::Directive;
        });
        const bool inside =
            std::all_of(held.begin(), held.end(), [&held](std::size_t d) { return d == held[0]; });
        if (topLevel) {
            for (const std::size_t d : held) {
                groups_.groupOf[d] = held.front();
            }
            groups_.closeOf[held.front()] = held.back();
        } else if (!inside) {
            for (const std::size_t token : lines) {
                unpaired(token, "in a group (lines " + std::to_string(source_.tokens()[lines.front()].line) +
                                    " to " + std::to_string(source_.tokens()[lines.back()].line) +
                                    ") that does not hold whole declarations");
            }
        }
    }

    // Each declaration's context: the groups around it and the branch of each.
    void placeEach()
    {
        struct Level {
            std::size_t opener;
            std::size_t text; // a hash of the #if line's normal text
            int branch;
        };
        std::vector<Level> open;
        for (std::size_t d = 0; d < all_.size(); ++d) {
            const std::size_t group = groups_.groupOf[d];
            if (group != kNoToken && group != d) { // an #elif, #else or #endif: where its #if stands
                groups_.context[d] = groups_.context[group];
                if (!open.empty() && open.back().opener == group) {
                    open.back().branch += 1;
                    if (groups_.closeOf[group] == d) {
                        open.pop_back();
                    }
                }
                continue;
            }
            if (!open.empty()) {
                const Level& level = open.back();
                groups_.context[d] = std::to_string(open.size()) + "|" + std::to_string(level.text) + "|" +
                                     std::to_string(level.branch);
            }
            if (group == d) {
                const std::string text = normalDirective(source_.spelling(all_[d].first));
                open.push_back({d, std::hash<std::string>{}(text), 0});
            }
        }
    }

    const Source& source_;
    const std::vector<Declaration>& all_;
    std::vector<std::size_t> holder_; // the declaration that holds each token
    ConditionalGroups groups_;
};

} // namespace

Conditional conditionalOf(std::string_view directive)
{
    const std::string name = directiveName(directive);
    if (name == "if" || name == "ifdef" || name == "ifndef") {
        return Conditional::Opens;
    }
    if (name == "elif" || name == "else" || name == "elifdef" || name == "elifndef") {
        return Conditional::Continues;
    }
    return name == "endif" ? Conditional::Closes : Conditional::None;
}

ConditionalGroups conditionalGroups(const Source& source, const std::vector<Declaration>& all)
{
    return Pairing(source, all).run();
}

} // namespace amulet
