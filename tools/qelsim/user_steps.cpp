// Step lines, words separated by blanks, texts in double quotes (with \"
// and \\ inside), "#" to the end of the line a comment:
//   dialog [NAME] | messagebox [TEXT]          what must be shown
//   title TEXT, contains ID TEXT, equals ID TEXT, shown ID, hidden ID,
//   enabled ID, disabled ID, position ID N     conditions on it
//   after MS                                   virtual time the user waits
//   click ID|TEXT, enter, escape, closebox, answer BUTTON, even-if-disabled
// IDs are numbers or IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO.
#include "tools/qelsim/user_steps.h"

#include <cctype>
#include <map>
#include <optional>
#include <sstream>

namespace {

using sim::control::UserStep;

struct Token {
    std::string text;
    bool quoted;
};

std::optional<std::vector<Token>> Tokens(const std::string& line, std::string* error) {
    std::vector<Token> tokens;
    size_t at = 0;
    while (at < line.size()) {
        char c = line[at];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++at;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            std::string text;
            for (++at; at < line.size() && line[at] != '"'; ++at) {
                if (line[at] == '\\' && at + 1 < line.size()) ++at;
                text += line[at];
            }
            if (at >= line.size()) {
                *error = "a text without its closing quote";
                return std::nullopt;
            }
            ++at;
            tokens.push_back({text, true});
        } else {
            size_t end = at;
            while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
            tokens.push_back({line.substr(at, end - at), false});
            at = end;
        }
    }
    return tokens;
}

std::optional<long> Number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    size_t used = 0;
    long value = 0;
    try {
        value = std::stol(text, &used, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (used != text.size()) return std::nullopt;
    return value;
}

std::optional<int> ControlId(const std::string& text) {
    static const std::map<std::string, int> kNamed = {
        {"IDOK", IDOK},         {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT}, {"IDRETRY", IDRETRY},
        {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES},       {"IDNO", IDNO}};
    auto named = kNamed.find(text);
    if (named != kNamed.end()) return named->second;
    auto number = Number(text);
    if (!number) return std::nullopt;
    return int(*number);
}

// One line's step; the reason in *error when the line is not one.
std::optional<UserStep> ParseStep(const std::vector<Token>& tokens, std::string* error) {
    size_t at = 0;
    auto next = [&](const char* what) -> const Token* {
        if (at < tokens.size()) return &tokens[at++];
        *error = std::string("missing ") + what + " after \"" + tokens[at - 1].text + "\"";
        return nullptr;
    };
    auto id = [&]() -> std::optional<int> {
        const Token* token = next("a control ID");
        if (!token) return std::nullopt;
        auto value = ControlId(token->text);
        if (!value) *error = "\"" + token->text + "\" is not a control ID";
        return value;
    };
    auto text = [&]() -> std::optional<std::u16string> {
        const Token* token = next("a text");
        if (!token) return std::nullopt;
        return sim::Utf16(token->text);
    };

    const Token& first = tokens[at++];
    std::optional<UserStep> step;
    if (first.text == "dialog" && !first.quoted) {
        std::string name;
        if (at < tokens.size() && (tokens[at].quoted || Number(tokens[at].text))) name = tokens[at++].text;
        step = UserStep::OnDialog(name);
    } else if (first.text == "messagebox" && !first.quoted) {
        std::u16string contains;
        if (at < tokens.size() && tokens[at].quoted) contains = sim::Utf16(tokens[at++].text);
        step = UserStep::OnMessageBox(contains);
    } else {
        *error = "a step begins with \"dialog\" or \"messagebox\", not \"" + first.text + "\"";
        return std::nullopt;
    }
    while (at < tokens.size()) {
        const std::string& word = tokens[at++].text;
        if (word == "title") {
            auto t = text();
            if (!t) return std::nullopt;
            step->Title(*t);
        } else if (word == "contains" || word == "equals") {
            auto control = id();
            if (!control) return std::nullopt;
            auto t = text();
            if (!t) return std::nullopt;
            if (word == "contains") step->TextContains(*control, *t);
            else step->TextEquals(*control, *t);
        } else if (word == "shown" || word == "hidden" || word == "enabled" || word == "disabled") {
            auto control = id();
            if (!control) return std::nullopt;
            if (word == "shown" || word == "hidden") step->Shown(*control, word == "shown");
            else step->Enabled(*control, word == "enabled");
        } else if (word == "position" || word == "after") {
            std::optional<int> control = word == "position" ? id() : std::optional<int>(0);
            if (!control) return std::nullopt;
            const Token* token = next("a number");
            if (!token) return std::nullopt;
            auto value = Number(token->text);
            if (!value || *value < 0) {
                *error = "\"" + token->text + "\" is not a number";
                return std::nullopt;
            }
            if (word == "position") step->Position(*control, int(*value));
            else step->After(uint64_t(*value));
        } else if (word == "click") {
            const Token* token = next("a control ID or caption");
            if (!token) return std::nullopt;
            auto control = token->quoted ? std::nullopt : ControlId(token->text);
            if (control) step->Click(*control);
            else step->Click(sim::Utf16(token->text));
        } else if (word == "answer") {
            auto button = id();
            if (!button) return std::nullopt;
            step->Answer(*button);
        } else if (word == "enter") {
            step->PressEnter();
        } else if (word == "escape") {
            step->PressEscape();
        } else if (word == "closebox") {
            step->UseCloseBox();
        } else if (word == "even-if-disabled") {
            step->EvenIfDisabled();
        } else {
            *error = "unknown word \"" + word + "\"";
            return std::nullopt;
        }
    }
    return step;
}

}  // namespace

std::vector<UserStep> ParseUserSteps(const std::string& text, std::string* error) {
    std::vector<UserStep> steps;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::string reason;
        auto tokens = Tokens(line, &reason);
        std::optional<UserStep> step;
        if (tokens && tokens->empty()) continue;
        if (tokens) step = ParseStep(*tokens, &reason);
        if (!step) {
            *error = "line " + std::to_string(number) + ": " + reason;
            return {};
        }
        steps.push_back(*step);
    }
    return steps;
}
