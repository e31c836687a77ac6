/* Non-local jumps. The buffer holds the 152-byte jump record. */
#ifndef QNC_SETJMP_H
#define QNC_SETJMP_H

typedef int jmp_buf[38];

int setjmp(jmp_buf env);
void longjmp(jmp_buf env, int value);

#endif
