@ The thunks between application and host code on ARM.
@
@ An import entry (or dynamic entry point) loads the host function into r12
@ and jumps here with the application's call intact: r0-r3 the first four
@ arguments, further arguments at [sp], lr the return address (bit 0 set for
@ a Thumb caller; every return below interworks). Host functions run on the
@ host stack at the host stack position while stack switching is on, so the
@ application's small stack never holds host frames.
@
@ Result clearing: result registers beyond the slot's result size (r0 and r1
@ for none, r1 for one word) and the scratch register r12 are zero on return;
@ the full call also clears r2 and r3.
@
@ The enter and leave hooks record the host function being called as the
@ current interface function for the crash report, on the main thread only
@ (the thread register is compared with the one recorded at set-up).
@
@ Stacks are switched on the main thread only, and not while it runs a
@ mixing pass: the main thread alone has the application fibre and the host
@ stack position, and a sound callback is called by the mixer directly on
@ the stack the pass runs on. A call from a callback (on the audio thread, or
@ on the main thread when a recording mixes there) stays on its own stack,
@ however deep the callback's frame; a rule by stack distance would send a
@ deep callback onto the host stack while the main thread's frames are on it.
@ Both tests compare thread registers: no branch is added.

#include "core/stack_switch.h"

        .syntax unified
        .arm
@ One page holds every thunk and callApp: the emulator chains a branch only
@ within a 4 KiB page, so a thunk that crossed into the next page would pay
@ a lookup on every call.
        .section .text.thunks, "ax", %progbits
        .balign 4096

#define STATE (fibreTable + FIBRE_TABLE_STACK_SWITCH)

@ ADDRESS reg, symbol[, cond]: reg = the address of symbol, from its distance
@ to here, so the code carries no absolute address: one the run-time linker
@ had to write into this page would make the program's text writable at
@ every start (a text relocation).
        .macro  ADDRESS reg, symbol, cond=
        ldr\cond \reg, .Ldistance\@
.Laddress\@:
        add\cond \reg, pc, \reg
        .subsection 1                           @ after the code, in reach
.Ldistance\@:
        .word   (\symbol) - (.Laddress\@ + 8)
        .subsection 0
        .endm

@ ON_MAIN_THREAD base, s1, s2: flags EQ on the host's main thread, NE on any
@ other; base = the stack-switch state; s1, s2 clobbered.
        .macro  ON_MAIN_THREAD base, s1, s2
        mrc     p15, 0, \s1, c13, c0, 3         @ this thread's register
        ldr     \s2, [\base, #SS_MAIN_THREAD]
        cmp     \s1, \s2
        .endm

@ ENTER_HOOK base, s1, s2: as ON_MAIN_THREAD (its flags are left for the
@ caller, s1 the thread register), recording r12 as the current function on
@ the main thread.
        .macro  ENTER_HOOK base, s1, s2
        ON_MAIN_THREAD \base, \s1, \s2
        ADDRESS \s2, core, eq
        streq   r12, [\s2, #CORE_CURRENT_FUNCTION]  @ the function being entered
        .endm

@ STAY_ON_STACK base, thread, s: after ON_MAIN_THREAD (or ENTER_HOOK) left
@ its flags and `thread`: flags EQ when the call must stay on the current
@ stack (another thread, or the main thread inside a mixing pass), NE when
@ it may switch. s clobbered.
        .macro  STAY_ON_STACK base, thread, s
        ldr     \s, [\base, #SS_MIXER_THREAD]
        movne   \s, \thread                     @ not the main thread: count as mixing
        cmp     \thread, \s
        .endm

@ LEAVE_HOOK base, s1, s2: as ENTER_HOOK, clearing the current function.
        .macro  LEAVE_HOOK base, s1, s2
        mrc     p15, 0, \s1, c13, c0, 3
        ldr     \s2, [\base, #SS_MAIN_THREAD]
        cmp     \s1, \s2
        ADDRESS \s2, core, eq
        moveq   \s1, #0
        streq   \s1, [\s2, #CORE_CURRENT_FUNCTION]
        .endm

@ CLEAR_RESULT words: zero the result registers the slot does not return, and r12.
        .macro  CLEAR_RESULT words
        .if \words == 0
        mov     r0, #0
        mov     r1, #0
        .elseif \words == 1
        mov     r1, #0
        .endif
        mov     r12, #0
        .endm

@ COPY_STACK_WORDS source_end: push the eight words that end at source_end
@ (clobbers r4, r5 and source_end), keeping their order.
        .macro  COPY_STACK_WORDS end
        ldmdb   \end!, {r4, r5}                 @ words 6 and 7
        push    {r4, r5}
        ldmdb   \end!, {r4, r5}                 @ 4 and 5
        push    {r4, r5}
        ldmdb   \end!, {r4, r5}                 @ 2 and 3
        push    {r4, r5}
        ldmdb   \end!, {r4, r5}                 @ 0 and 1, now at [sp]
        push    {r4, r5}
        .endm

@ ---------------------------------------------------------------------------
@ Full host call, words = result words (0, 1, 2).
@ Entry:   application stack (8-aligned), r12 = target, r0-r3 and up to
@          eight stack words of arguments.
@ Switched (stack switching on, the main thread outside a mixing pass,
@          host stack position known): host running 1; the application stack position is saved
@          (the previous one kept on the host stack, so calls nest through
@          callApp); the target runs at the host stack position with the
@          eight stack words copied; then everything is restored, host
@          running 0.
@ Otherwise the target runs on the current stack with the words copied.
@ Exit:    application stack; r0, r1 result; r2, r3, r12 and unused result
@          registers zero; r4-r11 preserved.
        .macro  FULL_CALL name, words
        .global \name
        .type   \name, %function
\name:
        push    {r4, r5, r6, lr}                @ stack arguments now at sp+16
        ADDRESS r4, STATE
        ENTER_HOOK r4, r5, r6
        STAY_ON_STACK r4, r5, r6
        ldrb    r5, [r4, #SS_SWITCHING]
        moveq   r5, #0                          @ a sound callback: stay on its stack
        ldr     r6, [r4, #SS_HOST_STACK]
        cmp     r6, #0
        moveq   r5, #0                          @ no application fibre: nowhere to switch to
        cmp     r5, #0
        beq     2f
        mov     r5, #1
        strb    r5, [r4, #SS_HOST_RUNNING]
        ldr     r5, [r4, #SS_APP_STACK]         @ an outer full call's position, if any
        mov     r6, sp
        str     r6, [r4, #SS_APP_STACK]
        ldr     sp, [r4, #SS_HOST_STACK]        @ onto the host stack
        push    {r5, r6}                        @ previous and own application position
        add     r6, r6, #(16 + 4 * FULL_CALL_STACK_WORDS)
        COPY_STACK_WORDS r6
        blx     r12
        add     sp, sp, #(4 * FULL_CALL_STACK_WORDS)
        pop     {r5, r6}
        ADDRESS r4, STATE
        str     r5, [r4, #SS_APP_STACK]         @ the outer call's position again
        mov     r5, #0
        strb    r5, [r4, #SS_HOST_RUNNING]
        LEAVE_HOOK r4, r5, lr
        mov     sp, r6                          @ back on the application stack
        mov     r2, #0
        mov     r3, #0
        CLEAR_RESULT \words
        pop     {r4, r5, r6, pc}
2:      add     r6, sp, #(16 + 4 * FULL_CALL_STACK_WORDS)
        COPY_STACK_WORDS r6
        blx     r12
        add     sp, sp, #(4 * FULL_CALL_STACK_WORDS)
        ADDRESS r4, STATE
        LEAVE_HOOK r4, r5, r6
        mov     r2, #0
        mov     r3, #0
        CLEAR_RESULT \words
        pop     {r4, r5, r6, pc}
        .ltorg
        .size   \name, . - \name
        .endm

@ ---------------------------------------------------------------------------
@ Short host call with stack switch (all arguments in r0-r3); hooks = 1 runs
@ the enter and leave hooks around it.
@ Entry:   application stack (8-aligned), r12 = target, r0-r3 arguments.
@ Action:  the target runs at the host stack position (on the current stack
@          on any thread but the main one, inside a mixing pass, or before
@          the application fibre started); host running is left alone.
@ Exit:    application stack; r0, r1 result; r12 and unused result registers
@          zero; r2, r3 as the target left them; r4-r11 preserved.
        .macro  SHORT_SWITCH name, words, hooks
        .global \name
        .type   \name, %function
\name:
        push    {r4, r5, r6, lr}
        ADDRESS r4, STATE
        .if \hooks
        ENTER_HOOK r4, r5, r6
        .else
        ON_MAIN_THREAD r4, r5, r6
        .endif
        STAY_ON_STACK r4, r5, r6
        ldr     r5, [r4, #SS_HOST_STACK]
        moveq   r5, #0                          @ a sound callback: stay on its stack
        cmp     r5, #0
        beq     1f                              @ (also before the application fibre started)
        mov     r6, sp
        mov     sp, r5                          @ onto the host stack
        push    {r4, r6}                        @ the application position (r4 pads)
        blx     r12
        pop     {r4, r6}
        mov     sp, r6                          @ back on the application stack
        .if \hooks
        ADDRESS r4, STATE
        LEAVE_HOOK r4, r5, r6
        .endif
        CLEAR_RESULT \words
        pop     {r4, r5, r6, pc}
1:      blx     r12
        .if \hooks
        ADDRESS r4, STATE
        LEAVE_HOOK r4, r5, r6
        .endif
        CLEAR_RESULT \words
        pop     {r4, r5, r6, pc}
        .ltorg
        .size   \name, . - \name
        .endm

@ Short host call without stack switch.
@ Entry:   any stack (8-aligned), r12 = target, r0-r3 arguments.
@ Exit:    r0, r1 result; r12 and unused result registers zero.
        .macro  SHORT_DIRECT name, words, hooks
        .global \name
        .type   \name, %function
\name:
        push    {r4, r5, r6, lr}
        .if \hooks
        ADDRESS r4, STATE
        ENTER_HOOK r4, r5, r6
        .endif
        blx     r12
        .if \hooks
        ADDRESS r4, STATE
        LEAVE_HOOK r4, r5, r6
        .endif
        CLEAR_RESULT \words
        pop     {r4, r5, r6, pc}
        .ltorg
        .size   \name, . - \name
        .endm

        FULL_CALL    thunkFull0, 0
        FULL_CALL    thunkFull1, 1
        FULL_CALL    thunkFull2, 2
        SHORT_SWITCH thunkShortSwitch0, 0, 1
        SHORT_SWITCH thunkShortSwitch1, 1, 1
        SHORT_SWITCH thunkShortSwitch2, 2, 1
        SHORT_SWITCH thunkShortLightSwitch0, 0, 0
        SHORT_SWITCH thunkShortLightSwitch1, 1, 0
        SHORT_SWITCH thunkShortLightSwitch2, 2, 0
        SHORT_DIRECT thunkShortDirect0, 0, 1
        SHORT_DIRECT thunkShortDirect1, 1, 1
        SHORT_DIRECT thunkShortDirect2, 2, 1
        SHORT_DIRECT thunkShortLightDirect0, 0, 0
        SHORT_DIRECT thunkShortLightDirect1, 1, 0
        SHORT_DIRECT thunkShortLightDirect2, 2, 0

@ ---------------------------------------------------------------------------
@ int64_t callApp(const void* function, uintptr_t a1, ..., uintptr_t a7)
@ Entry:   host code; r0 = function, r1-r3 = a1-a3, [sp] = a4 .. [sp+12] = a7.
@ Switched (stack switching on, the main thread outside a mixing pass, as
@          for the thunks: another thread has no application fibre of its
@          own to go to): requires host running (a full host call in
@          progress); without it the stack switch error is reported and the
@          call is made on the current stack. Host running 0 during the call.
@          The host stack position moves down to this frame, so host calls
@          the function makes land below it. The function runs at the saved
@          application stack position with a5-a7 and the host position
@          pushed there, r4-r11 zero. Afterwards the host stack position is
@          restored and host running is 1 again.
@ Otherwise the function runs on the current stack.
@ Exit:    host stack; r0, r1 = the function's result; r2, r3, r12 clobbered;
@          r4-r11 preserved.
        .global callApp
        .type   callApp, %function
callApp:
        push    {r4-r11, lr}                    @ 36 bytes
        sub     sp, sp, #4                      @ 40, 8-aligned; holds the previous host position
        ADDRESS r4, STATE                      @ a4-a7 are now at sp+40 .. sp+52
        ldrb    r5, [r4, #SS_SWITCHING]
        cmp     r5, #0
        beq     2f
        ON_MAIN_THREAD r4, r5, r6
        STAY_ON_STACK r4, r5, r6
        beq     2f                              @ a sound callback's call (the heap's, say): its own stack
        ldrb    r5, [r4, #SS_HOST_RUNNING]
        cmp     r5, #0
        bne     1f
        push    {r0-r3}
        bl      callAppSwitchError              @ called back with no full host call in progress
        pop     {r0-r3}
        b       2f
1:      mov     r5, #0
        strb    r5, [r4, #SS_HOST_RUNNING]
        ldr     r5, [r4, #SS_HOST_STACK]
        str     r5, [sp]                        @ keep the previous host position
        str     sp, [r4, #SS_HOST_STACK]        @ nested host calls go below this frame
        mov     r9, sp                          @ host position, kept on the application stack
        ldr     r11, [sp, #40]                  @ a4
        add     r5, sp, #44
        ldmia   r5, {r6, r7, r8}                @ a5, a6, a7
        ldr     r10, [r4, #SS_APP_STACK]
        stmdb   r10!, {r6, r7, r8, r9}          @ a5-a7 at [sp], then the host position
        mov     sp, r10                         @ onto the application stack
        mov     r12, r0
        mov     r0, r1
        mov     r1, r2
        mov     r2, r3
        mov     r3, r11
        mov     r4, #0                          @ no host values reach the application
        mov     r5, #0
        mov     r6, #0
        mov     r7, #0
        mov     r8, #0
        mov     r9, #0
        mov     r10, #0
        mov     r11, #0
        blx     r12
        ldr     sp, [sp, #12]                   @ back on the host stack
        ADDRESS r4, STATE
        ldr     r5, [sp]
        str     r5, [r4, #SS_HOST_STACK]        @ the previous host position again
        mov     r5, #1
        strb    r5, [r4, #SS_HOST_RUNNING]
        add     sp, sp, #4
        pop     {r4-r11, pc}
2:      ldr     r11, [sp, #40]                  @ a4
        add     r5, sp, #44
        ldmia   r5, {r6, r7, r8}                @ a5, a6, a7
        push    {r6, r7, r8, r9}                @ a5-a7 at [sp]; r9 pads to 8 bytes
        mov     r12, r0
        mov     r0, r1
        mov     r1, r2
        mov     r2, r3
        mov     r3, r11
        blx     r12
        add     sp, sp, #20
        pop     {r4-r11, pc}
        .ltorg
        .size   callApp, . - callApp

@ uintptr_t threadRegister(void): the calling thread's register (TPIDRURO).
        .global threadRegister
        .type   threadRegister, %function
threadRegister:
        mrc     p15, 0, r0, c13, c0, 3
        bx      lr
        .size   threadRegister, . - threadRegister

        .section .note.GNU-stack, "", %progbits
