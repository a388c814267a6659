/* The plain C yardstick for the socket benchmark: a sender and a receiver
   of one TCP stream on the loopback interface, with blocking calls and
   256 KB at a time, as the image's sockets move them.
     http_peer receive PORT         prints "BYTES MILLISECONDS" from the first byte to the close
     http_peer send PORT MEGABYTES  sends that much to 127.0.0.1:PORT */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { Chunk = 262144 };

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int receive(int port) {
  int listener = socket(AF_INET, SOCK_STREAM, 0), one = 1;
  struct sockaddr_in a = {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(listener, (struct sockaddr *)&a, sizeof a) || listen(listener, 1)) return perror("listen"), 1;
  int s = accept(listener, 0, 0);
  if (s < 0) return perror("accept"), 1;
  static char buffer[Chunk];
  long long total = 0;
  double start = 0;
  for (ssize_t n; (n = recv(s, buffer, sizeof buffer, 0)) > 0; total += n)
    if (total == 0) start = nowMs();
  printf("%lld %.0f\n", total, nowMs() - start);
  return 0;
}

static int send_(int port, long megabytes) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  if (connect(s, (struct sockaddr *)&a, sizeof a)) return perror("connect"), 1;
  static char buffer[1 << 20];
  memset(buffer, 'x', sizeof buffer);
  for (long i = 0; i < megabytes; i++)
    for (size_t at = 0; at < sizeof buffer; at += Chunk)
      for (size_t sent = 0; sent < Chunk;) {
        ssize_t n = send(s, buffer + at + sent, Chunk - sent, 0);
        if (n <= 0) return perror("send"), 1;
        sent += (size_t)n;
      }
  close(s);
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 3 && !strcmp(argv[1], "receive")) return receive(atoi(argv[2]));
  if (argc == 4 && !strcmp(argv[1], "send")) return send_(atoi(argv[2]), atol(argv[3]));
  fprintf(stderr, "usage: http_peer receive PORT | send PORT MEGABYTES\n");
  return 2;
}
