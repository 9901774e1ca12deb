@ Register-level probes for the thunk tests: a caller that sets every
@ register it can and records what a call left in them, and an application
@ function that records what it was called with.

        .syntax unified
        .arm
        .text

@ void probeCall(ProbeCall* call)
@ ProbeCall: entry (0), registers r0-r3 (4), eight stack words (20), then
@ out: r0-r3 and r12 after the call (52), r4-r11 after the call (72).
@ r4-r11 are set to 0x44444444 .. 0xBBBBBBBB before the call.
        .global probeCall
        .type   probeCall, %function
probeCall:
        push    {r4-r11, lr}
        push    {r0}                            @ the record, 40 bytes pushed
        sub     sp, sp, #32
        add     r1, r0, #20
        ldmia   r1, {r2-r9}
        stmia   sp, {r2-r9}                     @ the stack words
        ldr     r12, [r0]
        add     r1, r0, #4
        ldmia   r1, {r0-r3}
        ldr     r4, =0x44444444
        ldr     r5, =0x55555555
        ldr     r6, =0x66666666
        ldr     r7, =0x77777777
        ldr     r8, =0x88888888
        ldr     r9, =0x99999999
        ldr     r10, =0xAAAAAAAA
        ldr     r11, =0xBBBBBBBB
        blx     r12
        push    {r0-r3, r12}                    @ 20 bytes
        ldr     r0, [sp, #52]                   @ the record (20 + 32)
        add     r1, r0, #72
        stmia   r1, {r4-r11}
        pop     {r4-r8}                         @ r0-r3, r12 as returned
        add     r1, r0, #52
        stmia   r1, {r4-r8}
        add     sp, sp, #36
        pop     {r4-r11, pc}
        .ltorg
        .size   probeCall, . - probeCall

@ int64_t appProbe(a1 .. a7): records r0-r11 at entry, the three stack
@ arguments and sp into appProbeSeen (16 words); returns 0x3333444411112222.
        .global appProbe
        .type   appProbe, %function
appProbe:
        ldr     r12, =appProbeSeen
        stmia   r12!, {r0-r11}
        ldmia   sp, {r0, r1, r2}
        stmia   r12!, {r0, r1, r2}
        str     sp, [r12]
        ldr     r0, =0x11112222
        ldr     r1, =0x33334444
        bx      lr
        .ltorg
        .size   appProbe, . - appProbe

        .thumb
        .thumb_func
@ The same in Thumb state: records r0-r3 and the three stack arguments.
        .global appProbeThumb
        .type   appProbeThumb, %function
appProbeThumb:
        push    {r4, r5, lr}
        ldr     r4, =appProbeSeen
        stmia   r4!, {r0-r3}
        ldr     r0, [sp, #12]
        ldr     r1, [sp, #16]
        ldr     r2, [sp, #20]
        adds    r4, r4, #32                     @ the stack words go where appProbe puts them
        stmia   r4!, {r0-r2}
        ldr     r0, =0x55556666
        movs    r1, #7
        pop     {r4, r5, pc}
        .ltorg
        .size   appProbeThumb, . - appProbeThumb

        .bss
        .align  2
        .global appProbeSeen
appProbeSeen:
        .space  64

        .section .note.GNU-stack, "", %progbits
