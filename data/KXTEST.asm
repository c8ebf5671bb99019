; KXTEST: the board check's test program.
;
; The bootstrap ROM loads it into RAM from $007D on and starts it there.  It
; sends one byte at once, to show that it runs, and then echoes every byte
; it receives, for ever.  It sets the SCI up itself (9600 baud at a 4 MHz
; crystal, 8 data bits, transmitter and receiver on), although the
; bootstrap ROM leaves it so.
;
; Build:  sdas6808 -plosgff KXTEST.asm
;         sdld6808 -n -s KXTEST.rel
; and keep only the S1 records of KXTEST.s19 (the RAM loader takes no others).

        .hc05
        .area   CODE (ABS)
        .org    0x7D

BAUD    = 0x0D                  ; SCI baud rate register
SCCR2   = 0x0F                  ; SCI control register 2
SCSR    = 0x10                  ; SCI status register
SCDR    = 0x11                  ; SCI data register
TDRE    = 7                     ; SCSR: transmit data register empty
RDRF    = 5                     ; SCSR: receive data register full

start:  lda     #0xC0           ; prescaler 13, divider 1: 9615 baud
        sta     *BAUD
        lda     #0x0C           ; TE and RE on, no interrupts
        sta     *SCCR2
        lda     #0x3E           ; '>': the program runs
hello:  brclr   #TDRE,*SCSR,hello
        sta     *SCDR
wait:   brclr   #RDRF,*SCSR,wait ; sleep until a byte comes in
        lda     *SCDR           ; (SCSR read, then SCDR read: RDRF clears)
echo:   brclr   #TDRE,*SCSR,echo
        sta     *SCDR
        bra     wait
