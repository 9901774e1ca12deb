@ First of two objects, each calling a name the host does not export; the
@ two are linked into one module with a map (two.elf, two.map).
  .syntax unified
  .arch armv6
  .section .text.ruq_start,"ax",%progbits
  .arm
  .global _start
  .type _start, %function
_start:
  bl loadLevel              @ 0x00: in _start of two_a.o
  bl ruqDebugTraceLine      @ 0x04
  bx lr                     @ 0x08
  .size _start, . - _start
