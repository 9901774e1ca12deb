@ The fibre switch: saves a suspended fibre's callee-saved registers on its own
@ stack and resumes another from its stack. A suspended fibre's stack holds,
@ at its saved stack position, r4 to r12 and lr (ten words, r4 lowest).

#include "core/stack_switch.h"

        .syntax unified
        .arm
        .text

@ void fibreSwitchContext(uintptr_t* saveStack, uintptr_t resumeStack)
@ Entry:   the running fibre's stack; r0 = where its stack position goes,
@          r1 = the saved stack position of the fibre to resume.
@ Saves:   r4-r12, lr on the running stack (40 bytes: an 8-aligned sp stays
@          8-aligned for the resumed side too).
@ Exit:    the resumed fibre's stack, returning where it called this routine
@          (a new fibre's frame returns into fibreTrampoline). r0-r3 clobbered.
        .global fibreSwitchContext
        .type   fibreSwitchContext, %function
fibreSwitchContext:
        push    {r4-r12, lr}            @ the suspended context
        str     sp, [r0]                @ its saved stack position
        mov     sp, r1                  @ onto the resumed fibre's stack
        pop     {r4-r12, pc}            @ its registers; pc = its lr
        .size   fibreSwitchContext, . - fibreSwitchContext

@ void fibreExitContext(uintptr_t resumeStack, Fibre* resumed)  (never returns)
@ Entry:   the dying fibre's stack (or the host stack of one of its host
@          calls); r0 = the resumed fibre's saved stack position, r1 = it.
@ Action:  leaves the dying stack, then calls fibreExitFinish(resumed) with
@          its frames below the resumed fibre's saved registers, which
@          releases the dying stack; then resumes as fibreSwitchContext does.
@ Exit:    the resumed fibre's stack; r0-r3 as fibreExitFinish left them.
        .global fibreExitContext
        .type   fibreExitContext, %function
fibreExitContext:
        mov     sp, r0                  @ below the resumed fibre's saved frame
        mov     r0, r1
        bl      fibreExitFinish         @ releases the dying stack, makes r1 current
        pop     {r4-r12, pc}            @ resume it
        .size   fibreExitContext, . - fibreExitContext

@ fibreTrampoline: where a new fibre's start frame returns to.
@ Entry:   the new fibre's stack, 8-aligned; r4-r12 zero; lr meaningless.
@ Action:  runs the fibre's entry through fibreTrampolineEntry, which exits to
@          the main fibre when the entry returns; it never comes back here.
        .global fibreTrampoline
        .type   fibreTrampoline, %function
fibreTrampoline:
        mov     lr, #0                  @ outermost frame: backtraces stop here
        bl      fibreTrampolineEntry
        bl      abort                   @ nowhere to return to
        .size   fibreTrampoline, . - fibreTrampoline

        .section .note.GNU-stack, "", %progbits
