@ The host writes an import's address as it is: no offset can be added.
  .syntax unified
  .arch armv6
  .section .text.ruq_start,"ax",%progbits
  .arm
  .global _start
_start:
  bx lr
  .data
  .word 0
  .word ruqDeviceGetInt + 4
