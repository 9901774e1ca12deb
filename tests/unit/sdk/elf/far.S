@ An import beyond the first 64 KB: both halves of the site offset matter.
  .syntax unified
  .arch armv6
  .section .text.ruq_start,"ax",%progbits
  .arm
  .global _start
_start:
  .space 0x12344
  bl ruqFree
  bx lr
