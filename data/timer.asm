; timer.asm: sends a byte at a fixed rate, timed by the chip's timer.
;
; A RAM program: load and run it with "5 - Load and run program in RAM"
; (timer.s19, which eepgm-asm makes from this file), then open
; "6 - Terminal emulation": the digits 0123456789 come in, one every
; 1.05 seconds, over and over.  ESC leaves the terminal; the program keeps
; running in the chip until it is reset.
;
; The rate: the free-running counter counts every 4 bus cycles and
; overflows every 65536 counts, so at a 2 MHz bus (a 4 MHz crystal) an
; overflow comes every 0.131072 s, and eight of them make 1.048576 s.
;
; It polls the overflow flag rather than taking the timer's interrupt: the
; interrupt vectors lie in EEPROM ($1FF4 for the overflow), which a program
; loaded into RAM cannot set.  Burnt into EEPROM with the vector set, the
; same wait could sleep in WAIT instead.

	.hc05			; 68HC05 instructions and cycle counts
	.area	CODE (ABS)
	.org	0x7D		; where the bootstrap ROM loads and starts it

BAUD	= 0x0D			; SCI baud rate
SCCR2	= 0x0F			; SCI control 2
SCSR	= 0x10			; SCI status; bit 7 (TDRE): ready for a byte
SCDR	= 0x11			; SCI data: a byte written here is sent
TSR	= 0x13			; timer status; bit 5 (TOF): the counter overflowed
TCL	= 0x19			; the counter's low byte
TDRE	= 7
TOF	= 5
TICKS	= 8			; overflows between two bytes

start:	lda	#0xC0		; 9615 baud at a 2 MHz bus, 8 data bits
	sta	*BAUD
	lda	#0x0C		; transmitter and receiver on, no interrupts
	sta	*SCCR2
	lda	*TSR		; clear an overflow from before the start:
	lda	*TCL		; TSR read, then the counter's low byte
	lda	#0x30		; '0'
again:	ldx	#TICKS
tick:	brclr	#TOF,*TSR,tick	; wait for the next overflow
	tst	*TCL		; and clear its flag (TSR was read just now)
	decx
	bne	tick
send:	brclr	#TDRE,*SCSR,send
	sta	*SCDR		; the byte goes out
	inca			; the next digit, and after '9' '0' again
	cmp	#0x3A
	bne	again
	lda	#0x30
	bra	again
