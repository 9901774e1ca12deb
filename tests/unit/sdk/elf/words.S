@ The other word relocations: TARGET1 (constructor tables, linked as
@ absolute), TARGET2 (exception type tables, PC-relative on bare metal) and
@ PREL31 (unwind tables), which move with the image.
  .syntax unified
  .arch armv6
  .section .text.ruq_start,"ax",%progbits
  .arm
  .global _start
_start:
  bx lr
  .data
  .word _start(target1)           @ .data+0: relocated
  .word ruqDeviceGetInt(target1)  @ .data+4: absolute import
  .word _start(target2)           @ .data+8: nothing to do
  .reloc ., R_ARM_PREL31, _start  @ .data+12: nothing to do
  .word 0
