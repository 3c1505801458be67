// Drawing a dialog or message box in the terminal (QEL_RENDER=1): a box with
// the title, the controls at their dialog-unit places scaled to character
// cells (four units a column, eight a row), in UTF-8 with East Asian wide
// characters taking two columns.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/windows/windows.h"

namespace sim::ui {
namespace {

// Joins a high surrogate with the low one after it: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
// = 0x1F600. A surrogate without its partner passes through with its own value.
std::u32string CodePoints(const std::u16string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out += c;
    }
    return out;
}

// A character outside these ranges counts as one column, combining marks such as U+0301 included.
// Wrap and Canvas::Text both measure with this function, so a line wrapped to a width also fits a
// field of that width.
int Columns(char32_t c) {
    bool wide =
        c >= 0x1100 && (c <= 0x115F || c == 0x2329 || c == 0x232A || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
                        (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE6F) ||
                        (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD));
    return wide ? 2 : 1;
}

int Columns(const std::u32string& text) {
    int n = 0;
    for (char32_t c : text) n += Columns(c);
    return n;
}

// Splits a code point above 0xFFFF back into its surrogate pair first, because Utf8 takes UTF-16:
// 0x1F600 becomes D83D DE00.
std::string Utf8Of(char32_t c) {
    std::u16string s;
    if (c >= 0x10000) {
        s += char16_t(0xD800 + ((c - 0x10000) >> 10));
        s += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        s += char16_t(c);
    }
    return Utf8(s);
}

std::u32string Plain(const std::u16string& text) { return CodePoints(text); }

// Drops an ampersand and keeps the character after it, whatever that is: "Save &As" gives "Save
// As" and "A && B" gives "A & B". An ampersand at the very end has nothing to mark and stays.
std::u32string WithoutMnemonics(const std::u16string& text) {
    std::u32string in = CodePoints(text), out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == U'&' && i + 1 < in.size()) ++i;
        out += in[i];
    }
    return out;
}

// Lines of at most `width` columns: paragraphs at line breaks, wrapped at the
// last blank that fits, or anywhere when there is none.
std::vector<std::u32string> Wrap(const std::u32string& text, int width) {
    std::vector<std::u32string> lines;
    // A bordered edit control of two columns or fewer asks for a width of zero or less; it gets no
    // lines.
    if (width <= 0) return lines;
    std::u32string paragraph;
    auto flush = [&](const std::u32string& p) {
        std::u32string line;
        int used = 0;
        for (char32_t c : p) {
            int w = Columns(c);
            // With width 5, "ab cde" overflows at "e": the line "ab cd" is cut at its blank into
            // "ab", and "cd" is carried over, so the next line becomes "cde".
            if (used + w > width) {
                size_t blank = line.rfind(U' ');
                std::u32string rest;
                // When the overflowing character is itself a blank, the line already ends at a
                // word and stays whole. That blank is then dropped below, so the next line does
                // not start with it.
                if (blank != std::u32string::npos && c != U' ') {
                    rest = line.substr(blank + 1);
                    line.resize(blank);
                }
                lines.push_back(line);
                line = rest;
                used = Columns(line);
                if (c == U' ' && line.empty()) continue;
            }
            line += c;
            used += w;
        }
        lines.push_back(line);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // CR LF counts as one break: the CR is skipped and the LF ends the paragraph. A CR or LF
        // by itself ends one too.
        if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') continue;
        if (c == U'\n' || c == U'\r') {
            flush(paragraph);
            paragraph.clear();
        } else {
            // A tab or other control character would move the terminal's cursor and upset the
            // grid, so it becomes a blank.
            paragraph += c < 0x20 ? U' ' : c;
        }
    }
    // A break at the end of the text adds no empty line, while an empty text still gives one empty
    // line.
    if (!paragraph.empty() || lines.empty()) flush(paragraph);
    return lines;
}

// A grid of terminal cells counted from zero. A cell holds the UTF-8 of one character, or an empty
// string where it is the right half of a wide one. Drawing outside the grid is dropped, so callers
// need not clip.
class Canvas {
public:
    Canvas(int rows, int columns)
        : rows_(rows), columns_(columns), cells_(rows, std::vector<std::string>(columns, " ")) {}

    int Rows() const { return rows_; }
    int ColumnCount() const { return columns_; }

    // Writes text from (row, column), cut at column `end`; a wide character
    // fills its cell and blanks the next one.
    void Text(int row, int column, const std::u32string& text, int end = -1) {
        if (row < 0 || row >= rows_) return;
        // The limit is brought inside the grid, which also keeps the write to the second cell of a
        // wide character in range.
        if (end < 0 || end > columns_) end = columns_;
        for (char32_t c : text) {
            int w = Columns(c);
            // A wide character with one column left is dropped rather than halved, and the rest of
            // the text with it.
            if (column < 0 || column + w > end) break;
            cells_[row][column] = Utf8Of(c);
            // The second cell is empty and not a blank because the glyph already covers two
            // columns; a blank would push the rest of the row to the right.
            if (w == 2) cells_[row][column + 1] = "";
            column += w;
        }
    }

    // Clears the inside as well as drawing the frame, so a box must be drawn before its contents.
    // A height or width under two draws nothing.
    void Box(int top, int left, int height, int width, const std::u32string& label = U"") {
        if (height < 2 || width < 2) return;
        int bottom = top + height - 1, right = left + width - 1;
        for (int c = left + 1; c < right; ++c) {
            Put(top, c, "─");
            Put(bottom, c, "─");
        }
        for (int r = top + 1; r < bottom; ++r) {
            Put(r, left, "│");
            Put(r, right, "│");
            for (int c = left + 1; c < right; ++c) Put(r, c, " ");
        }
        Put(top, left, "┌");
        Put(top, right, "┐");
        Put(bottom, left, "└");
        Put(bottom, right, "┘");
        if (!label.empty()) Text(top, left + 2, U" " + label + U" ", right);
    }

    // Blanks at the end of a row are cut, but an empty row keeps its line break, so the height
    // stays the same.
    std::string Lines() const {
        std::string out;
        for (const auto& row : cells_) {
            std::string line;
            for (const auto& cell : row) line += cell;
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out += line + "\n";
        }
        return out;
    }

private:
    void Put(int row, int column, const char* glyph) {
        if (row >= 0 && row < rows_ && column >= 0 && column < columns_) cells_[row][column] = glyph;
    }
    int rows_, columns_;
    std::vector<std::vector<std::string>> cells_;
};

struct Place {
    int row, column, rows, columns;
};

// Rounds to the nearest cell and adds one for the dialog's frame. x 7, y 14, cx 50, cy 14 give
// column 3, row 3, 13 columns and 2 rows. A tiny control still gets one cell.
Place PlaceOf(const Window& control) {
    Place p;
    p.column = 1 + (control.x + 2) / 4;
    p.row = 1 + (control.y + 4) / 8;
    p.columns = std::max(1, (control.cx + 2) / 4);
    p.rows = std::max(1, (control.cy + 4) / 8);
    return p;
}

// Walks the tree depth first and adds one line for an item, then its children if it is expanded.
// The prefix carries the connecting lines of the levels above.
void TreeLines(const Window& tree, const std::vector<uintptr_t>& level, const std::u32string& prefix, bool root,
               std::vector<std::u32string>* out) {
    bool lines = (tree.style & TVS_HASLINES) != 0;
    bool atRoot = (tree.style & TVS_LINESATROOT) != 0;
    for (size_t i = 0; i < level.size(); ++i) {
        auto found = tree.items.find(level[i]);
        if (found == tree.items.end()) continue;
        bool last = i + 1 == level.size();
        std::u32string branch = !lines || (root && !atRoot) ? U"" : (last ? U"└─" : U"├─");
        out->push_back(prefix + branch + Plain(found->second.text));
        if (found->second.state & TVIS_EXPANDED) {
            // Below the last item of a level there is nothing left to connect, so its children are
            // indented with blanks; below the others the vertical line goes on. With lines at the
            // root, an expanded last root "A" with one child "B" gives "└─A" and "  └─B".
            std::u32string inner = !lines || (root && !atRoot) ? prefix + U"  " : prefix + (last ? U"  " : U"│ ");
            TreeLines(tree, found->second.children, inner, false, out);
        }
    }
}

void DrawControl(Canvas& canvas, const Window& control) {
    Place p = PlaceOf(control);
    // The upper of the two middle rows when the height is even: row 2 with 4 rows gives row 3.
    int middle = p.row + (p.rows - 1) / 2;
    switch (control.kind) {
        case WindowKind::Button: {
            std::u32string caption = WithoutMnemonics(control.text);
            // Both forms are equally wide, "[ OK ]" and "[(OK)]", so disabling a button does not
            // shift its caption.
            std::u32string label = control.enabled ? U"[ " + caption + U" ]" : U"[(" + caption + U")]";
            int start = p.column + std::max(0, (p.columns - Columns(label)) / 2);
            // A caption wider than its button runs past the button's edge and is cut at the canvas
            // edge instead.
            canvas.Text(middle, start, label, std::max(p.column + p.columns, start + Columns(label)));
            break;
        }
        case WindowKind::Static: {
            auto lines = Wrap(Plain(control.text), p.columns);
            for (int i = 0; i < p.rows && i < static_cast<int>(lines.size()); ++i)
                canvas.Text(p.row + i, p.column, lines[i], p.column + p.columns);
            break;
        }
        case WindowKind::Edit: {
            // A frame takes two rows, so a bordered field with fewer than three is drawn as bare
            // text.
            bool border = (control.style & WS_BORDER) != 0 && p.rows >= 3;
            int inner = border ? p.columns - 2 : p.columns;
            int height = border ? p.rows - 2 : p.rows;
            if (border) canvas.Box(p.row, p.column, p.rows, p.columns, control.enabled ? U"" : U"disabled");
            auto lines = Wrap(Plain(control.text), inner);
            // The caret stays at the end, so a full pane shows its last lines.
            size_t first = lines.size() > static_cast<size_t>(height) ? lines.size() - height : 0;
            for (int i = 0; i < height && first + i < lines.size(); ++i)
                canvas.Text(p.row + (border ? 1 : 0) + i, p.column + (border ? 1 : 0), lines[first + i],
                            p.column + (border ? 1 : 0) + inner);
            break;
        }
        case WindowKind::Progress: {
            // An empty range would divide by zero below, so the span is at least one.
            int span = std::max(1, control.high - control.low);
            int percent = (control.pos - control.low) * 100 / span;
            std::u32string number = U" " + Plain(Utf16(std::to_string(percent))) + U"%";
            // The brackets take two columns and the number the rest. In 20 columns, position 50 of
            // 0 to 200 gives " 25%", a bar of 14 and 14 * 50 / 200 = 3 filled cells.
            int bar = std::max(1, p.columns - 2 - Columns(number));
            int filled = bar * (control.pos - control.low) / span;
            std::u32string text =
                U"[" + std::u32string(filled, U'█') + std::u32string(bar - filled, U'░') + U"]" + number;
            canvas.Text(middle, p.column, text, p.column + p.columns);
            break;
        }
        case WindowKind::Tree: {
            canvas.Box(p.row, p.column, p.rows, p.columns, control.enabled ? U"" : U"disabled");
            std::vector<std::u32string> lines;
            TreeLines(control, control.roots, U"", true, &lines);
            // Two rows belong to the frame; items that do not fit below are left out.
            for (int i = 0; i + 2 < p.rows && i < static_cast<int>(lines.size()); ++i)
                canvas.Text(p.row + 1 + i, p.column + 1, lines[i], p.column + p.columns - 1);
            break;
        }
        default:
            break;
    }
}

// Sizes are rounded up so that a control at the edge keeps its cell: cx 186 and cy 95 give 47 by
// 12 cells, plus two each way for the frame. The floor of 24 columns leaves room for a title.
std::string DrawDialog(const Window& dialog) {
    int columns = std::max(24, (dialog.cx + 3) / 4) + 2;
    int rows = (dialog.cy + 7) / 8 + 2;
    Canvas canvas(rows, columns);
    canvas.Box(0, 0, rows, columns, Plain(dialog.text) + (dialog.enabled ? U"" : U" (disabled)"));
    // WS_CAPTION consists of two bits, one of them WS_BORDER, so the whole mask is compared; a
    // border alone is no title bar. The mark ends just before the corner and is drawn over a long
    // title.
    if ((dialog.style & WS_SYSMENU) && (dialog.style & WS_CAPTION) == WS_CAPTION) canvas.Text(0, columns - 4, U"[x]");
    for (HWND child : dialog.children) {
        Window* control = FindLocked(child);
        if (control && control->visible) DrawControl(canvas, *control);
    }
    return canvas.Lines();
}

std::u32string IconMark(UINT type) {
    // The icon is a number within these bits and not a set of flags: MB_ICONEXCLAMATION has the
    // bits of both the hand and the question mark.
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND:
            return U"(x) ";
        case MB_ICONQUESTION:
            return U"(?) ";
        case MB_ICONEXCLAMATION:
            return U"(!) ";
        case MB_ICONASTERISK:
            return U"(i) ";
        default:
            return U"";
    }
}

std::string DrawMessageBox(const Window& box) {
    std::u32string buttons;
    for (int id : MessageBoxButtons(box.type)) {
        if (!buttons.empty()) buttons += U"  ";
        buttons += U"[ " + Plain(ButtonCaption(id)) + U" ]";
    }
    std::u32string text = IconMark(box.type) + Plain(box.message);
    int inner = std::max({Columns(buttons), Columns(Plain(box.text)) + 4, 20});
    // The message widens the box up to 56 columns and is wrapped beyond that, while buttons and
    // caption may widen it further. An 80-column message with one short button gives a canvas of
    // 60.
    inner = std::max(inner, std::min(56, Columns(text)));
    auto lines = Wrap(text, inner);
    // The five extra rows are the two frame rows, a blank row above the text, one below it, and
    // the buttons.
    int rows = static_cast<int>(lines.size()) + 5;
    Canvas canvas(rows, inner + 4);
    canvas.Box(0, 0, rows, inner + 4, Plain(box.text));
    for (size_t i = 0; i < lines.size(); ++i) canvas.Text(2 + static_cast<int>(i), 2, lines[i]);
    canvas.Text(rows - 2, 2 + (inner - Columns(buttons)) / 2, buttons);
    return canvas.Lines();
}

}  // namespace

// Reads the environment on each call; a value other than "1" turns drawing off. ActionOn calls
// this before it carries out the action, so the frame shows what the user saw when acting.
void RenderLocked(const Window& window, const std::string& heading) {
    const char* render = std::getenv("QEL_RENDER");
    if (!render || std::strcmp(render, "1") != 0) return;
    std::string frame = "── " + heading + " ──\n";
    frame += window.kind == WindowKind::MessageBox ? DrawMessageBox(window) : DrawDialog(window);
    frame += "\n";
    std::fwrite(frame.data(), 1, frame.size(), stdout);
    std::fflush(stdout);
}

}  // namespace sim::ui
