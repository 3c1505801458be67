// Writes the program icon as an .ico file: one 256 x 256 image, 32 bits per
// pixel with alpha, stored as a device-independent bitmap (not PNG) so that
// every Windows version and resource tool reads it.
//
//   make_icon <output.ico>
#include <cstdio>
#include <fstream>
#include <string>

#include "printer_picture.h"

namespace {

constexpr int kSize = 256;

void PutWord(std::string& out, unsigned value) {
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void PutDword(std::string& out, unsigned long value) {
    PutWord(out, value & 0xFFFF);
    PutWord(out, (value >> 16) & 0xFFFF);
}

// BITMAPINFOHEADER, the colour rows bottom up in BGRA, then the 1-bit AND
// mask (set where the picture is fully transparent), its rows padded to 32 bits.
std::string IconImage(const icon::Picture& picture) {
    const int size = picture.size;
    const int maskStride = ((size + 31) / 32) * 4;
    std::string image;
    PutDword(image, 40);
    PutDword(image, size);
    PutDword(image, 2 * size);  // colour bitmap and mask together
    PutWord(image, 1);
    PutWord(image, 32);
    PutDword(image, 0);  // BI_RGB
    PutDword(image, (unsigned long)size * size * 4 + (unsigned long)maskStride * size);
    for (int i = 0; i < 4; ++i) PutDword(image, 0);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const icon::Rgba& p = picture.At(x, y);
            image += char(p.b);
            image += char(p.g);
            image += char(p.r);
            image += char(p.a);
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        std::string row(maskStride, '\0');
        for (int x = 0; x < size; ++x)
            if (picture.At(x, y).a == 0) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        image += row;
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon <output.ico>\n");
        return 2;
    }
    std::string image = IconImage(icon::DrawPrinter(kSize));
    std::string file;
    PutWord(file, 0);  // ICONDIR: reserved, type 1 (icon), one image
    PutWord(file, 1);
    PutWord(file, 1);
    file += char(0);  // width and height 256 are written as 0
    file += char(0);
    file += char(0);  // no palette
    file += char(0);
    PutWord(file, 1);  // planes
    PutWord(file, 32);
    PutDword(file, image.size());
    PutDword(file, 6 + 16);
    file += image;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(file.data(), std::streamsize(file.size()));
    if (!out) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
