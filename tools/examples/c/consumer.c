/* Lists the ports, stops a receiver that may still be measuring and reads its
 * version: the wave interface from plain C, notifications through a queue. */
#include <QuelvoSerialSDK.h>

#include <pthread.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t posted = PTHREAD_COND_INITIALIZER;
static unsigned int queue[64];
static unsigned int queued;

/* Runs on an SDK worker: queue and return at once. */
static void post(void *context, unsigned int message, uintptr_t w, intptr_t l) {
  (void)context, (void)w, (void)l;
  pthread_mutex_lock(&lock);
  if (queued < 64)
    queue[queued++] = message;
  pthread_cond_signal(&posted);
  pthread_mutex_unlock(&lock);
}

/* Waits up to `seconds` for `message`; 1 when it came. */
static int wait_for(unsigned int message, int seconds) {
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += seconds;
  pthread_mutex_lock(&lock);
  for (;;) {
    for (unsigned int i = 0; i < queued; ++i) {
      if (queue[i] == message) {
        pthread_mutex_unlock(&lock);
        return 1;
      }
    }
    if (pthread_cond_timedwait(&posted, &lock, &until) != 0)
      break;
  }
  pthread_mutex_unlock(&lock);
  return 0;
}

int main(void) {
  QV_PORT_NAME ports[PORT_LIST_SIZE] = {{0}};
  QVW_GetSerialPortList(ports);
  for (int i = 0; i < PORT_LIST_SIZE && ports[i][0]; ++i)
    printf("port %s\n", ports[i]);

  QV_WINDOW window = {post, NULL};
  QVW_Initialize(&window);
  char name[QV_PORT_NAME_SIZE];
  QVW_GetSerialPortName(name);
  printf("default port %s\n", name[0] ? name : "(none)");
  if (QVW_StopRequestAtFirst() != 1) {
    printf("cannot open the port\n");
    return 1;
  }
  if (!wait_for(QVW_MSG_STOP_AT_FIRST_DONE, 10)) {
    printf("the receiver did not answer\n");
    QVW_Stop();
    return 1;
  }
  printf("notification %d\n", QVW_MSG_STOP_AT_FIRST_DONE);
  if (QVW_ReceiverVersionInfoRequest() == 1) {
    for (int i = 0; i < 1000 && QVW_GetStatusConnect() == STATUS_CONNECT_PENDING; ++i)
      usleep(10000);
    if (QVW_GetStatusConnect() == STATUS_CONNECT_DONE)
      printf("version %s\n", QVW_GetReceiverVersionInfo());
  }
  QVW_Stop();
  return 0;
}
