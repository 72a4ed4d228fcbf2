/*
 * Compiles POSIX extended patterns and tests whether one matches a whole text. The compiler works
 * in two passes over shared arrays: recursive descent turns the pattern into nodes, then emit()
 * turns the nodes into states joined by index, and the first error stops both. Matching follows
 * all possible states at once, one text byte at a time, so it does not backtrack and its time is
 * bounded by text length times the number of states. mayMatchWhole is a cheaper test on the
 * pattern text alone: its yes still has to be confirmed by compiling and matching, while its no
 * rules a match out.
 */
#include "model/extended_regex.h"

#include <algorithm>
#include <array>
#include <utility>

namespace korvane {

namespace {

// At most this many quantifiers in a row on one atom ("a*{2}?"), which keeps
// the syntax tree as shallow as the nesting.
constexpr int kMaxQuantifiersInARow = 8;
// Cannot be mistaken for a written count, since parseNumber yields no negative values.
constexpr int kUnbounded = -1;

// Plain ASCII comparisons, so the result does not depend on the process locale, and a byte above
// 0x7F, negative where char is signed, is simply outside the ranges.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAlnum(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The bytes of a POSIX character class in the C locale.
bool classHas(std::string_view name, unsigned char c, bool& known) {
    // Tells an unknown name apart from a byte that is not in a known class; both return false.
    // Bytes from 0x80 up belong to none of the classes.
    known = true;
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    const bool print = c >= 0x20 && c < 0x7F;
    if (name == "alpha")
        return upper || lower;
    if (name == "digit")
        return digit;
    if (name == "alnum")
        return upper || lower || digit;
    if (name == "upper")
        return upper;
    if (name == "lower")
        return lower;
    // Tab to carriage return is the run 0x09 to 0x0D, which also holds newline, vertical tab and
    // form feed.
    if (name == "space")
        return c == ' ' || (c >= '\t' && c <= '\r');
    if (name == "blank")
        return c == ' ' || c == '\t';
    if (name == "punct")
        return print && c != ' ' && !upper && !lower && !digit;
    if (name == "print")
        return print;
    if (name == "graph")
        return print && c != ' ';
    if (name == "cntrl")
        return c < 0x20 || c == 0x7F;
    if (name == "xdigit")
        return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    known = false;
    return false;
}

// The closing ] and } are listed although parseAtom reads them as plain bytes when they stand
// alone. That can only make a literal prefix shorter, and so the quick test less selective, not
// wrong.
bool isPatternSpecial(char c) {
    switch (c) {
        case '\\':
        case '^':
        case '$':
        case '.':
        case '[':
        case ']':
        case '|':
        case '(':
        case ')':
        case '*':
        case '+':
        case '?':
        case '{':
        case '}':
            return true;
        default:
            return false;
    }
}

// The plain bytes a branch of a pattern must start with: its leading
// literal characters, less the last one when a quantifier follows it.
std::string_view literalPrefix(std::string_view branch) {
    std::size_t start = 0;
    if (!branch.empty() && branch.front() == '^') {
        start = 1;
    }
    std::size_t end = start;
    while (end < branch.size() && !isPatternSpecial(branch[end])) {
        ++end;
    }
    // The quantifier belongs to the last byte alone and may allow zero copies of it: "abc?d" gives
    // "ab", because "abd" matches as well. A "+" drops the byte too, which costs a little
    // precision but no correctness.
    if (end < branch.size() && end > start &&
        (branch[end] == '*' || branch[end] == '+' || branch[end] == '?' || branch[end] == '{')) {
        --end;
    }
    return branch.substr(start, end - start);
}

}  // namespace

// Parses a pattern into a small syntax tree (kept in flat arrays) and then
// lays the tree out as a Thompson automaton; {m,n} lays its operand out once
// per copy.
class ExtendedRegexCompiler {
  public:
    using State = ExtendedRegex::State;
    using ByteSet = ExtendedRegex::ByteSet;

    // The limit on states grows with the pattern length up to a fixed ceiling. It is needed
    // because nested counts multiply: "((a{9}){9}){9}" is short but asks for 729 copies of a.
    explicit ExtendedRegexCompiler(std::string_view pattern)
        : pattern_(pattern),
          maxStates_(std::min(
              ExtendedRegex::kMaxStates,
              ExtendedRegex::kStatesPerByte * pattern.size() + ExtendedRegex::kStatesAtLeast)) {}

    // Can be called once per compiler: it does not reset the position or the arrays, and it moves
    // regex_ out at the end.
    std::optional<ExtendedRegex> run(std::string* error) {
        if (pattern_.size() > ExtendedRegex::kMaxPatternBytes) {
            return fail(error, "pattern longer than " +
                                   std::to_string(ExtendedRegex::kMaxPatternBytes) + " bytes");
        }
        // Every byte makes at most a node or two, and a node a state or two.
        nodes_.reserve(pattern_.size() + 2);
        children_.reserve(pattern_.size() + 2);
        regex_.states_.reserve(2 * pattern_.size() + 4);
        const int root = parseAlternation(0);
        if (failed_) {
            return fail(error, message_);
        }
        // The top-level alternation stops only at the end of the pattern or at a closing
        // parenthesis that no group is waiting for, so anything left over means the latter.
        if (at_ < pattern_.size()) {
            return fail(error, "unmatched ) at " + std::to_string(at_));
        }
        const Fragment whole = emit(root);
        if (failed_) {
            return fail(error, message_);
        }
        // The match state is added last and all exits still open are joined to it. Until that
        // patch they hold list links, not state numbers, so the automaton must not be run earlier.
        const std::int32_t match = newState(State::Kind::match);
        if (failed_) {
            return fail(error, message_);
        }
        patch(whole.outs, match);
        regex_.start_ = whole.start;
        return std::move(regex_);
    }

  private:
    // Nodes refer to each other by index, not by pointer, because the vectors may move their
    // contents as they grow.
    struct Node {
        enum class Kind : std::uint8_t {
            empty,
            byte,
            set,
            any,
            atStart,
            atEnd,
            concat,
            alternation,
            repeat
        };
        Kind kind = Kind::empty;
        unsigned char byte = 0;
        // Index into regex_.sets_, for a node of kind set.
        std::uint32_t set = 0;
        int first = 0;  // concat, alternation: first child in children_; repeat: the operand
        int count = 0;
        // For repeat only; max may be kUnbounded.
        int min = 0;
        int max = 0;
    };

    // A piece of automaton: where it starts, and the list of its exits not
    // yet joined to anything. The list runs through the exits themselves: a
    // dangling exit holds -2 - (the next exit's slot), or -1 at the end.
    struct Fragment {
        // A start of -1 means nothing has been laid out yet; the alternation and repeat code use
        // that to recognise their first piece.
        std::int32_t start = -1;
        std::int32_t outs = -1;
    };

    std::optional<ExtendedRegex> fail(std::string* error, std::string message) {
        if (error != nullptr) {
            *error = std::move(message);
        }
        return std::nullopt;
    }

    // Keeps the first error, the one nearest its cause, while the callers unwind. After a failure
    // the parse and emit functions return a dummy such as 0 or an empty fragment, so failed_ has
    // to be tested before such a result is used.
    void setError(std::string message) {
        if (!failed_) {
            failed_ = true;
            message_ = std::move(message);
        }
    }

    bool atEnd() const { return at_ >= pattern_.size(); }
    // Gives '\0' past the end, which a zero byte in the pattern looks like too. Loops that must
    // tell the two apart also test atEnd().
    char peek(std::size_t ahead = 0) const {
        return at_ + ahead < pattern_.size() ? pattern_[at_ + ahead] : '\0';
    }

    int addNode(Node node) {
        nodes_.push_back(node);
        return static_cast<int>(nodes_.size()) - 1;
    }

    // Moves scratch_[mark...] into children_ as one node's children.
    int addParent(Node::Kind kind, std::size_t mark) {
        // scratch_ is one stack shared by all nesting levels, each owning the part above its mark.
        // Collecting there first keeps the children of a node side by side in children_: for
        // "a(b|c)d" the inner node stores b and c at 0 and 1, then the outer one stores a, the
        // group and d at 2 to 4.
        Node node;
        node.kind = kind;
        node.first = static_cast<int>(children_.size());
        node.count = static_cast<int>(scratch_.size() - mark);
        children_.insert(children_.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(mark),
                         scratch_.end());
        scratch_.resize(mark);
        return addNode(node);
    }

    // Reads branches up to a closing parenthesis or the end and leaves that character for the
    // caller. depth counts the groups around this point.
    int parseAlternation(int depth) {
        const std::size_t mark = scratch_.size();
        scratch_.push_back(parseBranch(depth));
        while (!failed_ && peek() == '|') {
            ++at_;
            scratch_.push_back(parseBranch(depth));
        }
        if (failed_) {
            return 0;
        }
        // A lone branch is returned as it is, so plain grouping adds no node and no state.
        if (scratch_.size() - mark == 1) {
            const int only = scratch_.back();
            scratch_.pop_back();
            return only;
        }
        return addParent(Node::Kind::alternation, mark);
    }

    int parseBranch(int depth) {
        const std::size_t mark = scratch_.size();
        // Both stopping characters stay unread: the bar is taken by parseAlternation and the
        // parenthesis by parseAtom, or reported by run().
        while (!failed_ && !atEnd() && peek() != '|' && peek() != ')') {
            scratch_.push_back(parsePiece(depth));
        }
        if (failed_) {
            return 0;
        }
        const std::size_t count = scratch_.size() - mark;
        if (count == 0) {
            return addNode(Node{});  // an empty branch matches the empty text, as in glibc
        }
        if (count == 1) {
            const int only = scratch_.back();
            scratch_.pop_back();
            return only;
        }
        return addParent(Node::Kind::concat, mark);
    }

    // Each quantifier wraps what was read so far, so "a+?" becomes an optional "a+". The question
    // mark is not a lazy modifier here.
    int parsePiece(int depth) {
        int atom = parseAtom(depth);
        int quantifiers = 0;
        while (!failed_ && !atEnd()) {
            const char c = peek();
            int min = 0;
            int max = 0;
            if (c == '*') {
                min = 0;
                max = kUnbounded;
                ++at_;
            } else if (c == '+') {
                min = 1;
                max = kUnbounded;
                ++at_;
            } else if (c == '?') {
                min = 0;
                max = 1;
                ++at_;
            } else if (c == '{') {
                // parseInterval has already recorded the error and, on success, moved past the
                // closing brace.
                if (!parseInterval(min, max)) {
                    return 0;
                }
            } else {
                break;
            }
            if (++quantifiers > kMaxQuantifiersInARow) {
                setError("too many repetitions in a row at " + std::to_string(at_ - 1));
                return 0;
            }
            Node node;
            node.kind = Node::Kind::repeat;
            node.first = atom;
            node.min = min;
            node.max = max;
            atom = addNode(node);
        }
        return atom;
    }

    bool parseNumber(int& into) {
        if (!isDigit(peek())) {
            return false;
        }
        into = 0;
        while (isDigit(peek())) {
            into = into * 10 + (peek() - '0');
            ++at_;
            // Tested after each digit, so a long run of digits is refused before the value can
            // overflow an int.
            if (into > ExtendedRegex::kMaxRepeat) {
                return false;
            }
        }
        return true;
    }

    // "{m}", "{m,}" or "{m,n}", at_ on the brace.
    bool parseInterval(int& min, int& max) {
        const std::size_t brace = at_;
        ++at_;
        const char* problem = nullptr;
        // A lower count is required: "{,3}" is refused here.
        if (!parseNumber(min)) {
            problem = "invalid repetition count";
        } else {
            max = min;
            if (peek() == ',') {
                ++at_;
                max = kUnbounded;
                // The digit test comes first because "{2,}" is valid and must leave max unbounded,
                // whereas parseNumber would report the missing number as a failure.
                if (isDigit(peek()) && !parseNumber(max)) {
                    problem = "invalid repetition count";
                }
            }
        }
        if (problem == nullptr && peek() != '}') {
            problem = "unmatched {";
        }
        // The unbounded marker is -1 and would compare as less than min, so without the exception
        // "{2,}" would be refused as a reversed range.
        if (problem == nullptr && max != kUnbounded && max < min) {
            problem = "invalid repetition range";
        }
        if (problem != nullptr) {
            setError(std::string(problem) + " at " + std::to_string(brace));
            return false;
        }
        ++at_;
        return true;
    }

    // The caller guarantees at least one unread byte that is neither a bar nor a closing
    // parenthesis. at_ is moved past it before the switch, so the helpers start on the byte after
    // it, and where keeps the position for error messages.
    int parseAtom(int depth) {
        const std::size_t where = at_;
        const char c = peek();
        ++at_;
        Node node;
        switch (c) {
            case '(': {
                // Bounds the recursion of the parser and, together with the limit on quantifiers
                // in a row, that of emit(), which walks the same nesting.
                if (depth >= ExtendedRegex::kMaxNesting) {
                    setError("nested deeper than " + std::to_string(ExtendedRegex::kMaxNesting) +
                             " at " + std::to_string(where));
                    return 0;
                }
                const int inner = parseAlternation(depth + 1);
                if (failed_) {
                    return 0;
                }
                if (peek() != ')') {
                    setError("unmatched ( at " + std::to_string(where));
                    return 0;
                }
                ++at_;
                // The group leaves no node of its own: nothing here reports what a group matched,
                // so it only decides what a following quantifier applies to.
                return inner;
            }
            // Reached when a quantifier opens a pattern, a branch or a group. Those that follow an
            // atom are consumed by parsePiece. An anchor counts as an atom, so "^*" is accepted.
            case '*':
            case '+':
            case '?':
            case '{':
                setError(std::string("nothing to repeat before ") + c + " at " +
                         std::to_string(where));
                return 0;
            case '.':
                node.kind = Node::Kind::any;
                return addNode(node);
            case '^':
                node.kind = Node::Kind::atStart;
                return addNode(node);
            // An anchor wherever it stands, not just at the end of the pattern; "a$b" compiles but
            // can match no text.
            case '$':
                node.kind = Node::Kind::atEnd;
                return addNode(node);
            case '[':
                return parseBracket(where);
            case '\\':
                return parseEscape(where);
            default:
                // A lone ] or } ends up here as a literal. The value is kept unsigned because
                // matchesWhole compares it with unsigned text bytes.
                node.kind = Node::Kind::byte;
                node.byte = static_cast<unsigned char>(c);
                return addNode(node);
        }
    }

    // The set is stored in the resulting regex during parsing, and nodes and states carry just its
    // index, so all copies made by a repetition share one set.
    int setNode(const ByteSet& set) {
        regex_.sets_.push_back(set);
        Node node;
        node.kind = Node::Kind::set;
        node.set = static_cast<std::uint32_t>(regex_.sets_.size() - 1);
        return addNode(node);
    }

    static ByteSet classSet(std::string_view name, bool negate) {
        ByteSet set;
        bool known = true;
        for (unsigned c = 0; c < 256; ++c) {
            // The out value is not looked at, because the callers pass fixed names that classHas
            // knows.
            const bool in = classHas(name, static_cast<unsigned char>(c), known);
            if (in != negate) {
                set.add(static_cast<unsigned char>(c));
            }
        }
        return set;
    }

    // GNU's \w \W \s \S, which glibc's regcomp reads in extended patterns too;
    // any other escaped letter or digit is refused rather than guessed.
    int parseEscape(std::size_t where) {
        if (atEnd()) {
            setError("trailing backslash at " + std::to_string(where));
            return 0;
        }
        const char c = peek();
        ++at_;
        if (c == 'w' || c == 'W') {
            // A word byte is a letter, a digit or the underscore, and the class covers only the
            // first two. The underscore is therefore added for \w; for \W the negation has put it
            // in, so its bit is cleared: '_' is 95, which is bit 31 of word 1.
            ByteSet set = classSet("alnum", c == 'W');
            if (c == 'w') {
                set.add('_');
            } else {
                set.bits['_' >> 6U] &= ~(std::uint64_t{1} << ('_' & 63U));
            }
            return setNode(set);
        }
        if (c == 's' || c == 'S') {
            return setNode(classSet("space", c == 'S'));
        }
        if (isAlnum(c)) {
            setError(std::string("unsupported escape \\") + c + " at " + std::to_string(where));
            return 0;
        }
        // Escaped punctuation stands for itself, as in "\." or "\(".
        Node node;
        node.kind = Node::Kind::byte;
        node.byte = static_cast<unsigned char>(c);
        return addNode(node);
    }

    // One element of a bracket expression that can end a range: a byte, or
    // "[.x.]" / "[=x=]" naming one byte. A class "[:name:]" is added to the
    // set directly and gives nothing.
    std::optional<unsigned char> parseBracketElement(ByteSet& set, std::size_t open) {
        const char c = peek();
        ++at_;
        // An opening bracket inside the expression is an ordinary member unless one of the three
        // marks follows it.
        if (c != '[' || (peek() != ':' && peek() != '.' && peek() != '=')) {
            return static_cast<unsigned char>(c);
        }
        const char kind = peek();
        ++at_;
        const std::size_t nameStart = at_;
        // The name ends at the same mark followed by "]", so a "]" on its own does not end it.
        while (!atEnd() && !(peek() == kind && peek(1) == ']')) {
            ++at_;
        }
        if (atEnd()) {
            setError("unmatched [ at " + std::to_string(open));
            return std::nullopt;
        }
        const std::string_view name = pattern_.substr(nameStart, at_ - nameStart);
        at_ += 2;
        if (kind == ':') {
            bool known = true;
            for (unsigned b = 0; b < 256; ++b) {
                if (classHas(name, static_cast<unsigned char>(b), known)) {
                    set.add(static_cast<unsigned char>(b));
                }
                // Whether the name is known does not depend on the byte, so the first one settles
                // it.
                if (!known) {
                    break;
                }
            }
            if (!known) {
                setError("unknown character class [:" + std::string(name) + ":] at " +
                         std::to_string(nameStart - 2));
            }
            // Returned both for a class that was added and for an unknown name. Callers have to
            // test failed_ before they take the empty result for a class.
            return std::nullopt;
        }
        if (name.size() != 1) {
            setError("unsupported collating element at " + std::to_string(nameStart - 2));
            return std::nullopt;
        }
        return static_cast<unsigned char>(name.front());
    }

    int parseBracket(std::size_t open) {
        ByteSet set;
        const bool negate = peek() == '^';
        if (negate) {
            ++at_;
        }
        bool first = true;
        while (true) {
            if (atEnd()) {
                setError("unmatched [ at " + std::to_string(open));
                return 0;
            }
            // A "]" in first place, also right after "^", is a member: "[]a]" accepts "]" or "a".
            if (peek() == ']' && !first) {
                ++at_;
                break;
            }
            first = false;
            const std::optional<unsigned char> low = parseBracketElement(set, open);
            if (failed_) {
                return 0;
            }
            if (!low) {
                continue;  // a class
            }
            // A hyphen right before the closing bracket is a member, so "[a-]" holds "a" and "-".
            // The length test matters because peek(1) past the end returns '\0', which would pass
            // for a range end.
            if (peek() == '-' && peek(1) != ']' && at_ + 1 < pattern_.size()) {
                ++at_;
                const std::size_t rangeAt = at_;
                const std::optional<unsigned char> high = parseBracketElement(set, open);
                if (failed_) {
                    return 0;
                }
                // A class cannot end a range, so "[a-[:digit:]]" fails here, as does a reversed
                // range such as "[z-a]".
                if (!high || *high < *low) {
                    setError("invalid range end at " + std::to_string(rangeAt));
                    return 0;
                }
                // The counter is wider than a byte on purpose: an unsigned char would wrap at a
                // range ending in 0xFF and the loop would not stop.
                for (unsigned b = *low; b <= *high; ++b) {
                    set.add(static_cast<unsigned char>(b));
                }
            } else {
                set.add(*low);
            }
        }
        // Done once all members are in. The result covers the whole byte range, so "[^a]" also
        // accepts a newline and bytes above 0x7F.
        if (negate) {
            for (std::uint64_t& word : set.bits) {
                word = ~word;
            }
        }
        return setNode(set);
    }

    // The automaton.

    std::int32_t newState(State::Kind kind) {
        // States are created here and nowhere else, so this one test bounds the automaton however
        // the repetitions nest. The 0 returned on failure is not a usable state number; failed_
        // has to be tested first.
        if (regex_.states_.size() >= maxStates_) {
            setError("pattern too complex (more than " + std::to_string(maxStates_) + " states)");
            return 0;
        }
        State state;
        state.kind = kind;
        regex_.states_.push_back(state);
        return static_cast<std::int32_t>(regex_.states_.size()) - 1;
    }

    // Numbers the two outgoing links of a state: for state 3, next is slot 6 and alternative is
    // slot 7.
    static std::int32_t slotOf(std::int32_t state, bool alternative) {
        return state * 2 + (alternative ? 1 : 0);
    }
    std::int32_t& slot(std::int32_t id) {
        // The reference points into states_ and must not be kept across newState(), which may move
        // the vector.
        State& state = regex_.states_[static_cast<std::size_t>(id / 2)];
        return id % 2 == 0 ? state.next : state.alternative;
    }
    // A list of one dangling exit.
    std::int32_t single(std::int32_t state, bool alternative) {
        const std::int32_t id = slotOf(state, alternative);
        slot(id) = -1;
        return id;
    }
    // Joins two exit lists by writing the second list's head into the last link of the first. If
    // slot 4 is to lead to slot 9 it stores -2 - 9 = -11, and -2 - (-11) gives 9 back. Slot 0
    // becomes -2, so no link is confused with the -1 that ends a list.
    std::int32_t append(std::int32_t first, std::int32_t second) {
        if (first < 0) {
            return second;
        }
        std::int32_t id = first;
        while (slot(id) != -1) {
            id = -2 - slot(id);
        }
        slot(id) = second < 0 ? -1 : -2 - second;
        return first;
    }
    void patch(std::int32_t list, std::int32_t target) {
        std::int32_t id = list;
        while (id >= 0) {
            // The link has to be read before the target overwrites it, since the list lives in the
            // very slots being filled. Afterwards the list no longer exists and its head must not
            // be used again.
            const std::int32_t link = slot(id);
            slot(id) = target;
            id = link == -1 ? -1 : -2 - link;
        }
    }

    Fragment leaf(State::Kind kind) {
        const std::int32_t state = newState(kind);
        if (failed_) {
            return {};
        }
        return {state, single(state, false)};
    }

    // Lays out a fresh set of states on every call and leaves the tree unchanged, which is what
    // lets a repetition emit the same operand several times. A fragment returned without failure
    // has at least one open exit.
    Fragment emit(int index) {
        if (failed_) {
            return {};
        }
        const Node node = nodes_[static_cast<std::size_t>(index)];
        switch (node.kind) {
            case Node::Kind::empty:
                return leaf(State::Kind::epsilon);
            case Node::Kind::byte: {
                Fragment made = leaf(State::Kind::byte);
                if (!failed_) {
                    regex_.states_[static_cast<std::size_t>(made.start)].byte = node.byte;
                }
                return made;
            }
            case Node::Kind::set: {
                Fragment made = leaf(State::Kind::set);
                if (!failed_) {
                    regex_.states_[static_cast<std::size_t>(made.start)].set = node.set;
                }
                return made;
            }
            case Node::Kind::any:
                return leaf(State::Kind::any);
            case Node::Kind::atStart:
                return leaf(State::Kind::atStart);
            case Node::Kind::atEnd:
                return leaf(State::Kind::atEnd);
            case Node::Kind::concat: {
                Fragment made = emit(children_[static_cast<std::size_t>(node.first)]);
                // The exits of what has been built lead to the start of the next child, and that
                // child's exits become the open ones.
                for (int i = 1; i < node.count && !failed_; ++i) {
                    const Fragment next = emit(children_[static_cast<std::size_t>(node.first + i)]);
                    if (failed_) {
                        return {};
                    }
                    patch(made.outs, next.start);
                    made.outs = next.outs;
                }
                return made;
            }
            case Node::Kind::alternation: {
                // A chain of splits, each trying one branch or going on.
                Fragment made;
                // The split whose second way still waits for the following branch. "a|b|c" becomes
                // split 0, a 1, split 2, b 3, c 4: split 0 leads to 1 or 2, split 2 to 3 or 4. The
                // last branch needs no split, so n branches take n-1.
                std::int32_t pendingSplit = -1;
                for (int i = 0; i < node.count && !failed_; ++i) {
                    const bool last = i + 1 == node.count;
                    std::int32_t split = -1;
                    if (!last) {
                        split = newState(State::Kind::split);
                        if (failed_) {
                            return {};
                        }
                    }
                    const Fragment branch =
                        emit(children_[static_cast<std::size_t>(node.first + i)]);
                    if (failed_) {
                        return {};
                    }
                    const std::int32_t entry = last ? branch.start : split;
                    if (!last) {
                        regex_.states_[static_cast<std::size_t>(split)].next = branch.start;
                    }
                    if (pendingSplit < 0) {
                        made.start = entry;
                    } else {
                        regex_.states_[static_cast<std::size_t>(pendingSplit)].alternative = entry;
                    }
                    pendingSplit = split;
                    // Every branch may be the one that matched, so the exits of all of them stay
                    // open together.
                    made.outs = append(made.outs, branch.outs);
                }
                return made;
            }
            case Node::Kind::repeat:
                return emitRepeat(node);
        }
        return {};
    }

    // A split whose first way is a fresh copy of x: how x? and x* start.
    struct Guarded {
        std::int32_t split = -1;
        Fragment body;
    };
    // The split's second way is left unset; the caller turns it into an open exit with single().
    std::optional<Guarded> guardedCopy(int index) {
        const std::int32_t split = newState(State::Kind::split);
        if (failed_) {
            return std::nullopt;
        }
        const Fragment body = emit(index);
        if (failed_) {
            return std::nullopt;
        }
        regex_.states_[static_cast<std::size_t>(split)].next = body.start;
        return Guarded{split, body};
    }

    // x{m,n} as m copies of x followed by n-m optional ones (each inside the
    // one before), or by a loop when n is unbounded.
    Fragment emitRepeat(const Node& node) {
        // made is the whole result so far, and lastCopy is the most recent mandatory copy, which
        // an unbounded repetition loops back into. For "a{2,4}" the layout is a 0, a 1, split 2, a
        // 3, split 4, a 5, with three exits open: the second ways of both splits and the end of
        // the last a.
        Fragment made;
        Fragment lastCopy;
        auto chain = [&](const Fragment& next) {
            if (made.start < 0) {
                made = next;
            } else {
                patch(made.outs, next.start);
                made.outs = next.outs;
            }
        };
        for (int i = 0; i < node.min && !failed_; ++i) {
            lastCopy = emit(node.first);
            if (!failed_) {
                chain(lastCopy);
            }
        }
        if (failed_) {
            return {};
        }
        if (node.max == kUnbounded) {
            // Reusing the last mandatory copy saves one: "x{2,}" takes two copies of x and a
            // split, not three copies.
            if (node.min > 0) {
                // Loop back into the last copy.
                const std::int32_t split = newState(State::Kind::split);
                if (failed_) {
                    return {};
                }
                patch(made.outs, split);
                regex_.states_[static_cast<std::size_t>(split)].next = lastCopy.start;
                made.outs = single(split, true);
                return made;
            }
            // With no mandatory copy the split itself is the start, so the operand can be skipped
            // altogether. Each pass through the body returns to the split.
            const std::optional<Guarded> loop = guardedCopy(node.first);
            if (!loop) {
                return {};
            }
            patch(loop->body.outs, loop->split);
            return {loop->split, single(loop->split, true)};
        }
        // The optional copies, innermost last: x(x(x)?)?
        std::int32_t exits = -1;  // the exits that skip the rest
        Fragment optional;
        // Exits of the latest optional copy, waiting for the next split; below zero until the
        // first copy is made. With equal bounds the loop does not run and nothing is added.
        std::int32_t pendingJoin = -1;
        for (int i = node.min; i < node.max && !failed_; ++i) {
            const std::optional<Guarded> copy = guardedCopy(node.first);
            if (!copy) {
                return {};
            }
            exits = append(exits, single(copy->split, true));
            if (pendingJoin < 0) {
                optional.start = copy->split;
            } else {
                patch(pendingJoin, copy->split);
            }
            pendingJoin = copy->body.outs;
        }
        if (failed_) {
            return {};
        }
        if (optional.start >= 0) {
            // The optional part can be left by skipping at any split or by finishing the innermost
            // copy.
            optional.outs = append(exits, pendingJoin);
            chain(optional);
        }
        // Zero copies laid out no state at all, yet callers need a start and an exit to join, so a
        // state that reads nothing stands in.
        if (made.start < 0) {
            return leaf(State::Kind::epsilon);  // x{0} or x{0,0}
        }
        return made;
    }

    std::string_view pattern_;
    std::size_t maxStates_;
    // The next byte to read; it only moves forward.
    std::size_t at_ = 0;
    bool failed_ = false;
    std::string message_;
    std::vector<Node> nodes_;
    std::vector<int> children_;
    std::vector<int> scratch_;
    // Filled in both passes: sets_ while parsing, states_ while emitting.
    ExtendedRegex regex_;
};

namespace {

// Past a bracket expression that opens at `open`; npos when it never closes.
std::size_t afterBracket(std::string_view pattern, std::size_t open) {
    // Has to find the same end as parseBracket does. If the two disagreed, a parenthesis or bar
    // inside a bracket expression would be taken for structure and the quick test could wrongly
    // say no.
    std::size_t j = open + 1;
    if (j < pattern.size() && pattern[j] == '^') {
        ++j;
    }
    if (j < pattern.size() && pattern[j] == ']') {
        ++j;  // "]" first is a member
    }
    while (j < pattern.size() && pattern[j] != ']') {
        if (pattern[j] == '[' && j + 1 < pattern.size() &&
            (pattern[j + 1] == ':' || pattern[j + 1] == '.' || pattern[j + 1] == '=')) {
            const char kind = pattern[j + 1];
            j += 2;
            // Stops on the mark before "]"; the two steps after it pass both. In "[[:digit:]x]"
            // that goes from 8 to 10, the x, and the closing bracket at 11 gives the result 12.
            while (j + 1 < pattern.size() && !(pattern[j] == kind && pattern[j + 1] == ']')) {
                ++j;
            }
            ++j;
        }
        ++j;
    }
    return j < pattern.size() ? j + 1 : std::string_view::npos;
}

// Walks a pattern past escapes and bracket expressions and hands each
// parenthesis and bar to visit(position, character, depth before it), which
// returns false to stop there. False when the walk stopped or the pattern is
// malformed (a bracket or group never closed, a stray closing parenthesis).
template <typename Visit>
bool walkStructure(std::string_view pattern, Visit visit) {
    int depth = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            // The escaped byte is skipped whatever it is, so "\(" opens no group.
            ++i;
        } else if (c == '[') {
            const std::size_t after = afterBracket(pattern, i);
            if (after == std::string_view::npos) {
                return false;
            }
            // One less than the next position, because the loop adds one.
            i = after - 1;
        } else if (c == '(' || c == ')' || c == '|') {
            // Called before the depth changes: an outermost group opens at level 0 and its closing
            // parenthesis is seen at level 1.
            if (!visit(i, c, depth)) {
                return false;
            }
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            if (depth < 0) {
                return false;
            }
        }
    }
    return depth == 0;
}

// Groups this deep are not looked into: the answer is then yes.
constexpr int kMaxLookInto = 8;

// Whether some top-level branch of the pattern can start the text.
bool mayStart(std::string_view pattern, std::string_view text, int depth);

// Looks just at how the branch begins and ignores what follows, so "(ab|cd)e" may start "abx". A
// wrong yes costs a compilation; a wrong no would lose a match, so doubtful cases return true.
bool branchMayStart(std::string_view branch, std::string_view text, int depth) {
    if (!branch.empty() && branch.front() == '^') {
        branch.remove_prefix(1);
    }
    if (branch.empty() || branch.front() != '(') {
        const std::string_view prefix = literalPrefix(branch);
        // An empty prefix, as in ".*" or "[ab]c", says nothing about the text.
        return prefix.empty() || text.starts_with(prefix);
    }
    if (depth >= kMaxLookInto) {
        return true;
    }
    // A group first, not made optional: one of its branches starts the text.
    std::size_t close = std::string_view::npos;
    // The branch begins with "(", so the first closing parenthesis at level 1 is its partner. The
    // walk is stopped there on purpose, which is why its false result is not looked at.
    walkStructure(branch, [&](std::size_t at, char c, int level) {
        if (c == ')' && level == 1) {
            close = at;
            return false;
        }
        return true;
    });
    if (close == std::string_view::npos) {
        return true;  // malformed: the compiler will say so
    }
    // "+" keeps the group needed; anything else among the quantifiers after
    // it ("+?", "*", "{0,2}") may drop it.
    for (std::size_t q = close + 1; q < branch.size() && (branch[q] == '*' || branch[q] == '+' ||
                                                          branch[q] == '?' || branch[q] == '{');
         ++q) {
        if (branch[q] != '+') {
            return true;
        }
    }
    // The group stands at the front, so its contents face the same unshortened text. For
    // "(ab|cd)e" that is "ab|cd".
    return mayStart(branch.substr(1, close - 1), text, depth + 1);
}

bool mayStart(std::string_view pattern, std::string_view text, int depth) {
    std::size_t branchStart = 0;
    bool possible = false;
    const bool wellFormed = walkStructure(pattern, [&](std::size_t at, char c, int level) {
        // Only bars outside all groups separate branches here; those inside a group are handled
        // when that group is looked into.
        if (c == '|' && level == 0) {
            if (branchMayStart(pattern.substr(branchStart, at - branchStart), text, depth)) {
                possible = true;
                return false;
            }
            branchStart = at + 1;
        }
        return true;
    });
    // The walk returns false both when a branch was found and when the groups or brackets do not
    // balance. Either way the answer is yes, and in the second case compiling reports the error.
    if (possible || !wellFormed) {
        return true;
    }
    // No bar follows the last branch, so the walk has not tested it. A pattern without any bar is
    // tested here as a whole.
    return branchMayStart(pattern.substr(branchStart), text, depth);
}

}  // namespace

bool ExtendedRegex::mayMatchWhole(std::string_view pattern, std::string_view text) {
    return mayStart(pattern, text, 0);
}

std::optional<ExtendedRegex> ExtendedRegex::compile(std::string_view pattern, std::string* error) {
    return ExtendedRegexCompiler(pattern).run(error);
}

bool ExtendedRegex::matchesWhole(std::string_view text) const {
    const std::size_t count = states_.size();
    // Holds the generation in which a state was last added. Raising the generation unmarks all
    // states at once, so the vector need not be cleared for each text byte. It starts at 0 and the
    // first pass uses 1, so no state counts as seen at the start.
    std::vector<std::uint32_t> seen(count, 0);
    std::vector<std::int32_t> current;
    std::vector<std::int32_t> next;
    std::vector<std::int32_t> pending;
    std::uint32_t generation = 0;

    // Adds the states reachable from `from` without reading a byte, at this
    // position, to `into`.
    auto follow = [&](std::int32_t from, std::size_t position, std::vector<std::int32_t>& into) {
        // An explicit stack instead of recursion, so a long chain of states cannot exhaust the
        // call stack. It is empty again after each call and keeps its memory for the next.
        pending.push_back(from);
        while (!pending.empty()) {
            const std::int32_t id = pending.back();
            pending.pop_back();
            // Besides avoiding duplicates, this ends the loops that read nothing: in "(a*)*" the
            // empty way leads back to a split already visited.
            if (id < 0 || seen[static_cast<std::size_t>(id)] == generation) {
                continue;
            }
            seen[static_cast<std::size_t>(id)] = generation;
            const State& state = states_[static_cast<std::size_t>(id)];
            switch (state.kind) {
                case State::Kind::epsilon:
                    pending.push_back(state.next);
                    break;
                case State::Kind::split:
                    // Both ways are followed; their order does not affect the result, as the
                    // answer is just whether some way matches.
                    pending.push_back(state.alternative);
                    pending.push_back(state.next);
                    break;
                case State::Kind::atStart:
                    if (position == 0) {
                        pending.push_back(state.next);
                    }
                    break;
                case State::Kind::atEnd:
                    if (position == text.size()) {
                        pending.push_back(state.next);
                    }
                    break;
                // What is kept are the states that read a byte and the match state; the others are
                // resolved on the spot.
                default:
                    into.push_back(id);
                    break;
            }
        }
    };

    ++generation;
    follow(start_, 0, current);
    for (std::size_t position = 0; position < text.size(); ++position) {
        // No way is left, so the rest of the text cannot change the answer.
        if (current.empty()) {
            return false;
        }
        const auto c = static_cast<unsigned char>(text[position]);
        // Has to come before the first follow() of this step, or states seen at the previous
        // position would be left out.
        ++generation;
        next.clear();
        for (const std::int32_t id : current) {
            const State& state = states_[static_cast<std::size_t>(id)];
            bool takes = false;
            switch (state.kind) {
                case State::Kind::byte:
                    takes = state.byte == c;
                    break;
                case State::Kind::set:
                    takes = sets_[state.set].has(c);
                    break;
                // Takes one byte of any value, so a character of several bytes in UTF-8 needs as
                // many dots.
                case State::Kind::any:
                    takes = true;
                    break;
                // A match state reached before the end of the text takes nothing and drops out,
                // which is what makes the match cover the whole text.
                default:
                    break;
            }
            if (takes) {
                // The position after the byte just read is the one the anchors test, so "$" passes
                // once the last byte is taken.
                follow(state.next, position + 1, next);
            }
        }
        std::swap(current, next);
    }
    // These are the states alive after the last byte, or the initial ones for an empty text. With
    // "a|ab" on "ab", reading a leaves the match state and b; reading b drops the first and leads
    // the second to the match state, so the result is true.
    for (const std::int32_t id : current) {
        if (states_[static_cast<std::size_t>(id)].kind == State::Kind::match) {
            return true;
        }
    }
    return false;
}

}  // namespace korvane
