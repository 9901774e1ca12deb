@ Second of two objects: two calls of one missing name and one of another,
@ in a Thumb function.
  .syntax unified
  .arch armv6
  .section .text.render,"ax",%progbits
  .thumb
  .global drawFrame
  .type drawFrame, %function
  .thumb_func
drawFrame:
  push {lr}                 @ 0x0C
  bl glDrawTheThing         @ 0x0E
  bl glDrawTheThing         @ 0x12
  bl loadLevel              @ 0x16
  pop {pc}                  @ 0x1A
  .size drawFrame, . - drawFrame
