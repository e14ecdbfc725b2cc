// The directives of a script as the runner recognises them. The runner takes
// their names from here, and kem-check's linter reads the rest, so what a
// tool says about a directive is what the runner does with it.
#pragma once

#include <cstddef>
#include <string_view>

enum class Directive {
    Name,
    Desc,
    Dend,
    List,
    Opt,
    Loop,
    Lend,
    Tpo,
    Set,
    Go,
    Break,
    Exit,
    Die,
    Win,
    If,
    Elif,
    Else,
    Fi,
};

// The runner reads a script with three machines that see every character:
// layout (names, descriptions, menus), command (variables, jumps, endings)
// and condition (.if blocks). Each directive belongs to one of them.
enum class Machine { layout, command, condition };

// When its machine notices a directive. A blank is a space or a tab.
enum class Seen {
    // As soon as the line's characters so far, blanks left out, spell it;
    // the rest of the line is read on from there (".list.opt A" works).
    spelled,
    // At a blank that ends it. The command machine compares the line's
    // characters so far without blanks, so the directive starts the line;
    // the condition machine compares the word since the last blank, so
    // `.if` and `.elif` act anywhere in a line.
    beforeBlank,
    // At the newline, when the line's characters without blanks spell it:
    // alone on its line, blanks anywhere allowed.
    aloneOnLine,
    // At the newline, when the word since the last blank spells it: a blank
    // after it hides it. (After a branch that ran, `.fi` is looked for as
    // aloneOnLine.)
    lastWord,
};

// The text a directive takes.
enum class Takes {
    nothing,     // the rest of the line is not read as text
    restOfLine,  // everything after the name to the newline, blanks included
                 // (.set and .go: after exactly one blank)
    linesToDend, // the rest of the line and every line up to .dend
    condition,   // the rest of the line, blanks dropped
};

// Where a directive acts, as bits: the places its machine acts on it.
namespace place {
// Top level: a map's top, or the body of an option being run, outside any
// description, name or menu.
constexpr unsigned top = 1U << 0;
// Inside a description, between .desc and .dend.
constexpr unsigned desc = 1U << 1;
// In a menu, between .list and .lend, outside the option bodies.
constexpr unsigned list = 1U << 2;
// In an option's body while its menu is being read (bodies run later, as
// top level).
constexpr unsigned body = 1U << 3;
// On the text of a .name line.
constexpr unsigned nameText = 1U << 4;
// Everywhere but labels and option bodies: where the condition machine runs.
constexpr unsigned outsideBodies = top | desc | list | nameText;
} // namespace place

struct DirectiveInfo {
    Directive directive;
    std::string_view name; // as written, dot included
    Machine machine;
    Seen seen;
    Takes takes;
    unsigned where; // place:: bits
};

// In the order of Directive, so directiveInfo can index it.
constexpr DirectiveInfo directive_table[] = {
    {Directive::Name, ".name", Machine::layout, Seen::spelled, Takes::restOfLine, place::top},
    {Directive::Desc, ".desc", Machine::layout, Seen::spelled, Takes::linesToDend, place::top},
    {Directive::Dend, ".dend", Machine::layout, Seen::aloneOnLine, Takes::nothing, place::desc},
    {Directive::List, ".list", Machine::layout, Seen::spelled, Takes::nothing, place::top},
    {Directive::Opt, ".opt", Machine::layout, Seen::spelled, Takes::restOfLine, place::list},
    {Directive::Loop, ".loop", Machine::layout, Seen::spelled, Takes::nothing, place::list},
    {Directive::Lend, ".lend", Machine::layout, Seen::spelled, Takes::nothing, place::list},
    // Also counted in bodies, so a nested menu's .tpo does not end the body.
    {Directive::Tpo, ".tpo", Machine::layout, Seen::spelled, Takes::nothing, place::body},
    {Directive::Set, ".set", Machine::command, Seen::beforeBlank, Takes::restOfLine, place::top},
    {Directive::Go, ".go", Machine::command, Seen::beforeBlank, Takes::restOfLine, place::top},
    {Directive::Break, ".break", Machine::command, Seen::aloneOnLine, Takes::nothing, place::top},
    {Directive::Exit, ".exit", Machine::command, Seen::aloneOnLine, Takes::nothing, place::top},
    {Directive::Die, ".die", Machine::command, Seen::aloneOnLine, Takes::nothing, place::top},
    {Directive::Win, ".win", Machine::command, Seen::aloneOnLine, Takes::nothing, place::top},
    {Directive::If, ".if", Machine::condition, Seen::beforeBlank, Takes::condition,
     place::outsideBodies},
    {Directive::Elif, ".elif", Machine::condition, Seen::beforeBlank, Takes::condition,
     place::outsideBodies},
    {Directive::Else, ".else", Machine::condition, Seen::lastWord, Takes::nothing,
     place::outsideBodies},
    {Directive::Fi, ".fi", Machine::condition, Seen::lastWord, Takes::nothing,
     place::outsideBodies},
};

constexpr size_t directive_count = sizeof directive_table / sizeof directive_table[0];

constexpr const DirectiveInfo &directiveInfo(Directive d) {
    return directive_table[static_cast<size_t>(d)];
}

// The name as written, dot included.
constexpr std::string_view nameOf(Directive d) {
    return directiveInfo(d).name;
}

constexpr bool isTableInOrder() {
    for (size_t i = 0; i < directive_count; i++) {
        if (static_cast<size_t>(directive_table[i].directive) != i) {
            return false;
        }
    }
    return true;
}
static_assert(directive_count == static_cast<size_t>(Directive::Fi) + 1);
static_assert(isTableInOrder(), "directive_table must follow the order of Directive");
