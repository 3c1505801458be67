// The memory routines that the compiler calls for zeroing and copying records;
// without a C runtime the program has to bring its own. This file is built
// with -ffreestanding so the loops are not turned back into calls to
// themselves.
#include <stddef.h>

extern "C" {

void* memset(void* dest, int value, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(dest);
    while (count-- != 0) *d++ = static_cast<unsigned char>(value);
    return dest;
}

void* memcpy(void* dest, const void* src, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(dest);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    while (count-- != 0) *d++ = *s++;
    return dest;
}

void* memmove(void* dest, const void* src, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(dest);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    if (d < s) {
        while (count-- != 0) *d++ = *s++;
    } else {
        d += count;
        s += count;
        while (count-- != 0) *--d = *--s;
    }
    return dest;
}

}  // extern "C"
