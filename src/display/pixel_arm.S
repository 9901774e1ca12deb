@ The present loop of an RGB565 surface on a 32-bit screen, for ARMv5TE and
@ up (no NEON, no ARMv6 media instructions): RGB565 rows to XRGB8888 rows.
@
@ Per pixel the result is the general routine's:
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

        .syntax unified
        .arm
        .text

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

        .section .note.GNU-stack, "", %progbits
