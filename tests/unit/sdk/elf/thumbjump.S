@ A Thumb-2 B.W tail call to the host: not a BL pair, the host cannot bind it.
  .syntax unified
  .arch armv7-a
  .section .text.ruq_start,"ax",%progbits
  .thumb
  .global _start
  .thumb_func
_start:
  nop
  b.w ruqDeviceExit
