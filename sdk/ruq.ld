/* Links a module for the fixed base 0x8000. The host places the image
   elsewhere and redoes every absolute address that ruqpack lists, so the
   base only has to be one the branches to the host functions (left at 0
   until the host binds them) can reach. Code and read-only data come
   first and end on an 8-byte boundary; with ruqpack's --code-size they
   form the executable block and everything writable the data block. The
   host zero-fills what follows the stored image, so .bss stores nothing. */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(_start)

SECTIONS
{
  . = 0x8000;
  /* The image's first byte: the start-up code's reports give addresses
     as offsets from here, the numbers ruqdump --addr takes. */
  __ruq_image_start = .;

  .text : {
    KEEP(*(.text.ruq_start))
    *(.text .text.* .gnu.linkonce.t.*)
  }
  /* Interworking stubs and veneers hold absolute addresses that nothing
     relocates; they stay sections of their own, which ruqpack refuses. */
  .glue_7 : { *(.glue_7) }
  .glue_7t : { *(.glue_7t) }
  .vfp11_veneer : { *(.vfp11_veneer) }
  .v4_bx : { *(.v4_bx) }

  .rodata : {
    *(.rodata .rodata.* .gnu.linkonce.r.*)
    *(.data.rel.ro .data.rel.ro.*)
  }

  .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) }
  .ARM.exidx : {
    __exidx_start = .;
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
    __exidx_end = .;
  }

  /* A word between the code and the data: with a separate data block the
     host sends every address at or past the end of the code into the data
     block, so no address that belongs to the code may equal that end. */
  .ruq.code_end : {
    LONG(0)
    . = ALIGN(8);
    __ruq_code_end = .;
  }

  /* Writable from here on. */
  .init_array : ALIGN(8) {
    __preinit_array_start = .;
    KEEP(*(.preinit_array))
    __preinit_array_end = .;
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    __fini_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*)))
    KEEP(*(.fini_array .dtors))
    __fini_array_end = .;
  }

  .data : ALIGN(8) {
    *(.data .data.* .gnu.linkonce.d.*)
    . = ALIGN(8);
  }

  /* Zero-filled by the host when it loads the module. */
  .bss (NOLOAD) : ALIGN(8) {
    __bss_start__ = .;
    *(.bss .bss.* .gnu.linkonce.b.* COMMON)
    . = ALIGN(8);
    __bss_end__ = .;
    end = .;
    _end = .;
  }

  /DISCARD/ : { *(.note.GNU-stack) *(.gnu_debuglink) *(.gnu.lto_*) *(.comment) }

  .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }
  .debug_info 0 : { *(.debug_info .gnu.linkonce.wi.*) }
  .debug_abbrev 0 : { *(.debug_abbrev) }
  .debug_line 0 : { *(.debug_line .debug_line.* .debug_line_end) }
  .debug_frame 0 : { *(.debug_frame) }
  .debug_str 0 : { *(.debug_str) }
  .debug_line_str 0 : { *(.debug_line_str) }
  .debug_loclists 0 : { *(.debug_loclists) }
  .debug_rnglists 0 : { *(.debug_rnglists) }
  .debug_aranges 0 : { *(.debug_aranges) }
  .debug_ranges 0 : { *(.debug_ranges) }
  .debug_loc 0 : { *(.debug_loc) }
}
