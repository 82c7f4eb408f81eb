/* Layout of the flash algorithm image. The host copies PrgCode and PrgData to RAM at addresses
 * of its choosing, so everything is linked from 0 and reached PC- or R9-relative. */
ENTRY(0)

PHDRS {
    code PT_LOAD;
    data PT_LOAD;
    dscr PT_LOAD;
}

SECTIONS {
    PrgCode 0 : {
        *(.text .text.*)
        *(.rodata .rodata.*)
    } :code

    /* R9 points here. The first word stays unused: base_adr belongs at R9 + 4. */
    PrgData ALIGN(4) : {
        LONG(0)
        *(.data .data.*)
        *(.bss .bss.* COMMON)
    } :data

    DevDscr ALIGN(4) : {
        KEEP(*(DevDscr))
    } :dscr

    /* clang marks every function "cannot unwind" there; nothing unwinds in this image, and the
     * host must find only the three sections above to load. */
    /DISCARD/ : {
        *(.ARM.exidx* .ARM.extab*)
    }
}
