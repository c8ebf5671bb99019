; demo.asm: a first program for eepgm to assemble and burn.
;
; It sends "Hello from eepgm!" on the chip's serial line when the chip
; starts from a reset in user mode, and again for every key it receives.
; Assemble it with command 3 of the main menu (option 2 burns it at once);
; how to run it is at the end of this file.

	.hc05			; 68HC05 instructions and cycle counts
	.area	CODE (ABS)	; absolute code: the addresses .org gives
	.org	0x0800		; the start of the main EEPROM

BAUD	= 0x0D			; SCI baud rate
SCCR2	= 0x0F			; SCI control 2
SCSR	= 0x10			; SCI status; bit 7 (TDRE): ready for a byte,
				; bit 5 (RDRF): a byte has come
SCDR	= 0x11			; SCI data: a byte written here is sent

start:	lda	#0xC0		; 9615 baud at a 2 MHz bus, 8 data bits
	sta	*BAUD
	lda	#0x0C		; transmitter and receiver on, no interrupts
	sta	*SCCR2
send:	ldx	#0		; X counts through the text
next:	lda	hello,x		; the next character
	beq	done		; a zero byte ends the text
wait:	brclr	#7,*SCSR,wait	; wait until the transmitter takes a byte
	sta	*SCDR		; send the character
	incx
	bra	next
done:	brclr	#5,*SCSR,done	; wait for a key
	lda	*SCDR		; take it (SCSR, then SCDR: the flag clears)
	bra	send		; and send the text again

hello:	.ascii	"Hello from eepgm!"
	.byte	13, 10, 0	; carriage return, line feed, end of text

	.org	0x1ffe		; the reset vector: a reset in user mode
	.word	start		; starts the program here

; To run it on the built-in board once it is burnt: "6 - Terminal
; emulation" with 9600,N,8,1, then F11 to put the User/Bootstrap switch at
; User and F12 to press Reset.  The text shows, and every key brings it
; again.  F11 again puts the switch back at Bootstrap for the next burn.
; "2 - Dump memory", page 8, shows the code bytes and the text at $0800.
;
; It sets up the SCI itself: after a reset in user mode nothing else does.
;
; Syntax of eepgm-asm: hex numbers as 0x..., #value for an immediate value,
; *name for a direct-page (one-byte) address, ; for comments.  Jumps and
; calls to code take the name alone (jmp start): the code lies above $FF,
; out of reach of a one-byte address.
