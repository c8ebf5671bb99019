; demo.asm: a first program for eepgm to assemble and burn.
;
; It sends "Hello from eepgm!" on the chip's serial line.  Assemble it with
; command 3 of the main menu (option 2 burns it at once), then look at page 8
; with "2 - Dump memory": the code bytes and the text are at $0800.
;
; Syntax of eepgm-asm: hex numbers as 0x..., #value for an immediate value,
; *name for a direct-page (one-byte) address, ; for comments.  Jumps and
; calls to code take the name alone (jmp start): the code lies above $FF,
; out of reach of a one-byte address.

	.hc05			; 68HC05 instructions and cycle counts
	.area	CODE (ABS)	; absolute code: the addresses .org gives
	.org	0x0800		; the start of the main EEPROM

SCSR	= 0x10			; SCI status; bit 7 (TDRE): ready for a byte
SCDR	= 0x11			; SCI data: a byte written here is sent

start:	ldx	#0		; X counts through the text
next:	lda	hello,x		; the next character
	beq	done		; a zero byte ends the text
wait:	brclr	#7,*SCSR,wait	; wait until the transmitter takes a byte
	sta	*SCDR		; send the character
	incx
	bra	next
done:	bra	done		; stay here

hello:	.ascii	"Hello from eepgm!"
	.byte	13, 10, 0	; carriage return, line feed, end of text

; To start the program from a reset in user mode, the reset vector at $1FFE
; must point to it; remove the ; of the next two lines to burn it as well.
;	.org	0x1ffe
;	.word	start
