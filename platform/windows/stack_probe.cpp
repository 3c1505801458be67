// Stack probes. Windows commits a thread's stack one guard page at a time, so
// a frame larger than a page must touch each page from the top down before
// use; the compiler calls these routines for such frames, and each processor
// has its own name and register contract for them.

#if defined(__i386__)
// _alloca: EAX holds the frame size. The pages are touched and the stack
// pointer is lowered by EAX on return; other registers are kept.
__asm__(
    ".text\n"
    ".globl __alloca\n"
    ".def __alloca; .scl 2; .type 32; .endef\n"
    "__alloca:\n"
    "    pushl %ecx\n"
    "    leal 8(%esp), %ecx\n"
    "1:  cmpl $0x1000, %eax\n"
    "    jb 2f\n"
    "    subl $0x1000, %ecx\n"
    "    testl %eax, (%ecx)\n"
    "    subl $0x1000, %eax\n"
    "    jmp 1b\n"
    "2:  subl %eax, %ecx\n"
    "    testl %eax, (%ecx)\n"
    "    movl %esp, %eax\n"
    "    movl %ecx, %esp\n"
    "    movl (%eax), %ecx\n"
    "    pushl 4(%eax)\n"
    "    ret\n");
#elif defined(__x86_64__)
// ___chkstk_ms: RAX holds the frame size. Only the pages are touched; the
// caller lowers the stack pointer itself, so every register is kept.
__asm__(
    ".text\n"
    ".globl ___chkstk_ms\n"
    ".def ___chkstk_ms; .scl 2; .type 32; .endef\n"
    "___chkstk_ms:\n"
    "    pushq %rcx\n"
    "    pushq %rax\n"
    "    leaq 24(%rsp), %rcx\n"
    "1:  cmpq $0x1000, %rax\n"
    "    jb 2f\n"
    "    subq $0x1000, %rcx\n"
    "    testq %rax, (%rcx)\n"
    "    subq $0x1000, %rax\n"
    "    jmp 1b\n"
    "2:  subq %rax, %rcx\n"
    "    testq %rax, (%rcx)\n"
    "    popq %rax\n"
    "    popq %rcx\n"
    "    ret\n");
#elif defined(__arm__)
// __chkstk (Thumb-2): R4 holds the frame size in words and comes back as the
// size in bytes, which the caller subtracts; only R12 and the flags may change.
__asm__(
    ".text\n"
    ".syntax unified\n"
    ".thumb\n"
    ".globl __chkstk\n"
    ".def __chkstk; .scl 2; .type 32; .endef\n"
    ".p2align 2\n"
    "__chkstk:\n"
    "    push {r5, r6}\n"
    "    lsls r4, r4, #2\n"
    "    add r12, sp, #8\n"
    "    sub r5, r12, r4\n"
    "1:  sub r12, r12, #4096\n"
    "    cmp r12, r5\n"
    "    bls 2f\n"
    "    ldr r6, [r12]\n"
    "    b 1b\n"
    "2:  ldr r6, [r5]\n"
    "    pop {r5, r6}\n"
    "    bx lr\n");
#elif defined(__aarch64__)
// __chkstk: X15 holds the frame size in units of 16 bytes; the caller lowers
// the stack pointer itself. Only X16, X17 and the flags may change.
__asm__(
    ".text\n"
    ".globl __chkstk\n"
    ".def __chkstk; .scl 2; .type 32; .endef\n"
    ".p2align 2\n"
    "__chkstk:\n"
    "    lsl x16, x15, #4\n"
    "    mov x17, sp\n"
    "    sub x16, x17, x16\n"
    "1:  sub x17, x17, #1, lsl #12\n"
    "    cmp x17, x16\n"
    "    b.ls 2f\n"
    "    ldr xzr, [x17]\n"
    "    b 1b\n"
    "2:  ldr xzr, [x16]\n"
    "    ret\n");
#else
#error "stack probe: unsupported processor"
#endif
