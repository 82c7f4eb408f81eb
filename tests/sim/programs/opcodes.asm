; Executes every one of the 256 opcodes at least once, branches both ways where there is a
; choice, and logs A and PSW after each flag-relevant step to xdata (snap), so that the final
; xdata holds the whole history for comparison.
        .area   CSEG (ABS,CODE)

        log_psw  = 0x7B                 ; scratch for snap
        log_lo   = 0x7C                 ; log pointer into xdata
        log_hi   = 0x7D

        .org    0x0000
        ljmp    start                   ; 02

        .org    0x0040
start:
        mov     sp, #0xC0               ; 75: stack in the upper idata
        mov     log_lo, #0x00
        mov     log_hi, #0x01

; ---- R0-R7 forms ------------------------------------------------------------------------
        mov     r0, #0x01               ; 78-7F
        mov     r1, #0x82
        mov     r2, #0x7F
        mov     r3, #0xFF
        mov     r4, #0x10
        mov     r5, #0x99
        mov     r6, #0x0F
        mov     r7, #0x80
        inc     r0                      ; 08-0F
        inc     r1
        inc     r2
        inc     r3
        inc     r4
        inc     r5
        inc     r6
        inc     r7
        dec     r0                      ; 18-1F
        dec     r1
        dec     r2
        dec     r3
        dec     r4
        dec     r5
        dec     r6
        dec     r7
        mov     a, #0x35
        add     a, r0                   ; 28-2F
        lcall   snap
        add     a, r1
        lcall   snap
        add     a, r2
        lcall   snap
        add     a, r3
        lcall   snap
        add     a, r4
        lcall   snap
        add     a, r5
        lcall   snap
        add     a, r6
        lcall   snap
        add     a, r7
        lcall   snap
        setb    c
        addc    a, r0                   ; 38-3F
        lcall   snap
        addc    a, r1
        lcall   snap
        addc    a, r2
        lcall   snap
        addc    a, r3
        lcall   snap
        addc    a, r4
        lcall   snap
        addc    a, r5
        lcall   snap
        addc    a, r6
        lcall   snap
        addc    a, r7
        lcall   snap
        orl     a, r0                   ; 48-4F
        orl     a, r1
        orl     a, r2
        orl     a, r3
        orl     a, r4
        orl     a, r5
        orl     a, r6
        orl     a, r7
        lcall   snap
        anl     a, r0                   ; 58-5F
        anl     a, r1
        anl     a, r2
        anl     a, r3
        anl     a, r4
        anl     a, r5
        anl     a, r6
        anl     a, r7
        lcall   snap
        mov     a, #0x5A
        xrl     a, r0                   ; 68-6F
        xrl     a, r1
        xrl     a, r2
        xrl     a, r3
        xrl     a, r4
        xrl     a, r5
        xrl     a, r6
        xrl     a, r7
        lcall   snap
        mov     0x30, r0                ; 88-8F
        mov     0x31, r1
        mov     0x32, r2
        mov     0x33, r3
        mov     0x34, r4
        mov     0x35, r5
        mov     0x36, r6
        mov     0x37, r7
        clr     c
        subb    a, r0                   ; 98-9F
        lcall   snap
        subb    a, r1
        lcall   snap
        subb    a, r2
        lcall   snap
        subb    a, r3
        lcall   snap
        subb    a, r4
        lcall   snap
        subb    a, r5
        lcall   snap
        subb    a, r6
        lcall   snap
        subb    a, r7
        lcall   snap
        mov     r0, 0x37                ; A8-AF
        mov     r1, 0x36
        mov     r2, 0x35
        mov     r3, 0x34
        mov     r4, 0x33
        mov     r5, 0x32
        mov     r6, 0x31
        mov     r7, 0x30
        cjne    r0, #0x80, 1$           ; B8-BF, equal: falls through
        inc     0x38
1$:     cjne    r1, #0x00, 2$           ; differs: jumps
        inc     0x38
2$:     lcall   snap
        cjne    r2, #0x99, 3$
3$:     lcall   snap
        cjne    r3, #0x05, 4$
4$:     lcall   snap
        cjne    r4, #0xFF, 5$
5$:     lcall   snap
        cjne    r5, #0x80, 6$
6$:     lcall   snap
        cjne    r6, #0x82, 7$
7$:     lcall   snap
        cjne    r7, #0x01, 8$
        inc     0x38
8$:     mov     a, #0x11
        xch     a, r0                   ; C8-CF
        xch     a, r1
        xch     a, r2
        xch     a, r3
        xch     a, r4
        xch     a, r5
        xch     a, r6
        xch     a, r7
        mov     r0, #3                  ; D8-DF: loops of three
9$:     djnz    r0, 9$
        mov     r1, #3
10$:    djnz    r1, 10$
        mov     r2, #3
11$:    djnz    r2, 11$
        mov     r3, #3
12$:    djnz    r3, 12$
        mov     r4, #3
13$:    djnz    r4, 13$
        mov     r5, #3
14$:    djnz    r5, 14$
        mov     r6, #3
15$:    djnz    r6, 15$
        mov     r7, #0                  ; 256 rounds
16$:    djnz    r7, 16$
        mov     a, 0x30
        mov     r0, a                   ; F8-FF
        inc     a
        mov     r1, a
        inc     a
        mov     r2, a
        inc     a
        mov     r3, a
        inc     a
        mov     r4, a
        inc     a
        mov     r5, a
        inc     a
        mov     r6, a
        inc     a
        mov     r7, a
        mov     a, r0                   ; E8-EF
        add     a, r1
        mov     a, r2
        add     a, r3
        mov     a, r4
        add     a, r5
        mov     a, r6
        add     a, r7
        mov     a, r7
        lcall   snap

; ---- @R0 / @R1 forms --------------------------------------------------------------------
        mov     r0, #0x40
        mov     r1, #0x90               ; upper idata, indirect only
        mov     @r0, #0x7E              ; 76, 77
        mov     @r1, #0xC3
        inc     @r0                     ; 06, 07
        inc     @r1
        dec     @r0                     ; 16, 17
        dec     @r1
        mov     a, #0x42
        add     a, @r0                  ; 26, 27
        lcall   snap
        add     a, @r1
        lcall   snap
        addc    a, @r0                  ; 36, 37
        lcall   snap
        addc    a, @r1
        lcall   snap
        orl     a, @r0                  ; 46, 47
        orl     a, @r1
        lcall   snap
        anl     a, @r0                  ; 56, 57
        anl     a, @r1
        lcall   snap
        xrl     a, @r0                  ; 66, 67
        xrl     a, @r1
        lcall   snap
        mov     0x41, @r0               ; 86, 87
        mov     0x42, @r1
        subb    a, @r0                  ; 96, 97
        lcall   snap
        subb    a, @r1
        lcall   snap
        inc     r0
        inc     r1
        mov     @r0, 0x42               ; A6, A7
        mov     @r1, 0x41
        cjne    @r0, #0xC3, 20$         ; B6, B7
        lcall   snap
20$:    cjne    @r1, #0x00, 21$
21$:    lcall   snap
        mov     a, #0x12
        xch     a, @r0                  ; C6, C7
        xch     a, @r1
        mov     a, #0xAB
        xchd    a, @r0                  ; D6, D7
        xchd    a, @r1
        lcall   snap
        mov     a, @r0                  ; E6, E7
        add     a, @r1
        mov     @r0, a                  ; F6, F7
        inc     a
        mov     @r1, a
        mov     p2, #0x02               ; MOVX @Ri pages through P2
        mov     r0, #0x10
        mov     r1, #0x11
        movx    @r0, a                  ; F2, F3
        cpl     a
        movx    @r1, a
        movx    a, @r0                  ; E2, E3
        mov     b, a
        movx    a, @r1
        lcall   snap

; ---- direct forms -----------------------------------------------------------------------
        mov     0x50, #0xFF
        inc     0x50                    ; 05
        dec     0x50                    ; 15
        dec     0x50
        mov     a, #0x70
        add     a, 0x50                 ; 25
        lcall   snap
        addc    a, 0x50                 ; 35
        lcall   snap
        orl     a, 0x31                 ; 45
        anl     a, 0x32                 ; 55
        xrl     a, 0x33                 ; 65
        lcall   snap
        mov     0x51, 0x50              ; 85
        subb    a, 0x51                 ; 95
        lcall   snap
        .db     0xA5                    ; reserved opcode: a one-byte no-op
        cjne    a, 0x51, 30$            ; B5
30$:    lcall   snap
        mov     0x52, a
        cjne    a, 0x52, 31$            ; equal: falls through
        inc     0x53
31$:    xch     a, 0x51                 ; C5
        mov     0x54, #2
32$:    djnz    0x54, 32$               ; D5
        mov     a, 0x51                 ; E5
        mov     0x55, a                 ; F5
        mov     b, #0x0F
        inc     b                       ; SFR through direct addressing
        dec     dpl

; ---- accumulator and immediate forms ----------------------------------------------------
        mov     a, #0xFE                ; 74
        inc     a                       ; 04
        inc     a
        dec     a                       ; 14
        add     a, #0x80                ; 24
        lcall   snap
        addc    a, #0x7F                ; 34
        lcall   snap
        orl     a, #0x03                ; 44
        anl     a, #0xF3                ; 54
        xrl     a, #0x5A                ; 64
        lcall   snap
        subb    a, #0xA0                ; 94
        lcall   snap
        mov     b, #7
        div     ab                      ; 84
        lcall   snap
        mov     b, #0
        div     ab                      ; by zero: OV
        lcall   snap
        mov     b, #0xE1
        mul     ab                      ; A4
        lcall   snap
        cjne    a, #0x10, 40$           ; B4
40$:    lcall   snap
        swap    a                       ; C4
        mov     a, #0x38
        add     a, #0x49
        da      a                       ; D4
        lcall   snap
        clr     a                       ; E4
        cpl     a                       ; F4
        lcall   snap
        mov     a, #0x81
        rr      a                       ; 03
        rrc     a                       ; 13
        lcall   snap
        rl      a                       ; 23
        rlc     a                       ; 33
        lcall   snap

; ---- direct read-modify-write -----------------------------------------------------------
        mov     a, #0x0F
        orl     0x56, a                 ; 42
        orl     0x56, #0x30             ; 43
        anl     0x56, a                 ; 52
        anl     0x56, #0x0C             ; 53
        xrl     0x56, a                 ; 62
        xrl     0x56, #0xFF             ; 63
        orl     p1, #0x00

; ---- bits and carry ---------------------------------------------------------------------
        clr     c                       ; C3
        setb    c                       ; D3
        cpl     c                       ; B3
        setb    0x00                    ; D2: idata 0x20.0
        setb    0x7F                    ;     idata 0x2F.7
        clr     0x00                    ; C2
        cpl     0x01                    ; B2
        cpl     b.7
        mov     c, 0x01                 ; A2
        mov     0x02, c                 ; 92
        mov     acc.3, c
        orl     c, 0x00                 ; 72
        anl     c, 0x01                 ; 82
        orl     c, /0x00                ; A0
        anl     c, /0x7F                ; B0
        mov     p1.4, c
        lcall   snap
        jbc     0x01, 50$               ; 10: set, cleared and taken
        inc     0x57
50$:    jbc     0x01, 51$               ; now clear: falls through
        inc     0x57
51$:    jb      0x02, 52$               ; 20
        inc     0x57
52$:    jb      0x03, 53$
        inc     0x57
53$:    jnb     0x03, 54$               ; 30
        inc     0x57
54$:    jnb     0x02, 55$
        inc     0x57
55$:    setb    c
        jc      56$                     ; 40
        inc     0x57
56$:    jnc     57$                     ; 50, not taken
        clr     c
        jnc     57$
        inc     0x57
57$:    clr     a
        jz      58$                     ; 60
        inc     0x57
58$:    jnz     59$                     ; 70, not taken
        inc     a
        jnz     59$
        inc     0x57
59$:    sjmp    60$                     ; 80
        inc     0x57
60$:    nop                             ; 00

; ---- stack, calls, jump table, code tables ----------------------------------------------
        mov     a, #0x66
        push    acc                     ; C0
        push    psw
        push    sp                      ; pushes the incremented stack pointer
        pop     0x58                    ; D0
        pop     0x59
        pop     b
        mov     dptr, #table            ; 90
        mov     a, #2
        movc    a, @a+dptr              ; 93
        mov     0x5A, a
        inc     dptr                    ; A3
        mov     a, #1
        movc    a, @a+pc                ; 83
        sjmp    70$
        .db     0x11, 0x22, 0x33
70$:    mov     0x5B, a
        mov     dptr, #0x00FF
        inc     dptr                    ; carries into DPH
        mov     dptr, #0x0300
        mov     a, #0xC9
        movx    @dptr, a                ; F0
        clr     a
        movx    a, @dptr                ; E0
        mov     0x5C, a
        mov     r2, #0
jt_loop:    mov     a, r2
        rl      a
        mov     dptr, #jumps
        jmp     @a+dptr                 ; 73
case0:  mov     0x5D, #0xA0
        sjmp    jt_next
case1:  mov     0x5E, #0xA1
        sjmp    jt_next
case2:  mov     0x5F, #0xA2
jt_next:    inc     r2
        cjne    r2, #3, jt_loop
        lcall   sub_reti                ; 12, 32
        ljmp    pages                   ; 02
back:   ljmp    _sim_done

jumps:  sjmp    case0
        sjmp    case1
        sjmp    case2
table:  .db     0xDE, 0xAD, 0xBE, 0xEF

sub_reti:
        inc     0x60
        reti                            ; without an interrupt: returns like RET

; A and PSW to the xdata log; leaves every register and flag as it found them.
snap:   mov     log_psw, psw
        push    dpl
        push    dph
        mov     dpl, log_lo
        mov     dph, log_hi
        movx    @dptr, a
        inc     dptr
        xch     a, log_psw
        movx    @dptr, a
        inc     dptr
        xch     a, log_psw
        mov     log_lo, dpl
        mov     log_hi, dph
        pop     dph
        pop     dpl
        ret                             ; 22

; ---- AJMP/ACALL in every page of a 2 KB block: the target's bits 8-10 select the opcode --
        .org    0x1000
pages:  acall   s0                      ; 11
        acall   s1                      ; 31
        acall   s2                      ; 51
        acall   s3                      ; 71
        acall   s4                      ; 91
        acall   s5                      ; B1
        acall   s6                      ; D1
        acall   s7                      ; F1
        ajmp    j1                      ; 21
j0:     ljmp    back
s0:     inc     0x61
        ret
        .org    0x1140
s1:     inc     0x61
        ret
j1:     ajmp    j2                      ; 41
        .org    0x1240
s2:     inc     0x61
        ret
j2:     ajmp    j3                      ; 61
        .org    0x1340
s3:     inc     0x61
        ret
j3:     ajmp    j4                      ; 81
        .org    0x1440
s4:     inc     0x61
        ret
j4:     ajmp    j5                      ; A1
        .org    0x1540
s5:     inc     0x61
        ret
j5:     ajmp    j6                      ; C1
        .org    0x1640
s6:     inc     0x61
        ret
j6:     ajmp    j7                      ; E1
        .org    0x1740
s7:     inc     0x61
        ret
j7:     ajmp    j0                      ; 01

        .org    0x1800
_sim_done::
        sjmp    _sim_done
