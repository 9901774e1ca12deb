@ The present loops for ARMv5TE and up (no NEON, no ARMv6 media
@ instructions): RGB565 rows to XRGB8888 rows, XRGB8888 rows to RGB565,
@ each straight and turned a quarter.
@
@ Under qemu-arm every instruction costs about the same and a load or store
@ of several registers less than as many single ones, so the loops load and
@ store as many pixels at a time as the registers hold and spend as few
@ instructions per pixel as they can.
@
@ RGB565 to XRGB8888 straight, by arithmetic:
@ per pixel the result is the general routine's
@   ((p & 0xF800) << 8) | ((p & 0x7E0) << 5) | ((p & 0x1F) << 3) | 0xFF000000
@ Two source pixels come from one word load (low half first). Red and blue
@ move by different amounts (8 and 3), so one multiply moves both: with
@ m = p & 0xF81F (red at 11-15, blue at 0-4),
@   m * 0x108 = m << 8 + m << 3
@ holds blue at 3-7 and 8-12 and red at 14-18 and 19-23; the four copies do
@ not overlap, so the sum carries nothing, and the mask 0x00F800F8 keeps
@ blue at 3-7 and red at 19-23. The high pixel of the word takes the same
@ form in the top word of a long multiply: m' = w & 0xF81F0000 times
@ 0x01080000 (2^24 + 2^19) puts its copies at 35-39, 40-44, 46-50 and
@ 51-55, that is 3-7, 8-12, 14-18 and 19-23 of the top word, the bottom
@ word being 0. Both greens are taken by one mask, g = w & 0x07E007E0:
@ g << 5 puts the low pixel's at 10-15 (the high one's lands in 26-31,
@ under the spare byte that is set anyway) and g >> 11 the high pixel's.
@ Eleven data instructions for two pixels, and one store of both words.
@ (A table of all 65536 results, below, is slower here: 2 instructions and
@ 2 loads a pair, but the loads of random pixels wander over 256 KB.)
@
@ RGB565 to XRGB8888 turned, through a table: the table holds the result
@ for each of the 65536 pixel values (pixel_fast.cpp fills it from the
@ per-pixel form). The turn has no room in the registers for the six
@ constants of the arithmetic beside its four destination rows, and a
@ table load costs less than the spilling would. Two
@ pixels come from one word w; their table offsets 4p are one instruction
@ each and go straight into the load's shifted register:
@   low pixel:  (w << 16) >> 14           (the low half, times 4)
@   high pixel: (w & ~0xC000) >> 14       (bits 14-15 cleared, the high half times 4)
@
@ XRGB8888 to RGB565, per pixel v:
@   ((v & 0xF80000) >> 8) | ((v & 0xFC00) >> 5) | ((v & 0xF8) >> 3)
@ Red and blue move right by different amounts (8 and 3); one long multiply
@ moves both: m = v & 0x00F800F8 times 2^24 + 2^29 holds, in its top word,
@ red at 11-15 and blue at 0-4, and a second copy of red at 16-20 (the four
@ copies do not overlap, so nothing carries). The spare copy is cleared in
@ the low pixel of a word and shifted out of the high one.

        .syntax unified
        .arm
        .text

@ LOW565 dst, word, table: the XRGB8888 form of the low pixel of `word`.
        .macro  LOW565 dst, word, table
        mov     \dst, \word, lsl #16
        ldr     \dst, [\table, \dst, lsr #14]
        .endm
@ HIGH565 dst, word, table: of the high pixel.
        .macro  HIGH565 dst, word, table
        bic     \dst, \word, #0xC000
        ldr     \dst, [\table, \dst, lsr #14]
        .endm

@ Registers while converting:
@   r0 source (2-aligned), r1 destination (4-aligned), r2 pixels left
@   r3 0x0000F81F  r4 0x108  r5 0x00F800F8  r6 0xF81F0000  r7 0x01080000
@   r8 0x07E007E0  r9 the source word  r10, r11 the two results
@   r12 the greens  lr the bottom word of the long multiply (unused)

@ PAIR store: convert the two pixels of one loaded word; store = 1 writes
@ them once, 2 writes each twice (a doubled row).
        .macro  PAIR store
        ldr     r9, [r0], #4                    @ two pixels, low half first
        and     r10, r9, r3                     @ low pixel's red and blue
        and     r11, r9, r6                     @ high pixel's red and blue
        and     r12, r9, r8                     @ both greens
        mul     r10, r4, r10                    @ copies << 8 and << 3
        umull   lr, r11, r7, r11                @ top word: copies at the same bits
        and     r10, r10, r5                    @ blue 3-7, red 19-23
        and     r11, r11, r5
        orr     r10, r10, r12, lsl #5           @ low green to 10-15
        orr     r11, r11, r12, lsr #11          @ high green to 10-15
        orr     r10, r10, #0xFF000000           @ the spare byte set
        orr     r11, r11, #0xFF000000
        .if \store == 1
        stmia   r1!, {r10, r11}
        .else
        mov     r9, r10
        mov     r12, r11
        stmia   r1!, {r9, r10, r11, r12}        @ low, low, high, high
        .endif
        .endm

@ SINGLE store: one pixel from a halfword load, as the low half of PAIR.
        .macro  SINGLE store
        ldrh    r9, [r0], #2
        and     r10, r9, r3
        and     r12, r9, r8
        mul     r10, r4, r10
        and     r10, r10, r5
        orr     r10, r10, r12, lsl #5
        orr     r10, r10, #0xFF000000
        .if \store == 1
        str     r10, [r1], #4
        .else
        mov     r11, r10
        stmia   r1!, {r10, r11}
        .endif
        .endm

@ ROW name, store: one routine.
@ Entry:   any stack (8-aligned, as the AAPCS gives it), r0 = source row
@          (RGB565, 2-aligned), r1 = destination row (XRGB8888, 4-aligned),
@          r2 = pixels (nothing done when not positive).
@ Uses:    36 bytes of the caller's stack for r4-r11 and lr.
@ Exit:    the same stack; r0-r3 and r12 clobbered, r4-r11 preserved; no
@          result. Returns with bx (pop into pc), so Thumb callers return.
@ Order:   one pixel first when the source is not 4-aligned, so that every
@          further load takes two; then blocks of 16 pixels (8 words), then
@          the pairs left, then a last single pixel.
        .macro  ROW name, store
        .global \name
        .type   \name, %function
        .balign 32
\name:
        cmp     r2, #0
        bxle    lr
        push    {r4-r11, lr}
        ldr     r3, =0x0000F81F
        mov     r4, #0x108
        ldr     r5, =0x00F800F8
        ldr     r6, =0xF81F0000
        ldr     r7, =0x01080000
        ldr     r8, =0x07E007E0
        tst     r0, #2
        beq     1f
        SINGLE  \store                          @ the source now on a word
        subs    r2, r2, #1
        beq     4f
1:      subs    r2, r2, #16                     @ r2 = pixels left - 16
        blt     3f
2:      PAIR    \store                          @ a block of 16 pixels
        PAIR    \store
        PAIR    \store
        PAIR    \store
        PAIR    \store
        PAIR    \store
        PAIR    \store
        PAIR    \store
        subs    r2, r2, #16
        bge     2b
3:      adds    r2, r2, #14                     @ r2 = pixels left - 2
        blt     5f
6:      PAIR    \store
        subs    r2, r2, #2
        bge     6b
5:      tst     r2, #1                          @ -1: one pixel left, -2: none
        beq     4f
        SINGLE  \store
4:      pop     {r4-r11, pc}
        .ltorg
        .size   \name, . - \name
        .endm

        ROW     zvRowRgb565ToXrgb8888, 1
        ROW     zvRowRgb565ToXrgb8888Doubled, 2

@ zvTurnRgb565ToXrgb8888(from, step, to, toPitch, count, table): four
@ destination rows at to, to + toPitch, to + 2 toPitch, to + 3 toPitch, each
@ `count` pixels (even, at least 2), from four neighbouring source columns:
@ the two words at `from` (4-aligned) give pixel 0 of the four rows (low
@ and high halves in turn), the two words at from + step pixel 1, and so on.
@ A tile of two source rows and four columns is read and written a word
@ pair at a time, so both sides move along in order.
@ Uses 36 bytes of the caller's stack; r0-r3 and r12 clobbered.
@ Registers: r0 from, r1 step, r2 r8 r9 r10 the four rows, r3 table,
@ r4 r5 this source row's words, r6 r7 the next row's, r11 r12 results,
@ lr pixels left.
        .global zvTurnRgb565ToXrgb8888
        .type   zvTurnRgb565ToXrgb8888, %function
        .balign 32
zvTurnRgb565ToXrgb8888:
        push    {r4-r11, lr}
        ldr     lr, [sp, #36]
        add     r8, r2, r3
        add     r9, r8, r3
        add     r10, r9, r3
        ldr     r3, [sp, #40]
1:      ldr     r4, [r0]
        ldr     r5, [r0, #4]
        ldr     r6, [r0, r1]!
        ldr     r7, [r0, #4]
        add     r0, r0, r1
        LOW565  r11, r4, r3
        LOW565  r12, r6, r3
        stmia   r2!, {r11, r12}
        HIGH565 r11, r4, r3
        HIGH565 r12, r6, r3
        stmia   r8!, {r11, r12}
        LOW565  r11, r5, r3
        LOW565  r12, r7, r3
        stmia   r9!, {r11, r12}
        HIGH565 r11, r5, r3
        HIGH565 r12, r7, r3
        stmia   r10!, {r11, r12}
        subs    lr, lr, #2
        bgt     1b
        pop     {r4-r11, pc}
        .size   zvTurnRgb565ToXrgb8888, . - zvTurnRgb565ToXrgb8888

@ PIXEL8888 dst, v, clean: the RGB565 form of `v` in dst (not v itself, which
@ is read after the multiply); with clean = 1
@ the spare copy of red is cleared (a low pixel), else left at 16-20.
@ Needs r8 = 0x00F800F8, r9 = 0x21000000 (2^29 + 2^24); uses r10, r11.
        .macro  PIXEL8888 dst, v, clean
        and     r10, \v, r8
        umull   r11, \dst, r10, r9
        and     r10, \v, #0xFC00
        .if \clean
        bic     \dst, \dst, #0x1F0000
        .endif
        orr     \dst, \dst, r10, lsr #5
        .endm

@ PAIR8888 dst, low, high: two pixels in one word; dst may be `high` (read
@ first), never `low`; uses r12.
        .macro  PAIR8888 dst, low, high
        PIXEL8888 r12, \high, 0
        PIXEL8888 \dst, \low, 1
        orr     \dst, \dst, r12, lsl #16
        .endm

@ zvRowXrgb8888ToRgb565(from, to, count): `count` XRGB8888 pixels at `from`
@ (4-aligned) to RGB565 at `to` (2-aligned); nothing when count is not
@ positive. One pixel first when `to` is not on a word, so that every
@ further store takes two; then blocks of 8 pixels, pairs, a last pixel.
@ Uses 36 bytes of the caller's stack; r0-r3 and r12 clobbered.
@ Registers: r0 from, r1 to, r2 pixels left, r3 lr r4-r7 source pixels and
@ results, r8 r9 the constants, r10-r12 working.
        .global zvRowXrgb8888ToRgb565
        .type   zvRowXrgb8888ToRgb565, %function
        .balign 32
zvRowXrgb8888ToRgb565:
        cmp     r2, #0
        bxle    lr
        push    {r4-r11, lr}
        ldr     r8, =0x00F800F8
        mov     r9, #0x21000000
        tst     r1, #2
        beq     1f
        ldr     r4, [r0], #4                    @ the destination now on a word
        PIXEL8888 r5, r4, 1
        strh    r5, [r1], #2
        subs    r2, r2, #1
        beq     4f
1:      subs    r2, r2, #8                      @ r2 = pixels left - 8
        blt     3f
2:      ldmia   r0!, {r3-r7, lr}                @ 6 of the 8 pixels
        PAIR8888 r4, r3, r4
        PAIR8888 r6, r5, r6
        PAIR8888 lr, r7, lr
        stmia   r1!, {r4, r6, lr}
        ldmia   r0!, {r4, r5}
        PAIR8888 r5, r4, r5
        str     r5, [r1], #4
        subs    r2, r2, #8
        bge     2b
3:      adds    r2, r2, #6                      @ r2 = pixels left - 2
        blt     5f
6:      ldmia   r0!, {r4, r5}
        PAIR8888 r5, r4, r5
        str     r5, [r1], #4
        subs    r2, r2, #2
        bge     6b
5:      tst     r2, #1                          @ -1: one pixel left, -2: none
        beq     4f
        ldr     r4, [r0]
        PIXEL8888 r5, r4, 1
        strh    r5, [r1]
4:      pop     {r4-r11, pc}
        .ltorg
        .size   zvRowXrgb8888ToRgb565, . - zvRowXrgb8888ToRgb565

@ zvTurnXrgb8888ToRgb565(from, step, to0, to1, count):
@ two destination rows at `to0` and `to1` (both 4-aligned), each `count`
@ pixels (even, at least 2), from two neighbouring source columns: the
@ words at `from` and from + 4 give pixel 0 of to0 and to1, those at
@ from + step pixel 1, and so on; each pair of pixels is one word store.
@ Uses 36 bytes of the caller's stack; r0-r3 and r12 clobbered.
@ Registers: r0 from, r1 step, r2 to0, r3 to1, r4 r5 this source row's
@ pixels, r6 r7 the next row's, r8 r9 the constants, r10-r12 working, lr
@ pixels left.
        .global zvTurnXrgb8888ToRgb565
        .type   zvTurnXrgb8888ToRgb565, %function
        .balign 32
zvTurnXrgb8888ToRgb565:
        push    {r4-r11, lr}
        ldr     lr, [sp, #36]
        ldr     r8, =0x00F800F8
        mov     r9, #0x21000000
1:      ldmia   r0, {r4, r5}
        add     r0, r0, r1
        ldmia   r0, {r6, r7}
        add     r0, r0, r1
        PAIR8888 r6, r4, r6
        PAIR8888 r7, r5, r7
        str     r6, [r2], #4
        str     r7, [r3], #4
        subs    lr, lr, #2
        bgt     1b
        pop     {r4-r11, pc}
        .ltorg
        .size   zvTurnXrgb8888ToRgb565, . - zvTurnXrgb8888ToRgb565

        .section .note.GNU-stack, "", %progbits
