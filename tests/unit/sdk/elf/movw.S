@ An address split into MOVW/MOVT halves cannot be relocated by the host.
  .syntax unified
  .arch armv7-a
  .section .text.ruq_start,"ax",%progbits
  .arm
  .global _start
_start:
  movw r0, #:lower16:value
  movt r0, #:upper16:value
  bx lr
  .data
value:
  .word 1
