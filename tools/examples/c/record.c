/* Records SECONDS of a measurement to an EDF+ file from plain C: the start
 * sequence on the wave interface, every notification handed to the recording
 * library first (on the SDK's worker, where a notified frame is still the
 * current one; on Windows on the window's thread, as soon as the message
 * arrives), then the stop.
 *   record OUTPUT.edf SECONDS
 * Build: cc record.c $(pkg-config --cflags --libs QuelvoSerialSDK QuelvoRecording) -pthread
 * Windows (mingw-w64): gcc record.c -lQuelvoSerialSDK -lQuelvoRecording -pthread */
#include <QuelvoRecording.h>
#include <QuelvoSerialSDK.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t posted = PTHREAD_COND_INITIALIZER;
static QREC_RECORDING *recording;
static int seen[64];        /* which notifications came, by number - WM_USER */
static unsigned int frames; /* frames notified */

/* Runs on an SDK worker: to the recording, then count and return at once. */
static void post(void *context, unsigned int message, uintptr_t w, intptr_t l) {
  (void)context, (void)w, (void)l;
  pthread_mutex_lock(&lock);
  if (recording)
    QREC_OnNotification(recording, message);
  if (message >= WM_USER && message < WM_USER + 64)
    seen[message - WM_USER] = 1;
  if (message == QVW_MSG_WAVE_DATA)
    ++frames;
  pthread_cond_signal(&posted);
  pthread_mutex_unlock(&lock);
}

#ifdef _WIN32
/* Windows posts the notifications as messages to a window: a message-only
 * window on a thread of its own hands them to post(). */
static HWND host;

static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message > WM_USER && message < WM_USER + 64) {
    post(NULL, message, w, l);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

static void *pump(void *unused) {
  (void)unused;
  WNDCLASSW window_class = {0};
  window_class.lpfnWndProc = procedure;
  window_class.lpszClassName = L"QuelvoRecordExample";
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                NULL, NULL, NULL);
  pthread_mutex_lock(&lock);
  host = window;
  pthread_cond_signal(&posted);
  pthread_mutex_unlock(&lock);
  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0)
    DispatchMessageW(&message);
  return NULL;
}

static QV_HWND open_window(pthread_t *thread) {
  pthread_create(thread, NULL, pump, NULL);
  pthread_mutex_lock(&lock);
  while (!host)
    pthread_cond_wait(&posted, &lock);
  pthread_mutex_unlock(&lock);
  return host;
}

static void close_window(pthread_t thread) {
  PostMessageW(host, WM_CLOSE, 0, 0);
  pthread_join(thread, NULL);
}
#endif

/* Waits up to `seconds` until `done` holds; 1 when it did. */
static int wait_until(int (*done)(unsigned int), unsigned int value, int seconds) {
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += seconds;
  pthread_mutex_lock(&lock);
  int held = done(value);
  while (!held && pthread_cond_timedwait(&posted, &lock, &until) == 0)
    held = done(value);
  pthread_mutex_unlock(&lock);
  return held;
}
static int notified(unsigned int message) { return seen[message - WM_USER]; }
static int framed(unsigned int count) { return frames >= count; }

static int fail(const char *why) {
  fprintf(stderr, "record: %s\n", why);
  QVW_Stop();
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 3 || atoi(argv[2]) <= 0) {
    fprintf(stderr, "usage: record OUTPUT.edf SECONDS\n");
    return 2;
  }
#ifdef _WIN32
  pthread_t window_thread;
  QVW_Initialize(open_window(&window_thread));
#else
  QV_WINDOW window = {post, NULL};
  QVW_Initialize(&window);
#endif
  if (QVW_StopRequestAtFirst() != 1)
    return fail("cannot open the port");
  if (!wait_until(notified, QVW_MSG_STOP_AT_FIRST_DONE, 10))
    return fail("the receiver did not answer");
  /* The version first: it fixes the length of the serial-number answer. */
  if (QVW_ReceiverVersionInfoRequest() != 1)
    return fail("cannot ask for the version");
  const struct timespec pause = {0, 10 * 1000 * 1000};
  for (int i = 0; i < 1000 && QVW_GetStatusConnect() == STATUS_CONNECT_PENDING; ++i)
    nanosleep(&pause, NULL);
  if (QVW_SerialNumberRequest() != 1 || !wait_until(notified, QVW_MSG_SERIAL_NUMBER_OK, 10))
    return fail("no serial number");

  QREC_OPTIONS options = {0};
  options.receiverVersion = QVW_GetReceiverVersionInfo();
  options.receiverSerial = QVW_GetReceiverSerialNumber();
  char error[256];
  QREC_RECORDING *opened = QREC_Open(argv[1], &options, error, sizeof error);
  if (!opened)
    return fail(error);
  pthread_mutex_lock(&lock);
  recording = opened;
  pthread_mutex_unlock(&lock);

  const unsigned int wanted = (unsigned int)atoi(argv[2]);
  const int measured = QVW_StartRequest() == 1 && wait_until(framed, wanted, 10 + 2 * (int)wanted);
  if (QVW_StopRequest() == 1)
    wait_until(notified, QVW_MSG_STOP_OK, 6);
  QVW_Stop();
#ifdef _WIN32
  close_window(window_thread);
#endif
  pthread_mutex_lock(&lock);
  recording = NULL;
  pthread_mutex_unlock(&lock);
  QREC_STATS stats;
  QREC_GetStats(opened, &stats);
  const int written = QREC_Close(opened, error, sizeof error);
  printf("recorded %lld frames to %s\n", stats.frames, argv[1]);
  if (!written)
    return fail(error);
  return measured ? 0 : fail("the measurement did not bring the frames");
}
