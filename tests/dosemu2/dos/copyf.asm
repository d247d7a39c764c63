; COPYF.COM src dst - copies the file SRC to DST (created or truncated) with
; INT 21h 3Dh/3Ch/3Fh/40h; DST may be CON, which shows the bytes on the
; console. Prints "COPYF: copied N bytes" or "COPYF: failed err=E" and ends
; with ERRORLEVEL 0, or 1 on failure. Part of the door's tests beside dosemu2
; (tests/dosemu2/interop.py): a DOS node that writes the drop file and reads
; the results back.
org 100h
start:
    mov si, 81h
    call skip_blanks
    mov [src], si
    call to_blank
    call skip_blanks
    mov [dst], si
    call to_blank
    mov si, [src]
    cmp byte [si], 0
    je fail_usage
    mov si, [dst]
    cmp byte [si], 0
    je fail_usage
    mov dx, [src]
    mov ax, 3D00h           ; open for reading, compatibility
    int 21h
    jc fail
    mov [hin], ax
    mov dx, [dst]
    mov ah, 3Ch             ; create or truncate
    xor cx, cx
    int 21h
    jc fail
    mov [hout], ax
.loop:
    mov bx, [hin]
    mov ah, 3Fh
    mov cx, 512
    mov dx, buf
    int 21h
    jc fail
    or ax, ax
    jz .done
    mov cx, ax
    add [count], ax
    mov bx, [hout]
    mov ah, 40h
    mov dx, buf
    int 21h
    jc fail
    jmp .loop
.done:
    mov bx, [hout]
    mov ah, 3Eh
    int 21h
    mov bx, [hin]
    mov ah, 3Eh
    int 21h
    mov dx, s_ok
    mov ah, 9
    int 21h
    mov ax, [count]
    call print_dec
    mov dx, s_crlf
    mov ah, 9
    int 21h
    mov ax, 4C00h
    int 21h
fail_usage:
    mov dx, s_usage
    mov ah, 9
    int 21h
    mov ax, 4C01h
    int 21h
fail:
    push ax
    mov dx, s_fail
    mov ah, 9
    int 21h
    pop ax
    call print_dec
    mov dx, s_nl
    mov ah, 9
    int 21h
    mov ax, 4C01h
    int 21h

; si -> first non-blank
skip_blanks:
    cmp byte [si], ' '
    je .next
    cmp byte [si], 9
    je .next
    ret
.next:
    inc si
    jmp skip_blanks
; si -> past the word, which is ended with a 0
to_blank:
    mov al, [si]
    cmp al, ' '
    je .end
    cmp al, 9
    je .end
    cmp al, 13
    je .end
    or al, al
    je .end
    inc si
    jmp to_blank
.end:
    mov byte [si], 0
    cmp al, 13
    je .last
    or al, al
    je .last
    inc si
    ret
.last:
    ret                     ; si stays on the 0: the next word is empty
; prints ax in decimal
print_dec:
    mov bx, 10
    xor cx, cx
.div:
    xor dx, dx
    div bx
    push dx
    inc cx
    or ax, ax
    jnz .div
.out:
    pop dx
    add dl, '0'
    mov ah, 2
    int 21h
    loop .out
    ret

s_ok db 'COPYF: copied $'
s_fail db 'COPYF: failed err=$'
s_usage db 'usage: COPYF src dst', 13, 10, '$'
s_crlf db ' bytes', 13, 10, '$'
s_nl db 13, 10, '$'
src dw 0
dst dw 0
hin dw 0
hout dw 0
count dw 0
buf times 512 db 0
