// Clocks, the multimedia timer's resolution, and the idle wait that worker
// threads cut short through the wake-up event.
#include <windows.h>
#include <mmsystem.h>

#include "host/win32/pvWin32Host.h"
#include "interpreter/vm.h"

constexpr uint32_t ClockMask = 0x3FFFFFFF;

static HANDLE hostMutex;
static HANDLE wakeUpEvent;
static UINT timerPeriod;  // 0: the resolution was not raised

void hostStartClocks() {
  if (!hostMutex) hostMutex = CreateMutexA(nullptr, FALSE, nullptr);
  if (!wakeUpEvent) wakeUpEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  TIMECAPS caps;
  if (timerPeriod == 0 && timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR &&
      timeBeginPeriod(caps.wPeriodMin) == TIMERR_NOERROR)
    timerPeriod = caps.wPeriodMin;
}

void hostStopClocks() {
  if (timerPeriod) timeEndPeriod(timerPeriod);
  timerPeriod = 0;
}

uint32_t hostMillisecondClock(void) { return GetTickCount() & ClockMask; }

uint32_t hostPreciseMillisecondClock(void) { return timeGetTime() & ClockMask; }

uint32_t hostLocalSeconds(void) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return secondsSince1901(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

int32_t hostBeep(void) {
  MessageBeep(MB_OK);
  return 1;
}

// ---- Waiting -------------------------------------------------------------

// The event is cleared and the signal queues looked at under the mutex that
// the workers hold while they queue and set it: a signal that came before
// the reset is seen in the queues, one that comes after sets the event.
// Input already seen by the message queue wakes the wait too.
int32_t hostRelinquish(int32_t microseconds) {
  DWORD milliseconds = microseconds < 0 ? 0 : static_cast<DWORD>(microseconds / 1000);
  if (!wakeUpEvent) {
    Sleep(milliseconds);
    return microseconds;
  }
  WaitForSingleObject(hostMutex, INFINITE);
  ResetEvent(wakeUpEvent);
  bool pending = vmSignalPending();
  ReleaseMutex(hostMutex);
  if (!pending && milliseconds > 0)
    MsgWaitForMultipleObjectsEx(1, &wakeUpEvent, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  return microseconds;
}

int32_t hostSignalSemaphoreFromThread(int32_t externalSemaphoreIndex) {
  if (!hostMutex) {
    semaphoreSignalLater(externalSemaphoreIndex);
    return 1;
  }
  WaitForSingleObject(hostMutex, INFINITE);
  semaphoreSignalLater(externalSemaphoreIndex);
  SetEvent(wakeUpEvent);
  ReleaseMutex(hostMutex);
  return 1;
}

void hostRequestSafePoint(void (*action)()) {
  if (!hostMutex) return vmRequestSafePoint(action);
  WaitForSingleObject(hostMutex, INFINITE);
  vmRequestSafePoint(action);
  SetEvent(wakeUpEvent);
  ReleaseMutex(hostMutex);
}
