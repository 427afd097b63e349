; Boot sector of the Tarnwell Setup demo disk: a 1.44 MB FAT12 volume whose
; boot code paints a "Tarnwell Setup" screen, reports on the first serial port
; and halts.
bits 16
org 0x7C00

start:
        jmp short main
        nop

; BIOS parameter block of a 3.5-inch 1.44 MB disk.
oem             db "TARNWELL"
bytespersector  dw 512
sectorspercluster db 1
reservedsectors dw 1
fatcount        db 2
rootentries     dw 224
totalsectors    dw 2880
mediabyte       db 0xF0
sectorsperfat   dw 9
sectorspertrack dw 18
headcount       dw 2
hiddensectors   dd 0
totalsectors32  dd 0
drivenumber     db 0
                db 0
extendedsig     db 0x29
volumeserial    dd 0x1107A001       ; fixed, so every build makes the same image
volumelabel     db "TARNWELL   "
fstype          db "FAT12   "

COM1            equ 0x3F8
EXITPORT        equ 0xF4            ; isa-debug-exit of the test machine; unused on a PC

main:
        cli
        xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 0x7C00
        sti
        cld

        mov ax, 0x0003              ; 80x25 colour text
        int 0x10
        mov ah, 0x01                ; no cursor
        mov cx, 0x2000
        int 0x10

        mov ax, 0xB800
        mov es, ax
        xor di, di
        mov ax, 0x1F20              ; white on blue
        mov cx, 80 * 25
        rep stosw
        xor di, di
        mov ax, 0x3020              ; title bar: black on cyan
        mov cx, 80
        rep stosw
        mov di, 24 * 160
        mov cx, 80
        rep stosw

        ; Texts: screen offset, attribute, characters, 0; the table ends with 0xFFFF.
        mov si, texts
.text:
        lodsw
        cmp ax, 0xFFFF
        je serial
        mov di, ax
        lodsb
        mov ah, al
.char:
        lodsb
        test al, al
        jz .text
        stosw
        jmp .char

serial:
        mov dx, COM1 + 1            ; no interrupts
        xor al, al
        out dx, al
        mov dx, COM1 + 3            ; divisor latch on
        mov al, 0x80
        out dx, al
        mov dx, COM1                ; 115,200 baud
        mov al, 1
        out dx, al
        inc dx
        xor al, al
        out dx, al
        mov dx, COM1 + 3            ; 8 data bits, no parity, 1 stop bit
        mov al, 0x03
        out dx, al
        mov dx, COM1 + 2            ; FIFO on and cleared
        mov al, 0xC7
        out dx, al
        mov dx, COM1 + 4            ; DTR and RTS
        mov al, 0x03
        out dx, al

        mov si, bootedline
.send:
        lodsb
        test al, al
        jz .sent
        mov ah, al
        mov dx, COM1 + 5
        mov cx, 0xFFFF              ; give up on a port that never gets ready
.wait:
        in al, dx
        test al, 0x20
        jnz .ready
        loop .wait
.ready:
        mov dx, COM1
        mov al, ah
        out dx, al
        jmp .send
.sent:
        xor al, al
        out EXITPORT, al
.halt:
        cli
        hlt
        jmp .halt

%define AT(row, col) dw (row) * 160 + (col) * 2
texts:
        AT(0, 2)
        db 0x30, "Tarnwell Setup", 0
        AT(0, 70)
        db 0x30, TARNWELL_VERSION, 0  ; project(VERSION) of CMakeLists.txt, given by the build
        AT(4, 4)
        db 0x1F, "Tarnwell Setup disk", 0
        AT(6, 4)
        db 0x17, "This disk was written by setup.exe and booted correctly.", 0
        AT(8, 4)
        db 0x17, "It is the demonstration disk: it installs nothing.", 0
        AT(24, 2)
        db 0x30, "Remove the disk and restart the computer.", 0
        dw 0xFFFF

bootedline:
        db "Tarnwell Setup disk booted", 13, 10, 0

        times 510 - ($ - $$) db 0
        dw 0xAA55
