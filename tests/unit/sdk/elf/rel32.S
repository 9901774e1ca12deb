@ A PC-relative word to a host function.
  .syntax unified
  .arch armv6
  .section .text.ruq_start,"ax",%progbits
  .arm
  .global _start
_start:
  bx lr
  .word ruqDeviceGetInt - .
