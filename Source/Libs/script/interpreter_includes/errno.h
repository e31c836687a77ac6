/* The library's error number of the script thread. */
#ifndef QNC_ERRNO_H
#define QNC_ERRNO_H

int *_Errno(void);
#define errno (*_Errno())

#endif
