@ A call to a function the host does not export.
  .syntax unified
  .arch armv6
  .section .text.ruq_start,"ax",%progbits
  .arm
  .global _start
_start:
  bx lr
  bl notAHostFunction
  bl ruqDebugTraceLine
