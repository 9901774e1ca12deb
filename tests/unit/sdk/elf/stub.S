@ An ARM tail call to Thumb code: B cannot change state, so the linker adds
@ a stub; only its position-independent form (--pic-veneer) survives the move.
  .syntax unified
  .arch armv6
  .section .text.ruq_start,"ax",%progbits
  .arm
  .global _start
_start:
  b thumb_target
  .thumb
  .thumb_func
thumb_target:
  bx lr
