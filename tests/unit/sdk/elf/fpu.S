@ Uses VFP instructions with the soft-float calling convention: needs an FPU.
  .syntax unified
  .arch armv6
  .fpu vfp
  .section .text.ruq_start,"ax",%progbits
  .arm
  .global _start
_start:
  vadd.f32 s0, s0, s1
  bx lr
