// The program icon's picture: a blue outline drawing of a printer on a
// transparent background.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace icon {

struct Rgba {
    uint8_t r, g, b, a;
};

// Square picture, rows top to bottom, straight (not premultiplied) alpha.
struct Picture {
    int size = 0;
    std::vector<Rgba> pixels;
    const Rgba& At(int x, int y) const { return pixels[std::size_t(y) * size + x]; }
};

Picture DrawPrinter(int size);

}  // namespace icon
