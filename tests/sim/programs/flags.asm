; ALU sweep: for every pair of 16 boundary values (a, b) logs to xdata 0x0000-0x0FFF the
; results and PSW of ADD, ADDC with carry in, SUBB without and with borrow, ADD followed by DA,
; and MUL and DIV (with B), sixteen bytes per pair.
        .area   CSEG (ABS,CODE)

        .org    0x0000
        mov     sp, #0x60
        mov     dptr, #0x0000
        mov     r6, #0
outer:  mov     a, r6
        lcall   value
        mov     r4, a
        mov     r7, #0
inner:  mov     a, r7
        lcall   value
        mov     r5, a
        mov     a, r4                   ; ADD
        add     a, r5
        lcall   put2
        setb    c                       ; ADDC, carry in
        mov     a, r4
        addc    a, r5
        lcall   put2
        clr     c                       ; SUBB
        mov     a, r4
        subb    a, r5
        lcall   put2
        setb    c                       ; SUBB, borrow in
        mov     a, r4
        subb    a, r5
        lcall   put2
        mov     a, r4                   ; decimal add
        add     a, r5
        da      a
        lcall   put2
        mov     a, r4                   ; MUL
        mov     b, r5
        mul     ab
        lcall   put3
        mov     a, r4                   ; DIV (b = 0 included)
        mov     b, r5
        div     ab
        lcall   put3
        inc     r7
        cjne    r7, #16, inner
        inc     r6
        cjne    r6, #16, outer
        ljmp    _sim_done

; A = values[A], read relative to the PC so that DPTR stays the log pointer.
value:  inc     a
        movc    a, @a+pc
        ret
        .db     0x00, 0x01, 0x07, 0x09, 0x0F, 0x10, 0x19, 0x50
        .db     0x7F, 0x80, 0x81, 0x99, 0x9A, 0xF0, 0xFE, 0xFF

put2:   mov     r2, psw
        movx    @dptr, a
        inc     dptr
        mov     a, r2
        movx    @dptr, a
        inc     dptr
        ret

put3:   mov     r2, psw
        movx    @dptr, a
        inc     dptr
        mov     a, b
        movx    @dptr, a
        inc     dptr
        mov     a, r2
        movx    @dptr, a
        inc     dptr
        ret

_sim_done::
        sjmp    _sim_done
