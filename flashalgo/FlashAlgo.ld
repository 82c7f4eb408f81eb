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

    /* R9 points here. The first word stays unused so base_adr sits at R9 + 4, where hosts
     * that know the classic layout look for it. */
    PrgData ALIGN(4) : {
        LONG(0)
        *(.data .data.*)
        *(.bss .bss.* COMMON)
    } :data

    DevDscr ALIGN(4) : {
        KEEP(*(DevDscr))
    } :dscr

    /DISCARD/ : {
        *(.ARM.exidx* .ARM.extab*)
    }
}
