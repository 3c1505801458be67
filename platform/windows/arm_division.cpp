// Integer division on 32-bit ARM. Windows on ARM does not require a divide
// instruction, so the compiler calls these helpers, which the C runtime
// would bring. The compiler has already trapped a zero divisor. Note the
// operand order: divisor first; the quotient comes back in R0 and the
// remainder in R1, which is how a 64-bit result is returned.
#if defined(__arm__)

namespace {

unsigned long long DivideUnsigned(unsigned divisor, unsigned dividend) {
    unsigned quotient = 0;
    unsigned remainder = 0;
    for (int bit = 31; bit >= 0; --bit) {
        remainder = (remainder << 1) | ((dividend >> bit) & 1u);
        if (remainder >= divisor) {
            remainder -= divisor;
            quotient |= 1u << bit;
        }
    }
    return (static_cast<unsigned long long>(remainder) << 32) | quotient;
}

}  // namespace

extern "C" unsigned long long __rt_udiv(unsigned divisor, unsigned dividend) {
    return DivideUnsigned(divisor, dividend);
}

// The quotient is rounded toward zero; the remainder has the dividend's sign.
extern "C" unsigned long long __rt_sdiv(int divisor, int dividend) {
    unsigned magnitudeDivisor = divisor < 0 ? 0u - static_cast<unsigned>(divisor) : static_cast<unsigned>(divisor);
    unsigned magnitudeDividend = dividend < 0 ? 0u - static_cast<unsigned>(dividend) : static_cast<unsigned>(dividend);
    unsigned long long result = DivideUnsigned(magnitudeDivisor, magnitudeDividend);
    unsigned quotient = static_cast<unsigned>(result);
    unsigned remainder = static_cast<unsigned>(result >> 32);
    if ((divisor < 0) != (dividend < 0)) quotient = 0u - quotient;
    if (dividend < 0) remainder = 0u - remainder;
    return (static_cast<unsigned long long>(remainder) << 32) | quotient;
}

#endif
