@ Built for the hard-float calling convention (Tag_ABI_VFP_args = VFP).
  .syntax unified
  .arch armv6
  .fpu vfp
  .eabi_attribute 28, 1
  .section .text.ruq_start,"ax",%progbits
  .arm
  .global _start
_start:
  bx lr
