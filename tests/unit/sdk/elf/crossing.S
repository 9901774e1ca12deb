@ A PC-relative word in the data that points into the code: fine in one
@ block, broken when the code and the data are placed apart.
  .syntax unified
  .arch armv6
  .section .text.ruq_start,"ax",%progbits
  .arm
  .global _start
_start:
  bx lr
  .data
  .word 0
  .word _start - .
