// Timer queues: one-shot and periodic timers whose callbacks run on one
// timer thread of the layer (started by the first timer, joined when the
// library is unloaded or the process exits). Callbacks of all queues run
// one after another on that thread, so a callback that takes long delays
// the others. Included on its own, not through <windows.h>.
#pragma once

#include <win32/types.h>

typedef unsigned char BOOLEAN;
// The second argument is always TRUE for a timer.
typedef void(CALLBACK* WAITORTIMERCALLBACK)(PVOID parameter, BOOLEAN timer_or_wait_fired);
typedef WAITORTIMERCALLBACK WAITORTIMERCALLBACKFUNC;

// Accepted and without effect: every callback runs on the one timer thread.
#define WT_EXECUTEDEFAULT 0x00000000u
#define WT_EXECUTEINIOTHREAD 0x00000001u
#define WT_EXECUTEINWAITTHREAD 0x00000004u
#define WT_EXECUTEONLYONCE 0x00000008u
#define WT_EXECUTELONGFUNCTION 0x00000010u
#define WT_EXECUTEINTIMERTHREAD 0x00000020u
#define WT_EXECUTEINPERSISTENTTHREAD 0x00000080u

#define ERROR_IO_PENDING 997L

// A queue's handle lives until DeleteTimerQueueEx; null on failure.
HANDLE CreateTimerQueue();
// A timer of the queue (null: the process's default queue) that first
// fires after due_ms, then every period_ms (0: once). The timer's handle
// stays valid after a one-shot timer has fired, until it is deleted.
BOOL CreateTimerQueueTimer(PHANDLE new_timer, HANDLE timer_queue, WAITORTIMERCALLBACK callback, PVOID parameter,
                           DWORD due_ms, DWORD period_ms, ULONG flags);
// Stops the timer and frees its handle. `completion`: INVALID_HANDLE_VALUE
// waits until a running callback of the timer has returned; null returns at
// once; an event is set once no callback runs. FALSE with ERROR_IO_PENDING
// when the call returns while a callback still runs. Called on the timer
// thread itself it never waits (the running callback is the caller).
BOOL DeleteTimerQueueTimer(HANDLE timer_queue, HANDLE timer, HANDLE completion);
// Deletes every timer of the queue and the queue, `completion` as above for
// the queue's running callback.
BOOL DeleteTimerQueueEx(HANDLE timer_queue, HANDLE completion);
BOOL DeleteTimerQueue(HANDLE timer_queue);
