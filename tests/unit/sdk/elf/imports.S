@ Every kind of import and relocation ruqpack writes, at known addresses.
  .syntax unified
  .arch armv6
  .section .text.ruq_start,"ax",%progbits
  .arm
  .global _start
_start:
  bl ruqDebugTraceLine      @ 0x00 R_ARM_CALL: ARM branch import
  blne ruqDeviceGetInt      @ 0x04 R_ARM_JUMP24, conditional
  b ruqDeviceExit           @ 0x08 R_ARM_JUMP24, tail call
  blx ruqMalloc             @ 0x0C R_ARM_CALL
  ldr r0, =local_data       @ literal at 0x1C: R_ARM_ABS32 to .data, relocated
  ldr r1, =ruqFree          @ literal at 0x20: R_ARM_ABS32 import
  bx lr
  .ltorg
  .thumb
  .thumb_func
thumb_code:
  bl ruqTimerGetMs          @ 0x24 R_ARM_THM_CALL: Thumb branch import
  blx ruqRealloc            @ 0x28 R_ARM_THM_CALL written as BLX
  bx lr

  .data
local_data:
  .word _start              @ 0x38 relocated
  .word thumb_code          @ 0x3C relocated, keeps the Thumb bit
  .word ruqDeviceYield      @ 0x40 absolute import
  .weak maybeMissing
  .word maybeMissing        @ 0x44 weak and undefined: stays 0
  .bss
  .space 16
